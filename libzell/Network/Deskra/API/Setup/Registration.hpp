#pragma once
// Application registration on the MFP's device API: AppReqExtSetApplication,
// which gives an application its number, and the frame, sender sequence and
// element groups of every AppReqExtSetApplicationDetails request (browser
// launcher, screen saver, pull print here; authentication and scan
// applications build on the same pieces).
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

// OrbitAPIProtocolSetting/PrimarySetting: Address, PortNo, SslSetting/Enable,
// TimeOut "120".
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

}  // namespace zell
