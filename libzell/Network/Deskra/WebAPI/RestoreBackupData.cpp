/*
 * Sends an archive to the application named by appid. The SOAP document holding the id becomes the
 * first part of a multipart request and the archive the second; postWebApiAttachment does the
 * boundary check, the posting and the verdict.
 */
#include "libzell/Network/Deskra/WebAPI/RestoreBackupData.hpp"

#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

namespace zell {

std::expected<std::string, ErrorPair> restoreBackupData(const MFPDevice& device, const ServiceComm& credentials,
                                                        std::string_view appid, std::string_view archive) {
  const std::string document = renderWebApiMessage(
      webApiEnvelope({webApiOperationElement("RestoreBackupData", {xmlTextElement("AppID", std::string(appid))})}));
  return postWebApiAttachment(device, credentials, "RestoreBackupData", document, archive, "Restore Complete.");
}

}  // namespace zell
