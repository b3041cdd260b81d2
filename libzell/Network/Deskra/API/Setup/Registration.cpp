/*
 * Registers an application on the MFP and sets its details by building XML element trees,
 * rendering them and posting them under the lock guard. registerApplication comes first, since the
 * number it returns is what the set...Details functions take as applicationNumber. Each detail
 * kind is a vector of nodes from its own builder; sendApplicationDetails puts it into the common
 * frame, posts it and checks the reply. The builders share no state and send nothing, so a request
 * can be built and looked at without a device. Children are listed in the order they are meant to
 * be sent, so reordering a list changes the request.
 */
#include "libzell/Network/Deskra/API/Setup/Registration.hpp"

#include <initializer_list>
#include <utility>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

namespace zell {

// --- Shared pieces ------------------------------------------------------------

std::string flagText(bool value) { return value ? "2" : "1"; }

XmlElement setApplicationDetailsElement(std::vector<XmlNode> children) {
  return apiOperationElement("AppReqExtSetApplicationDetails", std::move(children));
}

// The frame names the application by its number alone: for applicationNumber 7 it carries No "7"
// and neither name nor ID. The number therefore has to be the one the device gave out at
// registration.
std::vector<XmlNode> detailsRequestFrame(const ApiInfo& info, int applicationNumber, std::vector<XmlNode> detailKind) {
  return {functionVersionElement(info.fv), operGenerator(info.operator_),
          xmlElement("ApplicationRegistration", {xmlTextElement("No", std::to_string(applicationNumber))}),
          xmlElement("DetailSetting", std::move(detailKind))};
}

// The flag goes through flagText because the codes are "1" and "2". Port 443 with ssl true gives
// PortNo "443" and Enable "2"; a plain bool-to-number conversion would give "1", which is the code
// for false. The timeout is not a parameter, so a change here reaches every server setting in the
// details requests.
XmlElement serverSettingElement(const std::string& name, const std::string& address, int port, bool ssl) {
  return xmlElement(name, {xmlTextElement("Address", address), xmlTextElement("PortNo", std::to_string(port)),
                           xmlElement("SslSetting", {xmlTextElement("Enable", flagText(ssl))}),
                           xmlTextElement("TimeOut", "120")});
}

// Holds one server only. The authentication forms use authServerSettingsElement instead, whose
// group has a different name and a secondary server as well.
XmlElement protocolSettingGroup(const std::string& address, int port, bool ssl) {
  return xmlElement("OrbitAPIProtocolSetting", {serverSettingElement("PrimarySetting", address, port, ssl)});
}

// Carries no server. browserScanDetails builds its own JobNotifySetting because it needs Entry "1"
// followed by a protocol group.
XmlElement jobNotifyGroup() { return xmlElement("JobNotifySetting", {xmlTextElement("Entry", "2")}); }

XmlElement authenticationTypeElement(int authenticationType) {
  return xmlTextElement("AuthenticationType", std::to_string(authenticationType));
}

// Serves as the success callback of the reply check. It ignores the reply because a details
// request gives nothing back that a caller needs beyond having been accepted.
std::string registeredMessage(const std::string&) { return registeredText; }

// Does not test for a lock: a plain user login gets a complete text here and is turned away only
// by sendApplicationDetails. NoLogin still raises, from the operator block in the frame.
std::string detailsRequest(const ApiInfo& info, int applicationNumber, std::vector<XmlNode> detailKind) {
  return renderOrbitApiMessage(orbitApiEnvelope(
      info, {setApplicationDetailsElement(detailsRequestFrame(info, applicationNumber, std::move(detailKind)))}));
}

std::expected<std::string, ErrorPair> sendApplicationDetails(const MFPDevice& device, const ApiInfo& info,
                                                             int applicationNumber, std::vector<XmlNode> detailKind) {
  return requireLockedOperator(info, [&]() -> std::expected<std::string, ErrorPair> {
    // Building inside the callback keeps the guard first, so an unlocked operator causes no
    // rendering. detailKind is captured by reference and moved out here, so the callback may run
    // only once; a second run would write an empty DetailSetting.
    const std::string request = detailsRequest(info, applicationNumber, std::move(detailKind));
    return checkOrbitApiReply(registeredMessage, sendOrbitApiRequest(orbitApiHeaders(), device, request));
  });
}

// Gives deferred numbers so that the caller can count the results before any text is converted. A
// text that is not a number therefore raises only when its value is asked for, not while the reply
// is being searched.
std::vector<base::Deferred<int>> applicationNumberReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "ApplicationRegistration"),
      [&](pugi::xml_node registration) {
        // Below the element itself: its children searched at any depth.
        std::vector<std::string> texts;
        // The limit holds for each child separately, so texts can grow past it: with limit 2 and
        // two children holding two numbers each, it collects four. The limit given to thenEach
        // bounds the final result.
        for (pugi::xml_node child : registration.children())
          for (auto& t : elementTexts(child, "No", limit)) texts.push_back(std::move(t));
        return mapValues(texts, deferredIntText);
      },
      limit);
}

