#pragma once
// Remote-setup writes (AppReqExtSetRemoteSetup): one settings section per
// request, sent with a locked operator, answered with the reboot indication.
// Every setter comes in two forms: with the three ApiInfo fields, and with
// the whole ApiInfo.

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "libzell/Network/Deskra/API/Ryx/Types.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// The element nodes a setter places after FunctionVersion and OperatorInfo.
using RemoteSetupSection = std::vector<XmlNode>;

using RemoteSetupResult = std::expected<RebootType, ErrorPair>;

// The request document: FunctionVersion, OperatorInfo, then the section.
XmlElement remoteSetupRequest(const ApiInfo& info, const RemoteSetupSection& section);

// The shared write: lock guard ((999, "MFP not locked.") for a plain login,
// nothing sent), render, send with the default OrbitAPI headers, read the
// reboot indication.
RemoteSetupResult writeRemoteSetup(const MFPDevice& device, const ApiInfo& info, const RemoteSetupSection& section);

// ---- device API connection (OrbitAPISetting) --------------------------------

RemoteSetupSection orbitApiSettingSection(int portNo, int sslPortNo, SSLSupport useSsl);
XmlElement orbitApiSettingRequest(int portNo, int sslPortNo, SSLSupport useSsl, const ApiInfo& info);

// Switches the device API to SSL only (or back to plain); on success the
// reboot indication and the device with its new comm.
using SslSwitchResult = std::expected<std::pair<RebootType, MFPDevice>, ErrorPair>;
SslSwitchResult enableOrbitApiSsl(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                  const std::optional<ApiAuth>& apiauth);
SslSwitchResult enableOrbitApiSsl(const MFPDevice& device, const ApiInfo& info);
SslSwitchResult disableOrbitApiSsl(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                   const std::optional<ApiAuth>& apiauth);
SslSwitchResult disableOrbitApiSsl(const MFPDevice& device, const ApiInfo& info);

// ---- XWS platform (XWSSetting) -------------------------------------------------

RemoteSetupSection xwsSettingSection(bool settingEnable, int webServerPortNo, int applicationPortNo,
                                     bool clientSocketEnable);
RemoteSetupResult setXwsSettings(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                 const std::optional<ApiAuth>& apiauth, bool settingEnable, int webServerPortNo,
                                 int applicationPortNo, bool clientSocketEnable);
RemoteSetupResult setXwsSettings(const MFPDevice& device, const ApiInfo& info, bool settingEnable,
                                 int webServerPortNo, int applicationPortNo, bool clientSocketEnable);

// ---- panel auto reset (SystemAutoResetSetting), always left on --------------

RemoteSetupSection autoResetSection(int priorityFunction, int time);
RemoteSetupResult setAutoResetSetting(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                      const std::optional<ApiAuth>& apiauth, int priorityFunction, int time);
RemoteSetupResult setAutoResetSetting(const MFPDevice& device, const ApiInfo& info, int priorityFunction, int time);

// ---- WebDAV server (WebDAVSetting), kept on ----------------------------------

RemoteSetupSection webDavSettingSection(SSLSupport useSsl);
RemoteSetupResult setWebDavSetting(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                   const std::optional<ApiAuth>& apiauth, SSLSupport useSsl);
RemoteSetupResult setWebDavSetting(const MFPDevice& device, const ApiInfo& info, SSLSupport useSsl);

// ---- kiosk mode (specified application mode), switched off ------------------

RemoteSetupSection specifiedAppModeSection();
RemoteSetupResult disableSpecifiedAppMode(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                          const std::optional<ApiAuth>& apiauth);
RemoteSetupResult disableSpecifiedAppMode(const MFPDevice& device, const ApiInfo& info);

}  // namespace zell
