/*
 * Deletes one browser certificate by ID, sending the request only after the login check and giving
 * a fixed text once the reply check accepts the answer.
 */
#include "libzell/Network/Deskra/API/Setup/DeleteBrowserCertificate.hpp"

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

namespace zell {

std::string deleteBrowserCertificateRequest(const ApiInfo& info, int certificateId) {
  return orbitApiRequestText(info, "AppReqExtDeleteBrowserCertificate",
                             {functionVersionElement(info.fv), operGenerator(info.operator_),
                              xmlTextElement("CertificateID", std::to_string(certificateId))});
}

std::expected<std::string, ErrorPair> deleteBrowserCertificate(const MFPDevice& device, const ApiInfo& info,
                                                               const base::Deferred<int>& certificateId) {
  return requireLockedOperator(info, [&]() -> std::expected<std::string, ErrorPair> {
    // Converting inside the callback puts the login check first: a plain login gets its error pair
    // even with an unreadable ID, and with a locked session an unreadable ID raises before the
    // request is sent.
    const std::string request = deleteBrowserCertificateRequest(info, certificateId.get());
    return checkOrbitApiReply([](const std::string&) { return std::string("Certificate Deleted."); },
                              sendOrbitApiRequest(orbitApiHeaders(), device, request));
  });
}

}  // namespace zell
