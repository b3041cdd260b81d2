/*
 * Reads and sets the name of the custom application button on an MFP. Each operation builds its
 * XML envelope, renders and sends it, and passes the reply to checkOrbitApiReply with a function
 * that produces the result. Setting also goes through requireLockedOperator and sends the operator
 * element, while reading does neither.
 */
#include "libzell/Network/Deskra/API/Setup/AppButton.hpp"

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {

XmlElement setAppButtonNameRequest(const ApiInfo& identity, const std::string& buttonLabel) {
  return orbitApiEnvelope(identity, {apiOperationElement("AppReqExtSetCustomApplicationSetting",
                                                         {functionVersionElement(identity.fv),
                                                          operGenerator(identity.operator_),
                                                          xmlElement("AppButton", {xmlTextElement("Name", buttonLabel)})})});
}

XmlElement getAppButtonNameRequest(const ApiInfo& identity) {
  return orbitApiEnvelope(
      identity, {apiOperationElement("AppReqExtGetCustomApplicationSetting", {functionVersionElement(identity.fv)})});
}

// The limit applies to the names within one button and again to the combined list. With a limit of
// 2, two buttons of one name each give two texts, just as one button with two names does.
std::vector<std::string> appButtonNameReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "AppButton"), [&](pugi::xml_node button) { return elementTexts(button, "Name", limit); },
      limit);
}

std::expected<std::string, ErrorPair> setAppButtonName(const MFPDevice& device, const ApiInfo& identity,
                                                       const std::string& buttonLabel) {
  // The request is built and sent inside this callback, so nothing goes to the device unless
  // requireLockedOperator runs it.
  return requireLockedOperator(identity, [&]() -> std::expected<std::string, ErrorPair> {
    // The reply's content is not read for a name; once the reply passes the check, the result is
    // this fixed text.
    return checkOrbitApiReply(
        [](const std::string&) { return std::string("Button name successfully updated."); },
        sendOrbitApiRequest(orbitApiHeaders(), device,
                            renderOrbitApiMessage(setAppButtonNameRequest(identity, buttonLabel))));
  });
}

std::expected<std::string, ErrorPair> getAppButtonName(const MFPDevice& device, const ApiInfo& identity) {
  const std::string reply =
      sendOrbitApiRequest(orbitApiHeaders(), device, renderOrbitApiMessage(getAppButtonNameRequest(identity)));
  return checkOrbitApiReply(
      [](const std::string& text) {
        // Two is the smallest limit that lets exactlyOne tell a single name from several.
        return exactlyOne(runXmlReader([](pugi::xml_node root) { return appButtonNameReader(root, 2); }, text),
                          "Pattern match failure in the button name reply: not exactly one AppButton/Name text");
      },
      reply);
}

}  // namespace zell