// --- Registration ---------------------------------------------------------------

bool usesRegistrationKey(const FunctionVersion& fv) { return fv > FunctionVersion{6, 3, 4}; }

// Two versions are in play. info.fv chooses the request form and is written at the top level,
// while applicationFv describes the application and appears only inside ApplicationRegistration.
// The test for the newer form is strict, so {6, 3, 4} itself still gets the older form without
// SolutionKey.
std::string registerApplicationRequest(const ApiInfo& info, const FunctionVersion& applicationFv,
                                       const std::string& name, const std::string& id, const std::string& node,
                                       const std::optional<std::string>& key) {
  std::vector<XmlNode> children;
  if (usesRegistrationKey(info.fv)) {
    // An absent key and an empty one are refused alike, before any element is made. In the older
    // form the key is not looked at, so a caller may pass one whatever the version.
    if (!key || key->empty())
      throw base::ProgrammingError("registerApplication: this function version needs a registration key");
    // SolutionKey goes ahead of the version element; the older form opens with FunctionVersion.
    children.push_back(xmlTextElement("SolutionKey", *key));
  }
  children.push_back(functionVersionElement(info.fv));
  children.push_back(operGenerator(info.operator_));
  children.push_back(xmlElement("RegistrationType", {xmlTextElement("Type", "1")}));
  // No is the constant "1" in the request and does not choose the application's number. The number
  // to use afterwards is the one read from the reply.
  children.push_back(xmlElement("ApplicationRegistration",
                                {xmlTextElement("Name", name), xmlTextElement("ID", id), xmlTextElement("No", "1"),
                                 xmlTextElement("Node", node), functionVersionElement(applicationFv)}));
  return renderOrbitApiMessage(orbitApiEnvelope(info, {apiOperationElement("AppReqExtSetApplication", std::move(children))}));
}

std::expected<int, ErrorPair> registerApplication(const MFPDevice& device, const ApiInfo& info,
                                                  const FunctionVersion& applicationFv, const std::string& name,
                                                  const std::string& id, const std::string& node,
                                                  const std::optional<std::string>& key) {
  // A missing registration key raises inside this callback, after the lock guard. A plain user
  // login without a key therefore gets the "not locked" error pair, not the exception.
  return requireLockedOperator(info, [&]() -> std::expected<int, ErrorPair> {
    const std::string request = registerApplicationRequest(info, applicationFv, name, id, node, key);
    return checkOrbitApiReply(
        [](const std::string& reply) {
          // A limit of 2 is enough to tell a single number from several without collecting them
          // all.
          auto numbers = runXmlReader([](pugi::xml_node root) { return applicationNumberReader(root, 2); }, reply);
          // The count is settled before get() converts anything. Two texts raise base::UserError
          // even if neither is a number, while a single text such as "abc" passes the count and
          // raises base::ConversionError at get().
          return exactlyOne(std::move(numbers), applicationNumberFailure).get();
        },
        sendOrbitApiRequest(orbitApiHeaders(), device, request));
  });
}

// --- Detail kinds ----------------------------------------------------------------

