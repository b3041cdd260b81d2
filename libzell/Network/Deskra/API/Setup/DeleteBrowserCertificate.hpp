#pragma once
// Removes one certificate from the MFP browser's store
// (AppReqExtDeleteBrowserCertificate).

#include <expected>
#include <string>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

std::string deleteBrowserCertificateRequest(const ApiInfo& info, int certificateId);

// "Certificate Deleted." or the device's error pair.  A plain UserLogin gets
// (999, "MFP not locked."); an ID whose conversion failed raises its error
// before anything is sent.
std::expected<std::string, ErrorPair> deleteBrowserCertificate(const MFPDevice& device, const ApiInfo& info,
                                                               const base::Deferred<int>& certificateId);

}  // namespace zell
