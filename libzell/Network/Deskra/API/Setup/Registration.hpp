#pragma once
// Application registration on the MFP's device API: AppReqExtSetApplication,
// which gives an application its number, and the frame, sender sequence and
// element groups of every AppReqExtSetApplicationDetails request (browser
// launcher, screen saver, pull print, authentication and scan applications).
//
// Value texts: integers in plain decimal, flags "1" (false) and "2" (true),
// texts unchanged (the writer escapes them).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// --- Shared pieces ------------------------------------------------------------

// "1" for false, "2" for true.
std::string flagText(bool value);

// api:AppReqExtSetApplicationDetails with its xmlns:api attribute.
XmlElement setApplicationDetailsElement(std::vector<XmlNode> children);
// FunctionVersion, OperatorInfo, ApplicationRegistration/No, DetailSetting
// holding the detail kind's elements.
std::vector<XmlNode> detailsRequestFrame(const ApiInfo& info, int applicationNumber, std::vector<XmlNode> detailKind);

// One server setting named name: Address, PortNo, SslSetting/Enable,
// TimeOut "120".
XmlElement serverSettingElement(const std::string& name, const std::string& address, int port, bool ssl);
// OrbitAPIProtocolSetting holding the server setting PrimarySetting.
XmlElement protocolSettingGroup(const std::string& address, int port, bool ssl);
// JobNotifySetting/Entry "2".
XmlElement jobNotifyGroup();
XmlElement authenticationTypeElement(int authenticationType);

// The success text of every details sender.
inline constexpr const char* registeredText = "App successfully Registered.";
std::string registeredMessage(const std::string& reply);

// The details request text and the whole sender sequence: lock guard, build,
// render, post, check with registeredMessage.
std::string detailsRequest(const ApiInfo& info, int applicationNumber, std::vector<XmlNode> detailKind);
std::expected<std::string, ErrorPair> sendApplicationDetails(const MFPDevice& device, const ApiInfo& info,
                                                             int applicationNumber, std::vector<XmlNode> detailKind);

// Every number below a No below an ApplicationRegistration, in order, each
// converted when read; at most limit.
std::vector<base::Deferred<int>> applicationNumberReader(pugi::xml_node root, std::size_t limit = maxReaderResults);

inline constexpr const char* applicationNumberFailure =
    "Pattern match failure in do expression at Network\\Deskra\\API\\Setup\\Registration "
    "(registerApplication: not exactly one application number in the reply)";

// --- Registration ---------------------------------------------------------------

// The newer request form (with SolutionKey) is used when fv > {6, 3, 4}.
bool usesRegistrationKey(const FunctionVersion& fv);

// The AppReqExtSetApplication request text; the key is written only in the
// newer form.  The newer form without a key (absent or empty) raises
// base::ProgrammingError.
std::string registerApplicationRequest(const ApiInfo& info, const FunctionVersion& applicationFv,
                                       const std::string& name, const std::string& id, const std::string& node,
                                       const std::optional<std::string>& key);

// Registers an application and gives the number the MFP assigned.  A plain
// UserLogin gets (999, "MFP not locked."); the newer form without a key
// raises base::ProgrammingError; both send nothing.  A successful reply
// without exactly one number raises base::UserError (applicationNumberFailure),
// one that is not a number base::ConversionError.
std::expected<int, ErrorPair> registerApplication(const MFPDevice& device, const ApiInfo& info,
                                                  const FunctionVersion& applicationFv, const std::string& name,
                                                  const std::string& id, const std::string& node,
                                                  const std::optional<std::string>& key);

// --- Detail kinds ----------------------------------------------------------------
//
// Each set...Details below is sendApplicationDetails with its detail kind: a
// plain UserLogin gets (999, "MFP not locked.") and NoLogin raises
// base::ProgrammingError, both before anything is sent.

// BrowserLauncher (URL, TimeOut 300, tool and status bar) and BrowserInfo
// (Cookie 1, FolderID Placeholder, TimeOut 300, PrimaryURL).  The status bar
// counts as shown whenever the tool bar is.
std::vector<XmlNode> browserLauncherDetails(const std::string& url, bool showToolbar, bool showStatusbar);
std::expected<std::string, ErrorPair> setBrowserLauncherDetails(const MFPDevice& device, const ApiInfo& info,
                                                                int applicationNumber, const std::string& url,
                                                                bool showToolbar, bool showStatusbar);

// BrowserInfo: PrimaryURL, FolderID qtdScreenSaver, TimeOut 300, Cookie 2,
// StatusBarSetting/Type 1.
std::vector<XmlNode> screensaverDetails(const std::string& url);
std::expected<std::string, ErrorPair> setScreensaverDetails(const MFPDevice& device, const ApiInfo& info,
                                                            int applicationNumber, const std::string& url);

