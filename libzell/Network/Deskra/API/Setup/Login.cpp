/*
 * Opens and closes an OrbitAPI session on the device. Each sender builds its request text, posts
 * it and lets the reply check decide between an error pair and the success callback. A login needs
 * no lock, while a logout goes out only under the Lock operator that carries the key of an earlier
 * login.
 */
#include "libzell/Network/Deskra/API/Setup/Login.hpp"

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {
namespace {

const std::string noSessionKey = "Pattern match failure in do expression at Network\\Deskra\\API\\Setup\\Login:63:13-15";

}  // namespace

std::string loginRequest(const ApiInfo& api) {
  // Every login asks the MFP to lock its panel.
  return orbitApiRequestText(
      api, "AppReqExtLogin",
      {functionVersionElement(api.fv), operGenerator(api.operator_), xmlTextElement("DeviceLock", "1")});
}

std::string readSessionKey(const std::string& reply) {
  auto keys = runXmlReader(
      [](pugi::xml_node root) {
        // Two keys are as wrong as twenty: stop collecting at the second.
        return thenEach(
            elementsNamed(root, "OperatorInfo"), [](pugi::xml_node op) { return elementTexts(op, "AuthKey"); }, 2);
      },
      reply);
  // No key and two keys both end here in base::UserError with noSessionKey; one key is returned as
  // it was read.
  return exactlyOne(std::move(keys), noSessionKey);
}

std::expected<std::string, ErrorPair> apiLogin(const MFPDevice& device, const ApiInfo& api) {
  const std::string reply = sendOrbitApiRequest(orbitApiHeaders(), device, loginRequest(api));
  return checkOrbitApiReply([](const std::string& text) { return readSessionKey(text); }, reply);
}

std::string logoutRequest(const ApiInfo& api) {
  // apiLogout has already turned a plain login away with an error pair, so this throw serves
  // direct callers, whose user login would otherwise be written into a logout request.
  if (!std::holds_alternative<Lock>(api.operator_)) throw base::ProgrammingError("Key not provided.");
  return orbitApiRequestText(api, "AppReqExtLogout", {functionVersionElement(api.fv), operGenerator(api.operator_)});
}

std::expected<std::string, ErrorPair> apiLogout(const MFPDevice& device, const ApiInfo& api) {
  return requireLockedOperator(api, [&]() -> std::expected<std::string, ErrorPair> {
    const std::string reply = sendOrbitApiRequest(orbitApiHeaders(), device, logoutRequest(api));
    return checkOrbitApiReply([](const std::string&) { return std::string("logout successful"); }, reply);
  });
}

}  // namespace zell
