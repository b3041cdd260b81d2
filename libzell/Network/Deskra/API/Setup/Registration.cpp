#include "libzell/Network/Deskra/API/Setup/Registration.hpp"

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

namespace zell {

// --- Shared pieces ------------------------------------------------------------

std::string flagText(bool value) { return value ? "2" : "1"; }

XmlElement setApplicationDetailsElement(std::vector<XmlNode> children) {
  return apiOperationElement("AppReqExtSetApplicationDetails", std::move(children));
}

std::vector<XmlNode> detailsRequestFrame(const ApiInfo& info, int applicationNumber, std::vector<XmlNode> detailKind) {
  return {functionVersionElement(info.fv), operGenerator(info.operator_),
          xmlElement("ApplicationRegistration", {xmlTextElement("No", std::to_string(applicationNumber))}),
          xmlElement("DetailSetting", std::move(detailKind))};
}

XmlElement protocolSettingGroup(const std::string& address, int port, bool ssl) {
  return xmlElement("OrbitAPIProtocolSetting",
                    {xmlElement("PrimarySetting", {xmlTextElement("Address", address),
                                                   xmlTextElement("PortNo", std::to_string(port)),
                                                   xmlElement("SslSetting", {xmlTextElement("Enable", flagText(ssl))}),
                                                   xmlTextElement("TimeOut", "120")})});
}

XmlElement jobNotifyGroup() { return xmlElement("JobNotifySetting", {xmlTextElement("Entry", "2")}); }

XmlElement authenticationTypeElement(int authenticationType) {
  return xmlTextElement("AuthenticationType", std::to_string(authenticationType));
}

std::string registeredMessage(const std::string&) { return registeredText; }

std::string detailsRequest(const ApiInfo& info, int applicationNumber, std::vector<XmlNode> detailKind) {
  return renderOrbitApiMessage(orbitApiEnvelope(
      info, {setApplicationDetailsElement(detailsRequestFrame(info, applicationNumber, std::move(detailKind)))}));
}

std::expected<std::string, ErrorPair> sendApplicationDetails(const MFPDevice& device, const ApiInfo& info,
                                                             int applicationNumber, std::vector<XmlNode> detailKind) {
  return requireLockedOperator(info, [&]() -> std::expected<std::string, ErrorPair> {
    const std::string request = detailsRequest(info, applicationNumber, std::move(detailKind));
    return checkOrbitApiReply(registeredMessage, sendOrbitApiRequest(orbitApiHeaders(), device, request));
  });
}

std::vector<base::Deferred<int>> applicationNumberReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "ApplicationRegistration"),
      [&](pugi::xml_node registration) {
        // Below the element itself: its children searched at any depth.
        std::vector<std::string> texts;
        for (pugi::xml_node child : registration.children())
          for (auto& t : elementTexts(child, "No", limit)) texts.push_back(std::move(t));
        return mapValues(texts, deferredIntText);
      },
      limit);
}

// --- Registration ---------------------------------------------------------------

bool usesRegistrationKey(const FunctionVersion& fv) { return fv > FunctionVersion{6, 3, 4}; }

std::string registerApplicationRequest(const ApiInfo& info, const FunctionVersion& applicationFv,
                                       const std::string& name, const std::string& id, const std::string& node,
                                       const std::optional<std::string>& key) {
  std::vector<XmlNode> children;
  if (usesRegistrationKey(info.fv)) {
    if (!key || key->empty())
      throw base::ProgrammingError("registerApplication: this function version needs a registration key");
    children.push_back(xmlTextElement("SolutionKey", *key));
  }
  children.push_back(functionVersionElement(info.fv));
  children.push_back(operGenerator(info.operator_));
  children.push_back(xmlElement("RegistrationType", {xmlTextElement("Type", "1")}));
  children.push_back(xmlElement("ApplicationRegistration",
                                {xmlTextElement("Name", name), xmlTextElement("ID", id), xmlTextElement("No", "1"),
                                 xmlTextElement("Node", node), functionVersionElement(applicationFv)}));
  return renderOrbitApiMessage(orbitApiEnvelope(info, {apiOperationElement("AppReqExtSetApplication", std::move(children))}));
}

std::expected<int, ErrorPair> registerApplication(const MFPDevice& device, const ApiInfo& info,
                                                  const FunctionVersion& applicationFv, const std::string& name,
                                                  const std::string& id, const std::string& node,
                                                  const std::optional<std::string>& key) {
  return requireLockedOperator(info, [&]() -> std::expected<int, ErrorPair> {
    const std::string request = registerApplicationRequest(info, applicationFv, name, id, node, key);
    return checkOrbitApiReply(
        [](const std::string& reply) {
          auto numbers = runXmlReader([](pugi::xml_node root) { return applicationNumberReader(root, 2); }, reply);
          return exactlyOne(std::move(numbers), applicationNumberFailure).get();
        },
        sendOrbitApiRequest(orbitApiHeaders(), device, request));
  });
}

// --- Detail kinds ----------------------------------------------------------------

std::vector<XmlNode> browserLauncherDetails(const std::string& url, bool showToolbar, bool showStatusbar) {
  return {xmlElement("BrowserLauncher",
                     {xmlTextElement("URL", url), xmlTextElement("TimeOut", "300"),
                      xmlElement("ToolBarSetting", {xmlTextElement("Type", flagText(showToolbar))}),
                      xmlElement("StatusBarSetting", {xmlTextElement("Type", flagText(showToolbar || showStatusbar))})}),
          xmlElement("BrowserInfo", {xmlTextElement("Cookie", "1"), xmlTextElement("FolderID", "Placeholder"),
                                     xmlTextElement("TimeOut", "300"), xmlTextElement("PrimaryURL", url)})};
}

std::expected<std::string, ErrorPair> setBrowserLauncherDetails(const MFPDevice& device, const ApiInfo& info,
                                                                int applicationNumber, const std::string& url,
                                                                bool showToolbar, bool showStatusbar) {
  return sendApplicationDetails(device, info, applicationNumber, browserLauncherDetails(url, showToolbar, showStatusbar));
}

std::vector<XmlNode> screensaverDetails(const std::string& url) {
  return {xmlElement("BrowserInfo", {xmlTextElement("PrimaryURL", url), xmlTextElement("FolderID", "qtdScreenSaver"),
                                     xmlTextElement("TimeOut", "300"), xmlTextElement("Cookie", "2"),
                                     xmlElement("StatusBarSetting", {xmlTextElement("Type", "1")})})};
}

std::expected<std::string, ErrorPair> setScreensaverDetails(const MFPDevice& device, const ApiInfo& info,
                                                            int applicationNumber, const std::string& url) {
  return sendApplicationDetails(device, info, applicationNumber, screensaverDetails(url));
}

std::vector<XmlNode> pullPrintDetails(const std::string& address, int port, bool ssl, int authenticationType) {
  return {xmlElement("PullPrint",
                     {protocolSettingGroup(address, port, ssl),
                      xmlElement("PullFunction", {xmlTextElement("AppNode", "BEEFED"), jobNotifyGroup(),
                                                  authenticationTypeElement(authenticationType),
                                                  xmlTextElement("WithRelayServerAuthentication", "1")})})};
}

std::expected<std::string, ErrorPair> setPullPrintDetails(const MFPDevice& device, const ApiInfo& info,
                                                          int applicationNumber, const std::string& address, int port,
                                                          bool ssl, int authenticationType) {
  return sendApplicationDetails(device, info, applicationNumber, pullPrintDetails(address, port, ssl, authenticationType));
}

}  // namespace zell
