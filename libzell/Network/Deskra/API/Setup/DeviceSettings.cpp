/*
 * Builds the set and get requests for single device settings, sends them and turns the replies
 * into a message, a flag or raw text. The request functions only assemble XML and can be called on
 * their own. The sending functions run inside requireLockedOperator: the setters hand write a
 * callable that builds the document, and the flag getters hand readSetting the names of the block
 * and value to look up. In both cases the reply goes through checkOrbitApiReply before a result is
 * formed, while getDefaultPanelSetting returns it untouched. No state is kept between calls.
 */
#include "libzell/Network/Deskra/API/Setup/DeviceSettings.hpp"

#include <functional>

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {
namespace {

// Must stay in step with readFlag, which takes "2" as on: a flag written with one coding and read
// with another would come back inverted.
std::string onOff(bool on) { return on ? "2" : "1"; }

// The enumerator's number is what gets sent, so PrintWithoutAuth gives a SettingType of "8".
// Renumbering the enum changes the request.
XmlElement settingTypeElement(DeviceSettingType type) {
  return xmlTextElement("SettingType", std::to_string(static_cast<int>(type)));
}

// A block with a single value inside: for the logout setting switched on, LogoutSetting holding
// ConfirmationScreen with the text "2".
XmlElement section(const char* name, const char* valueElement, const std::string& value) {
  return xmlElement(name, {xmlTextElement(valueElement, value)});
}

// The document comes as a callable rather than a finished element because building it can raise
// (operGenerator refuses a NoLogin identity), and the lock guard has to decide first. On
// acceptance the caller gets the success text, and the reply's own text is dropped.
std::expected<std::string, ErrorPair> write(const MFPDevice& device, const ApiInfo& identity,
                                            const std::function<XmlElement()>& document, const char* success) {
  return requireLockedOperator(identity, [&]() -> std::expected<std::string, ErrorPair> {
    return checkOrbitApiReply([&](const std::string&) { return std::string(success); },
                              sendOrbitApiRequest(orbitApiHeaders(), device, renderOrbitApiMessage(document())));
  });
}

// The one value below a setting block, "2" being on.
bool readFlag(const std::string& reply, const std::string& block, const std::string& value) {
  // Both limits are 2 because a second value is enough to prove that the answer is ambiguous. With
  // three matching values the search stops at two and exactlyOne still rejects them; a limit of 1
  // would hide the duplicate.
  auto texts = runXmlReader(
      [&](pugi::xml_node root) {
        return thenEach(elementsNamed(root, block), [&](pugi::xml_node b) { return elementTexts(b, value, 2); }, 2);
      },
      reply);
  // The comparison is on the whole text, so "1", an empty text and "02" all give false. Only the
  // number of values found can make this fail, not what they say.
  return exactlyOne(std::move(texts), "Pattern match failure in the device setting reply: not exactly one " + block +
                                          "/" + value + " value") == "2";
}

std::expected<bool, ErrorPair> readSetting(const MFPDevice& device, const ApiInfo& identity, DeviceSettingType type,
                                           const std::string& block, const std::string& value) {
  // Building, sending and reading all happen inside the guard. readFlag is passed as the reader,
  // so a refusal by the device becomes an error pair instead of a complaint about a missing value.
  return requireLockedOperator(identity, [&]() -> std::expected<bool, ErrorPair> {
    const std::string reply =
        sendOrbitApiRequest(orbitApiHeaders(), device, renderOrbitApiMessage(getDeviceSettingRequest(identity, type)));
    return checkOrbitApiReply([&](const std::string& text) { return readFlag(text, block, value); }, reply);
  });
}

}  // namespace

// --- Request documents ---------------------------------------------------------

XmlElement setDeviceSettingRequest(const ApiInfo& identity, DeviceSettingType type, XmlElement settingSection) {
  // Nothing checks that settingSection belongs to type, so the caller has to pair them, as the
  // wrappers below do. The section is moved into the document last.
  return orbitApiEnvelope(
      identity, {apiOperationElement("AppReqExtSetDeviceSetting",
                                     {functionVersionElement(identity.fv), operGenerator(identity.operator_),
                                      settingTypeElement(type), std::move(settingSection)})});
}

XmlElement logoutConfirmationRequest(const ApiInfo& identity, bool confirm) {
  return setDeviceSettingRequest(identity, DeviceSettingType::Logout,
                                 section("LogoutSetting", "ConfirmationScreen", onOff(confirm)));
}

XmlElement printWithoutAuthRequest(const ApiInfo& identity, bool allow) {
  return setDeviceSettingRequest(identity, DeviceSettingType::PrintWithoutAuth,
                                 section("PrintWithoutAuthSetting", "PrintWithoutAuth", onOff(allow)));
}

// There is no parameter for off: the Enable text is "2" in every request built here.
XmlElement enableScreensaverRequest(const ApiInfo& identity) {
  return setDeviceSettingRequest(identity, DeviceSettingType::ScreenSaver,
                                 section("ScreenSaverSetting", "Enable", onOff(true)));
}

XmlElement getDeviceSettingRequest(const ApiInfo& identity, DeviceSettingType type) {
  return orbitApiEnvelope(identity, {apiOperationElement("AppReqExtGetDeviceSetting",
                                                         {functionVersionElement(identity.fv),
                                                          operGenerator(identity.operator_),
                                                          settingTypeElement(type)})});
}

// ArraySize must equal the number of ShortCut elements that follow it: 4 function entries, 6
// plain, 1 with an icon and 12 plain make 23. Adding or removing an entry means changing that text
// too.
XmlElement defaultPanelRequest(const ApiInfo& identity) {
  const auto plain = [] { return xmlElement("ShortCut", {xmlTextElement("ShortCutType", "1")}); };
  const auto function = [](const char* type) {
    return xmlElement("ShortCut", {xmlTextElement("ShortCutType", "2"),
                                   xmlElement("Function", {xmlTextElement("Type", type)})});
  };
  std::vector<XmlNode> shortcuts{xmlTextElement("ArraySize", "23")};
  // Takes positions 1 to 4. The list goes from "3" to "5", so the types cannot be replaced by a
  // simple counter.
  for (const char* type : {"1", "2", "3", "5"}) shortcuts.push_back(function(type));
  for (int i = 0; i < 6; ++i) shortcuts.push_back(plain());
  // Position 11, after the 4 function entries and 6 plain ones; the 12 plain ones below fill
  // positions 12 to 23.
  shortcuts.push_back(xmlElement("ShortCut", {xmlTextElement("ShortCutType", "8"),
                                              xmlElement("AppButtonIcon", {xmlTextElement("ShortCutIcon", "17")})}));
  for (int i = 0; i < 12; ++i) shortcuts.push_back(plain());
  return setDeviceSettingRequest(identity, DeviceSettingType::DefaultPanel,
                                 xmlElement("DefaultPanelSetting", {xmlTextElement("DefaultPanelStatus", "2"),
                                                                    xmlElement("ShortCutList", std::move(shortcuts)),
                                                                    xmlTextElement("InitialDefaultPanel", "1")}));
}

// --- Writes ----------------------------------------------------------------------

std::expected<std::string, ErrorPair> setLogoutConfirmation(const MFPDevice& device, const ApiInfo& identity,
                                                            bool confirm) {
  // The lambda captures the arguments by reference, which holds because write returns the finished
  // result and so is done with them before this call ends.
  return write(device, identity, [&] { return logoutConfirmationRequest(identity, confirm); },
               "Configuration to display logout confirmation changed.");
}

std::expected<std::string, ErrorPair> setPrintWithoutAuth(const MFPDevice& device, const ApiInfo& identity,
                                                          bool allow) {
  return write(device, identity, [&] { return printWithoutAuthRequest(identity, allow); },
               "Print Without Auth Mode changed.");
}

std::expected<std::string, ErrorPair> enableScreensaver(const MFPDevice& device, const ApiInfo& identity) {
  return write(device, identity, [&] { return enableScreensaverRequest(identity); },
               "Screensaver successfully Activated.");
}

// --- Reads -------------------------------------------------------------------------

std::expected<bool, ErrorPair> getPrintWithoutAuth(const MFPDevice& device, const ApiInfo& identity) {
  // These are the same block and value names that printWithoutAuthRequest writes, so a rename has
  // to be made in both places.
  return readSetting(device, identity, DeviceSettingType::PrintWithoutAuth, "PrintWithoutAuthSetting",
                     "PrintWithoutAuth");
}

std::expected<bool, ErrorPair> getScreensaverEnabled(const MFPDevice& device, const ApiInfo& identity) {
  return readSetting(device, identity, DeviceSettingType::ScreenSaver, "ScreenSaverSetting", "Enable");
}

// Since the reply is not checked, an error pair from here can only be the guard's own. A caller
// has to examine the text to learn whether the device accepted the request.
std::expected<std::string, ErrorPair> getDefaultPanelSetting(const MFPDevice& device, const ApiInfo& identity) {
  return requireLockedOperator(identity, [&]() -> std::expected<std::string, ErrorPair> {
    return sendOrbitApiRequest(
        orbitApiHeaders(), device,
        renderOrbitApiMessage(getDeviceSettingRequest(identity, DeviceSettingType::DefaultPanel)));
  });
}

}  // namespace zell
