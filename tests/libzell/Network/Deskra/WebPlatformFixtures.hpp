#pragma once
// Small device and account values for the WebDAV, XWS and remote-setup tests.

#include <string>

#include "libzell/Network/Deskra/Types.hpp"

namespace zell::testing {

inline MFPDevice webPlatformDevice(MFPFamily family, std::string address, Comm comm = {true, false, 80,
                                                                                     SSLSupport::SSLNone}) {
  return MFPDevice{"Test MFP", family, "1.3.6.1.4.1.99999.1", std::move(address), std::string("00:11:22:33:44:55"),
                   Color{}, comm, {}, {}, XWSv20{XWSVersion{2, 0, 1}}, {}};
}

inline ServiceComm davAccount(std::string user, std::string password, bool ssl) {
  return DavComm{std::move(user), std::move(password), 443, ssl};
}

// The listing request's body as the storage expects it, byte for byte.
inline const std::string propfindRequestBody =
    "<?xml version=\"1.0\" ?><propfind xmlns=\"DAV:\"><prop><href/><getcontenttype/><creationdate/>"
    "<getlastmodified/><getcontentlength/><resourcetype/></prop></propfind>";

}  // namespace zell::testing
