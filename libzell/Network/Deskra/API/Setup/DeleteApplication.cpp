/*
 * Removes one application registration by its number: the login check comes first, then the
 * request is built and sent, and the reply check decides between the fixed success text and an
 * error pair.
 */
#include "libzell/Network/Deskra/API/Setup/DeleteApplication.hpp"

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"

namespace zell {

std::string deleteApplicationRequest(const ApiInfo& api, int appNo) {
  return orbitApiRequestText(api, "AppReqExtDeleteApplication",
                             {functionVersionElement(api.fv), operGenerator(api.operator_),
                              xmlElement("ApplicationRegistration", {xmlTextElement("No", std::to_string(appNo))})});
}

std::expected<std::string, ErrorPair> removeApplication(const MFPDevice& device, const ApiInfo& api, int appNo) {
  return requireLockedOperator(api, [&]() -> std::expected<std::string, ErrorPair> {
    const std::string reply = sendOrbitApiRequest(orbitApiHeaders(), device, deleteApplicationRequest(api, appNo));
    // The reply body is ignored here, as success carries nothing but the fixed text.
    return checkOrbitApiReply([](const std::string&) { return std::string("App Removed"); }, reply);
  });
}

}  // namespace zell
