/*
 * Asks the device to remove the application with the given id and answers with a fixed text on
 * success. The id is not checked here, so the device's reply decides what an unknown or empty one
 * leads to.
 */
#include "libzell/Network/Deskra/WebAPI/RemoveApp.hpp"

#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

namespace zell {

std::expected<std::string, ErrorPair> uninstallApp(const MFPDevice& device, const ServiceComm& credentials,
                                                   std::string_view appid) {
  const std::string request = renderWebApiMessage(
      webApiEnvelope({webApiOperationElement("UninstallApp", {xmlTextElement("AppID", std::string(appid))})}));
  const std::string reply = sendWebApiRequest(device, credentials, "UninstallApp", request);
  return checkWebApiReply([](const std::string&) { return std::string("remove completed."); }, reply);
}

}  // namespace zell