std::vector<XmlNode> browserLauncherDetails(const std::string& url, bool showToolbar, bool showStatusbar) {
  // The url is written twice, as URL of the launcher and as PrimaryURL of BrowserInfo, and both
  // must stay the same page. With showToolbar true and showStatusbar false both bars get Type "2";
  // with false and true the tool bar gets "1" and the status bar "2".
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
  // The detail tree is an argument, so it is built before the lock guard runs; for an unlocked
  // operator it is dropped without being rendered. The other set...Details functions work the same
  // way.
  return sendApplicationDetails(device, info, applicationNumber, browserLauncherDetails(url, showToolbar, showStatusbar));
}

std::vector<XmlNode> screensaverDetails(const std::string& url) {
  // The page is named in BrowserInfo alone, with no BrowserLauncher element, and the status bar
  // type is a constant, not a choice of the caller as it is for the launcher.
  return {xmlElement("BrowserInfo", {xmlTextElement("PrimaryURL", url), xmlTextElement("FolderID", "qtdScreenSaver"),
                                     xmlTextElement("TimeOut", "300"), xmlTextElement("Cookie", "2"),
                                     xmlElement("StatusBarSetting", {xmlTextElement("Type", "1")})})};
}

std::expected<std::string, ErrorPair> setScreensaverDetails(const MFPDevice& device, const ApiInfo& info,
                                                            int applicationNumber, const std::string& url) {
  return sendApplicationDetails(device, info, applicationNumber, screensaverDetails(url));
}

