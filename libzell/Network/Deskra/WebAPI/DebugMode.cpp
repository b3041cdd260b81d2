/*
 * Sends one SetDebugMode request whose single Mode child is "1" or "0" and turns the reply into a
 * fixed text. The reply's content is ignored once checkWebApiReply has let it pass.
 */
#include "libzell/Network/Deskra/WebAPI/DebugMode.hpp"

#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

namespace zell {

std::expected<std::string, ErrorPair> setDebugMode(const MFPDevice& device, const ServiceComm& credentials, bool mode) {
  const std::string request = renderWebApiMessage(
      webApiEnvelope({webApiOperationElement("SetDebugMode", {xmlTextElement("Mode", mode ? "1" : "0")})}));
  const std::string reply = sendWebApiRequest(device, credentials, "SetDebugMode", request);
  return checkWebApiReply([](const std::string&) { return std::string("Debug mode set"); }, reply);
}

}  // namespace zell
