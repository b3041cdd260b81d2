/*
 * Posts the reboot request under the lock guard, so it is built and sent only for a Lock operator,
 * and answers a reply that passes the check with a fixed text.
 */
#include "libzell/Network/Deskra/API/Setup/Reboot.hpp"

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"

namespace zell {

std::string rebootRequest(const ApiInfo& api) {
  return orbitApiRequestText(api, "AppReqExtRebootRemoteSetup",
                             {functionVersionElement(api.fv), operGenerator(api.operator_)});
}

std::expected<std::string, ErrorPair> rebootDevice(const MFPDevice& device, const ApiInfo& api) {
  return requireLockedOperator(api, [&]() -> std::expected<std::string, ErrorPair> {
    const std::string reply = sendOrbitApiRequest(orbitApiHeaders(), device, rebootRequest(api));
    // The delay is constant text, not a value read from the reply.
    return checkOrbitApiReply([](const std::string&) { return std::string("The MFP will reboot in 5 seconds."); },
                              reply);
  });
}

}  // namespace zell