std::vector<XmlNode> pullPrintDetails(const std::string& address, int port, bool ssl, int authenticationType) {
  // Only the server and the authentication type vary. AppNode is a constant, not the node text
  // given to registerApplication.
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

// --- Authentication applications ---------------------------------------------------

namespace {

// A leaf for each (name, text), in order.
std::vector<XmlNode> leaves(std::initializer_list<std::pair<const char*, const char*>> texts) {
  std::vector<XmlNode> out;
  for (const auto& [name, text] : texts) out.push_back(xmlTextElement(name, text));
  return out;
}

XmlElement leafGroup(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> texts) {
  return xmlElement(name, leaves(texts));
}

// One input field of a login screen.  Control: CustomName, Message, ID, the
// three type codes, CustomScreenUpdateSetting/Enable when given, Type "1",
// StringControl: Value when given, DisplayType and KeyBoardType (both
// entryType), Min "0", Max "64".
struct LoginField {
  // Plain pointers, filled with string literals in this code. A pointer into a temporary
  // std::string would dangle once the field is kept beyond that statement.
  const char* customName;
  const char* message;
  const char* id;
  const char* meaningType;
  const char* usageType;
  const char* editType;
  const char* entryType;
  // For this member and the next, nullopt leaves the element out of the request, while an empty
  // string still writes it.
  std::optional<std::string> screenUpdate = std::nullopt;
  std::optional<std::string> value = std::nullopt;
};

// Turns a field into its Control element, keeping the children in a fixed order. For userIdControl
// the StringControl holds DisplayType "1", KeyBoardType "1", Min "0" and Max "64". passwordControl
// adds CustomScreenUpdateSetting between EditType and Type, and Value ahead of DisplayType.
XmlElement loginControl(const LoginField& f) {
  std::vector<XmlNode> control = leaves({{"CustomName", f.customName},
                                         {"Message", f.message},
                                         {"ID", f.id},
                                         {"MeaningType", f.meaningType},
                                         {"UsageType", f.usageType},
                                         {"EditType", f.editType}});
  if (f.screenUpdate)
    control.push_back(xmlElement("CustomScreenUpdateSetting", {xmlTextElement("Enable", *f.screenUpdate)}));
  control.push_back(xmlTextElement("Type", "1"));
  std::vector<XmlNode> entry;
  // Tests whether a value was given, not whether it has any characters.
  if (f.value) entry.push_back(xmlTextElement("Value", *f.value));
  // The loop keeps the temporary vector alive until it ends, so its nodes can be moved into entry
  // without a copy.
  for (XmlNode& leaf : leaves({{"DisplayType", f.entryType}, {"KeyBoardType", f.entryType}, {"Min", "0"}, {"Max", "64"}}))
    entry.push_back(std::move(leaf));
  control.push_back(xmlElement("StringControl", std::move(entry)));
  return xmlElement("Control", std::move(control));
}

// The values are matched to LoginField by position: label, message, ID, then meaning, usage, edit
// and entry type. The last four are all short code texts, so two swapped ones would still compile.
XmlElement userIdControl() { return loginControl({"User ID", "User ID", "username", "3", "1", "1", "1"}); }

XmlElement passwordControl() {
  // The seven required members are given by position and the two optional ones set by name below,
  // which leaves no doubt which of the two optional strings is which.
  LoginField field{"password", "Enter your password. We won't sell it.", "password", "3", "1", "1", "2"};
  field.screenUpdate = "1";
  field.value = "";  // present, empty
  return loginControl(field);
}

XmlElement primaryPinControl() { return loginControl({"User ID", "User ID", "PrimaryPIN", "3", "1", "1", "2"}); }

XmlElement printDriverUserControl() {
  // Read by position, the codes give MeaningType "2", UsageType "3" and EditType "2"; the last "2"
  // fills both DisplayType and KeyBoardType.
  return loginControl({"Username", "Print driver user", "UsrName", "2", "3", "2", "2"});
}

// A control named by its identifier alone, as the control state lists name them.
XmlElement controlReference(const char* id) { return xmlElement("Control", {xmlTextElement("ID", id)}); }

// Screen: ID, Message, Type, the link buttons and the screen's title and
// custom setting (below an element that is also named Authentication).
XmlElement authScreen(std::vector<XmlNode> linkButtons, const char* title, const char* customSettingId) {
  // Both forms share the screen's ID, message and type; they differ in the link buttons, the title
  // and the ID of the custom setting. LinkButtonList is written even when there are no buttons,
  // with ArraySize "0".
  return xmlElement(
      "Screen",
      {xmlTextElement("ID", "Authentication"), xmlTextElement("Message", "Authentication Screen"),
       xmlTextElement("Type", "2"), arrayElement("LinkButtonList", std::move(linkButtons)),
       xmlElement("Authentication",
                  {xmlTextElement("Title", title),
                   leafGroup("CustomSetting", {{"ID", customSettingId}, {"Type", "1"}, {"Name", "Custom"}})})});
}

// Used by the counter limit groups of both forms, so a change here alters the short and the full
// request together.
XmlElement accountMapNotifyTiming() {
  return leafGroup("AccountMapNotifyTiming", {{"FaxAccountMapNotifyTiming", "1"}});
}

}  // namespace

XmlElement arrayElement(const std::string& name, std::vector<XmlNode> entries) {
  // The size is taken before the insertion, so ArraySize does not count itself: two entries give
  // "2" and an empty list gives "0". Callers pass the entries alone and must not add a count of
  // their own.
  entries.insert(entries.begin(), xmlTextElement("ArraySize", std::to_string(entries.size())));
  return xmlElement(name, std::move(entries));
}

// Primary and secondary name the same server, so the second entry adds no fallback to another
// address. SSL is passed as true, which flagText writes as Enable "2".
XmlElement authServerSettingsElement(const std::string& authServerAddress, int authServerPort) {
  return xmlElement("AuthenticationOrbitAPIProtocolSetting",
                    {serverSettingElement("PrimarySetting", authServerAddress, authServerPort, true),
                     serverSettingElement("SecondarySetting", authServerAddress, authServerPort, true)});
}

XmlElement languageCodeSetting() { return xmlTextElement("Langcode", "2"); }

XmlElement counterManagementElement() { return leafGroup("CounterManagementSetting", {{"NotifyTiming", "2"}}); }

XmlElement authenticationFunctionSettings() {
  return leafGroup("AuthenticationFunction", {{"DownloadType", "2"},
                                              {"ConfirmationScreen", "2"},
                                              {"Authentication", "2"},
                                              {"FunctionLimit", "2"},
                                              {"CounterManagement", "2"},
                                              {"CounterLimit", "2"},
                                              {"UserDefault", "1"},
                                              {"UserAddress", "1"},
                                              {"UserBox", "1"},
                                              {"NetworkDeviceAuthentication", "1"}});
}

// Gives ArraySize "2", then the user ID control and the password control in that order.
XmlElement loginControlList() { return arrayElement("ControlList", {userIdControl(), passwordControl()}); }

// Keeps the group in the request with ArraySize "0" instead of leaving it out.
XmlElement loginControlStateList() { return arrayElement("ControlStateList", {}); }

XmlElement loginScreen() { return authScreen({}, "Generic", "123"); }

// Differs from counterLimitSettingElement of the full form: this one writes DisplayBalanceType,
// and has neither JobDelete nor OffHookQuickSendType.
XmlElement counterLimitElement() {
  std::vector<XmlNode> limits = leaves({{"LimitType", "2"}, {"DisplayBalance", "2"}, {"DisplayBalanceType", "2"}});
  limits.push_back(accountMapNotifyTiming());
  return xmlElement("CounterLimitSetting", std::move(limits));
}

// Against the short form this leaves out ConfirmationScreen, UserDefault, UserAddress, UserBox and
// NetworkDeviceAuthentication; the five settings that remain have the same codes in both.
XmlElement fullAuthenticationFunctionSettings() {
  return leafGroup("AuthenticationFunction", {{"DownloadType", "2"},
                                              {"Authentication", "2"},
                                              {"FunctionLimit", "2"},
                                              {"CounterManagement", "2"},
                                              {"CounterLimit", "2"}});
}

XmlElement fullLoginControlList() {
  return arrayElement("ControlList", {primaryPinControl(), printDriverUserControl()});
}

// These texts are constants and are not read from the device being set up.
XmlElement authenticationDeviceElement() {
  return leafGroup("AuthenticationDevice",
                   {{"Product", "xxxxx1"}, {"Manufacturer", "yyyyy1"}, {"SerialNum", "zzzzz1"}, {"FwVersion", "9999-999-1"}});
}

// Controls are referred to by ID only, without repeating their definitions. The disused list gets
// ArraySize "2", and the empty must list is still written, with "0".
XmlElement deviceControlState() {
  return xmlElement("State", {arrayElement("DisusedControlList", {controlReference("PrimaryPin"), controlReference("UsrName")}),
                              arrayElement("MustControlList", {})});
}

// The single ControlState ties a device to the state of its controls, so the list gets ArraySize
// "1". Another device would need a ControlState of its own beside this one.
XmlElement controlStateListElement() {
  return arrayElement("ControlStateList",
                      {xmlElement("ControlState", {authenticationDeviceElement(), deviceControlState()})});
}

// One link button gives LinkButtonList an ArraySize of "1", where loginScreen gives "0".
XmlElement screenElement() {
  return authScreen({leafGroup("LinkButton", {{"ID", "Link"}, {"Name", "Link"}, {"Entry", "1"}})},
                    "Authentication Screen", "Custom");
}

// JobDelete is a group and comes first, ahead of the single-value settings, so the list is written
// out here instead of starting from leaves as counterLimitElement does.
XmlElement counterLimitSettingElement() {
  return xmlElement("CounterLimitSetting",
                    {leafGroup("JobDelete", {{"DeleteType", "1"}}), xmlTextElement("LimitType", "2"),
                     xmlTextElement("OffHookQuickSendType", "2"), xmlTextElement("DisplayBalance", "2"),
                     accountMapNotifyTiming()});
}

XmlElement authBrowserInfoElement() {
  // The same page serves as primary and secondary URL, so keeping it in one variable stops the two
  // from drifting apart.
  const char* startPage = "file:///Browser/Application/AuthFolder/index.html";
  std::vector<XmlNode> info = leaves(
      {{"FolderID", "AuthFolder"}, {"TimeOut", "60"}, {"Cookie", "2"}, {"PrimaryURL", startPage}, {"SecondaryURL", startPage}});
  info.push_back(leafGroup("StatusBarSetting", {{"Type", "2"}}));
  return xmlElement("BrowserInfo", std::move(info));
}

std::vector<XmlNode> shortAuthenticationDetails(const std::string& authServerAddress, int authServerPort) {
  // Yields a single node, so DetailSetting holds nothing but Authentication.
  return {xmlElement("Authentication",
                     {authServerSettingsElement(authServerAddress, authServerPort), authenticationFunctionSettings(),
                      languageCodeSetting(), loginControlList(), loginControlStateList(), loginScreen(),
                      counterManagementElement(), counterLimitElement()})};
}

std::expected<std::string, ErrorPair> setShortAuthenticationDetails(const MFPDevice& device, const ApiInfo& info,
                                                                    int applicationNumber,
                                                                    const std::string& authServerAddress,
                                                                    int authServerPort) {
  return sendApplicationDetails(device, info, applicationNumber,
                                shortAuthenticationDetails(authServerAddress, authServerPort));
}

std::vector<XmlNode> authenticationDetails(const std::string& serverAddress, int serverPort) {
  // Yields two nodes: BrowserInfo stands beside Authentication in DetailSetting, not inside it.
  // The server, language and counter management groups come from the same builders as in the short
  // form.
  return {xmlElement("Authentication",
                     {authServerSettingsElement(serverAddress, serverPort), fullAuthenticationFunctionSettings(),
                      languageCodeSetting(), fullLoginControlList(), controlStateListElement(), screenElement(),
                      counterManagementElement(), counterLimitSettingElement()}),
          authBrowserInfoElement()};
}

std::expected<std::string, ErrorPair> setAuthenticationDetails(const MFPDevice& device, const ApiInfo& info,
                                                               int applicationNumber, const std::string& serverAddress,
                                                               int serverPort) {
  return sendApplicationDetails(device, info, applicationNumber, authenticationDetails(serverAddress, serverPort));
}

// --- Scan applications ---------------------------------------------------------------

namespace {

// Scan/TypeD: the protocol group, then ScanTypeDFunction with its children.
XmlElement scanTypeDElement(const std::string& address, int port, bool ssl, std::vector<XmlNode> function) {
  // Shared by both scan kinds, which differ only in what they put into ScanTypeDFunction and in
  // whether BrowserInfo follows.
  return xmlElement("Scan", {xmlElement("TypeD", {protocolSettingGroup(address, port, ssl),
                                                  xmlElement("ScanTypeDFunction", std::move(function))})});
}

}  // namespace

std::vector<XmlNode> browserScanDetails(const std::string& serverAddress, int serverPort, bool serverSsl,
                                        const std::string& primaryUrl) {
  // The start page, then the folder settings of the scan application.
  std::vector<XmlNode> browser{xmlTextElement("PrimaryURL", primaryUrl)};
  for (XmlNode& leaf : leaves({{"FolderID", "Quenlow"}, {"TimeOut", "20"}, {"Cookie", "1"}}))
    browser.push_back(std::move(leaf));
  browser.push_back(leafGroup("StatusBarSetting", {{"Type", "2"}}));
  // The server is written twice, once as TypeD's own protocol group and once inside
  // JobNotifySetting, so port 8080 shows up as PortNo "8080" in both. The authentication type is
  // fixed at 1 here, while scanTypeDDetails takes it from the caller.
  return {scanTypeDElement(serverAddress, serverPort, serverSsl,
                           {xmlElement("JobNotifySetting", {xmlTextElement("Entry", "1"),
                                                            protocolSettingGroup(serverAddress, serverPort, serverSsl)}),
                            authenticationTypeElement(1)}),
          xmlElement("BrowserInfo", std::move(browser))};
}

std::expected<std::string, ErrorPair> setBrowserScanDetails(const MFPDevice& device, const ApiInfo& info,
                                                            int applicationNumber, const std::string& serverAddress,
                                                            int serverPort, bool serverSsl,
                                                            const std::string& primaryUrl) {
  return sendApplicationDetails(device, info, applicationNumber,
                                browserScanDetails(serverAddress, serverPort, serverSsl, primaryUrl));
}

std::vector<XmlNode> scanTypeDDetails(const std::string& serverAddress, int serverPort, bool serverSsl,
                                      int authenticationType) {
  // Job notification uses the common group with Entry "2", so the server appears once only, in
  // TypeD's protocol group.
  return {scanTypeDElement(serverAddress, serverPort, serverSsl,
                           {jobNotifyGroup(), authenticationTypeElement(authenticationType)})};
}

std::expected<std::string, ErrorPair> setScanTypeDDetails(const MFPDevice& device, const ApiInfo& info,
                                                          int applicationNumber, const std::string& serverAddress,
                                                          int serverPort, bool serverSsl, int authenticationType) {
  return sendApplicationDetails(device, info, applicationNumber,
                                scanTypeDDetails(serverAddress, serverPort, serverSsl, authenticationType));
}

}  // namespace zell
