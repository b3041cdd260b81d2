#pragma once
// The certificates of the MFP's web browser: the records of one entry of the
// AppReqExtGetBrowserCertificateList reply, its readers, the query and the
// listing text.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {

// The issuer or subject name of a browser certificate.
struct DN {
  std::string commonName;
  std::string orgUnit;
  std::string org;
  std::string country;
  friend bool operator==(const DN&, const DN&) = default;
};

struct Certificate {
  base::Deferred<int> certificateId;  // converted when read
  bool certificateEnabled = false;
  DN certificateIssuer;
  DN certificateSubject;
  std::string certificateSerial;
  std::string certificateValidity;  // "Year-Month-Day Hour:Minute:Second" as sent
  friend bool operator==(const Certificate&, const Certificate&) = default;
};

// Record form: DN {commonName = "...", orgUnit = "...", org = "...", country = "..."}.
std::string showsPrec(int prec, const DN& dn);
// The listing text: eight lines, each ending in CR LF; never in parentheses.
std::string showsPrec(int prec, const Certificate& certificate);

// Readers (the searches start at the given node and find elements at any
// depth).  A list entry missing one of its parts is left out.
std::vector<DN> readDN(pugi::xml_node elem);
std::vector<std::string> readValidity(pugi::xml_node elem);
std::vector<Certificate> readCertificate(pugi::xml_node elem);
// Exactly one value: every complete entry of the reply, in order (capped at
// maxReaderResults).
std::vector<std::vector<Certificate>> readBrowserCertificateList(pugi::xml_node root);

inline constexpr const char* browserCertificateListFailure =
    "Pattern match failure in do expression at Network\\Deskra\\API\\Setup\\BrowserCertificateList:87:5-11";

std::string browserCertificateListRequest(const ApiInfo& info, int certificateType);

// The browser certificates of one type (the installer asks for 1 and 4).  A
// plain UserLogin gets (999, "MFP not locked.") and nothing is sent.
std::expected<std::vector<Certificate>, ErrorPair> getBrowserCertificateList(const MFPDevice& device,
                                                                             const ApiInfo& info, int certificateType);

}  // namespace zell