// PullPrint: the protocol group, then PullFunction (AppNode BEEFED, job
// notification, authentication type, WithRelayServerAuthentication 1).
std::vector<XmlNode> pullPrintDetails(const std::string& address, int port, bool ssl, int authenticationType);
std::expected<std::string, ErrorPair> setPullPrintDetails(const MFPDevice& device, const ApiInfo& info,
                                                          int applicationNumber, const std::string& address, int port,
                                                          bool ssl, int authenticationType);

// --- Authentication applications ---------------------------------------------------
//
// Two forms of the Authentication detail setting, both of eight groups in
// the order server, functions, language, controls, control states, screen,
// counter management, counter limits.  Every group but the server's is a
// constant; the codes are the device's and are sent as they stand.  A list
// element (ControlList, ControlStateList, LinkButtonList, ...) opens with
// ArraySize, the number of entries after it.

// name: ArraySize, then the entries.
XmlElement arrayElement(const std::string& name, std::vector<XmlNode> entries);

// Shared by both forms.
// AuthenticationOrbitAPIProtocolSetting: PrimarySetting and SecondarySetting,
// both from the one address and port, SSL on.
XmlElement authServerSettingsElement(const std::string& authServerAddress, int authServerPort);
XmlElement languageCodeSetting();       // Langcode "2"
XmlElement counterManagementElement();  // CounterManagementSetting/NotifyTiming "2"

// The short form's own groups.
XmlElement authenticationFunctionSettings();  // ten function settings
XmlElement loginControlList();                // user ID "username" and password fields
XmlElement loginControlStateList();           // no control states
XmlElement loginScreen();                     // no link buttons, title "Generic"
XmlElement counterLimitElement();

// The full form's own groups.
XmlElement fullAuthenticationFunctionSettings();  // five function settings
XmlElement fullLoginControlList();                // user ID "PrimaryPIN" and print driver user fields
XmlElement authenticationDeviceElement();         // a sample authentication device
XmlElement deviceControlState();                  // State: disused "PrimaryPin", "UsrName"; none required
XmlElement controlStateListElement();             // one ControlState: the device and its State
XmlElement screenElement();                       // one link button, title "Authentication Screen"
XmlElement counterLimitSettingElement();
// BrowserInfo of the on-device folder AuthFolder (start page index.html).
XmlElement authBrowserInfoElement();

// DetailSetting content: Authentication (short form).
std::vector<XmlNode> shortAuthenticationDetails(const std::string& authServerAddress, int authServerPort);
std::expected<std::string, ErrorPair> setShortAuthenticationDetails(const MFPDevice& device, const ApiInfo& info,
                                                                    int applicationNumber,
                                                                    const std::string& authServerAddress,
                                                                    int authServerPort);

// DetailSetting content: Authentication (full form), then authBrowserInfoElement.
std::vector<XmlNode> authenticationDetails(const std::string& serverAddress, int serverPort);
std::expected<std::string, ErrorPair> setAuthenticationDetails(const MFPDevice& device, const ApiInfo& info,
                                                               int applicationNumber, const std::string& serverAddress,
                                                               int serverPort);

// --- Scan applications ---------------------------------------------------------------

// Scan/TypeD: the protocol group, then ScanTypeDFunction with job
// notification (Entry 1 and the protocol group again) and AuthenticationType
// 1; then BrowserInfo: PrimaryURL, FolderID Quenlow, TimeOut 20, Cookie 1,
// StatusBarSetting/Type 2.
std::vector<XmlNode> browserScanDetails(const std::string& serverAddress, int serverPort, bool serverSsl,
                                        const std::string& primaryUrl);
std::expected<std::string, ErrorPair> setBrowserScanDetails(const MFPDevice& device, const ApiInfo& info,
                                                            int applicationNumber, const std::string& serverAddress,
                                                            int serverPort, bool serverSsl,
                                                            const std::string& primaryUrl);

// Scan/TypeD: the protocol group, then ScanTypeDFunction with the job
// notification group and the authentication type.  No BrowserInfo.
std::vector<XmlNode> scanTypeDDetails(const std::string& serverAddress, int serverPort, bool serverSsl,
                                      int authenticationType);
std::expected<std::string, ErrorPair> setScanTypeDDetails(const MFPDevice& device, const ApiInfo& info,
                                                          int applicationNumber, const std::string& serverAddress,
                                                          int serverPort, bool serverSsl, int authenticationType);

}  // namespace zell
