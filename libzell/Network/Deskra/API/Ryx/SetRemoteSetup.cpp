/*
 * Turns setting values into XML sections, wraps each in a remote-setup request and reads the
 * reboot indication from the answer. A setter given an ApiInfo takes it apart and calls the form
 * with separate fields, which puts it together again and goes on to writeRemoteSetup or, for the
 * SSL mode of the device API, to switchOrbitApiSsl. Both check the login before the request
 * document is built. Nothing is kept between calls: the SSL switch returns an altered copy of the
 * device for the caller to use from then on.
 */
#include "libzell/Network/Deskra/API/Ryx/SetRemoteSetup.hpp"

#include <string>

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"

namespace zell {
namespace {

// A remote-setup switch: "2" on, "1" off.
std::string switchText(bool on) { return on ? "2" : "1"; }

// SSLAndPlain leaves the switch to reach the final return, which also gives the function a result
// for a value outside the enumerators. With no default label, compilers can warn when a new
// enumerator is not handled.
std::string sslSupportCode(SSLSupport s) {
  switch (s) {
    case SSLSupport::SSLNone: return "1";
    case SSLSupport::SSLOnly: return "2";
    case SSLSupport::SSLAndPlain: break;
  }
  return "3";
}

ApiInfo apiInfo(const FunctionVersion& fv, const Login& operator_, const std::optional<ApiAuth>& apiauth) {
  return ApiInfo{fv, operator_, apiauth};
}

// Follows the same steps as writeRemoteSetup, but has to pair a successful answer with the changed
// device, so it does its own sending and error check.
SslSwitchResult switchOrbitApiSsl(const MFPDevice& device, const ApiInfo& info, SSLSupport mode) {
  return requireLockedOperator(info, [&]() -> SslSwitchResult {
    // Both ports go out whichever mode is chosen, 50001 as PortNo and 50003 as SslPortNo; enabling
    // and disabling differ only in UseSsl, "2" or "1".
    const std::string text = renderOrbitApiMessage(orbitApiSettingRequest(50001, 50003, mode, info));
    // Sent with the device as the caller passed it, so the request that changes the connection
    // still travels over the old settings.
    const auto result = readRebootType(sendOrbitApiRequest(orbitApiHeaders(), device, text));
    // On an error the caller gets no device back and should keep using the one it has.
    if (!result) return std::unexpected(result.error());
    MFPDevice changed = device;
    // useSsl is derived from mode so that it agrees with sslAdvanced: SSLNone gives false, SSLOnly
    // gives true. The rest of comm is carried over as it was.
    changed.comm.useSsl = mode != SSLSupport::SSLNone;
    changed.comm.sslAdvanced = mode;
    return std::pair{*result, std::move(changed)};
  });
}

}  // namespace

XmlElement remoteSetupRequest(const ApiInfo& info, const RemoteSetupSection& section) {
  // The section is appended after these two, which keeps the version and operator blocks in front.
  // operGenerator throws for NoLogin, so this function needs a UserLogin or a Lock.
  std::vector<XmlNode> children{functionVersionElement(info.fv), operGenerator(info.operator_)};
  children.insert(children.end(), section.begin(), section.end());
  return orbitApiEnvelope(info, {apiOperationElement("AppReqExtSetRemoteSetup", std::move(children))});
}

RemoteSetupResult writeRemoteSetup(const MFPDevice& device, const ApiInfo& info, const RemoteSetupSection& section) {
  // The guard stops a UserLogin before the lambda runs. NoLogin passes the guard but then raises
  // base::ProgrammingError while the request is built, so only a Lock gets as far as sending.
  return requireLockedOperator(info, [&] {
    const std::string text = renderOrbitApiMessage(remoteSetupRequest(info, section));
    return readRebootType(sendOrbitApiRequest(orbitApiHeaders(), device, text));
  });
}

// ---- device API connection --------------------------------------------------

RemoteSetupSection orbitApiSettingSection(int portNo, int sslPortNo, SSLSupport useSsl) {
  // Besides the ports and SSL mode, the section carries an Authentication block with Enable "1"
  // (off) and empty Name and Password, so each write made from it sends those as well.
  return {xmlElement("OrbitAPISetting", {},
                  {xmlTextElement("PortNo", std::to_string(portNo)), xmlTextElement("SslPortNo", std::to_string(sslPortNo)),
                   xmlTextElement("UseSsl", sslSupportCode(useSsl)),
                   xmlElement("Authentication", {},
                           {xmlTextElement("Enable", switchText(false)), xmlTextElement("Name", ""),
                            xmlTextElement("Password", "")})})};
}

XmlElement orbitApiSettingRequest(int portNo, int sslPortNo, SSLSupport useSsl, const ApiInfo& info) {
  return remoteSetupRequest(info, orbitApiSettingSection(portNo, sslPortNo, useSsl));
}

SslSwitchResult enableOrbitApiSsl(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                  const std::optional<ApiAuth>& apiauth) {
  return switchOrbitApiSsl(device, apiInfo(fv, operator_, apiauth), SSLSupport::SSLOnly);
}
SslSwitchResult enableOrbitApiSsl(const MFPDevice& device, const ApiInfo& info) {
  // The four-argument form does the work; keep changes there so that both forms stay alike.
  return enableOrbitApiSsl(device, info.fv, info.operator_, info.apiauth);
}
SslSwitchResult disableOrbitApiSsl(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                   const std::optional<ApiAuth>& apiauth) {
  return switchOrbitApiSsl(device, apiInfo(fv, operator_, apiauth), SSLSupport::SSLNone);
}
SslSwitchResult disableOrbitApiSsl(const MFPDevice& device, const ApiInfo& info) {
  return disableOrbitApiSsl(device, info.fv, info.operator_, info.apiauth);
}

// ---- XWS platform -----------------------------------------------------------

RemoteSetupSection xwsSettingSection(bool settingEnable, int webServerPortNo, int applicationPortNo,
                                     bool clientSocketEnable) {
  // The element order differs from the parameter order: ClientSocketEnable stands between the two
  // ports. The ports are both plain int parameters, so swapping them at a call compiles without
  // complaint.
  return {xmlElement("XWSSetting", {},
                  {xmlTextElement("SettingEnable", switchText(settingEnable)),
                   xmlTextElement("WebServerPortNo", std::to_string(webServerPortNo)),
                   xmlTextElement("ClientSocketEnable", switchText(clientSocketEnable)),
                   xmlTextElement("ApplicationPortNo", std::to_string(applicationPortNo))})};
}

RemoteSetupResult setXwsSettings(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                 const std::optional<ApiAuth>& apiauth, bool settingEnable, int webServerPortNo,
                                 int applicationPortNo, bool clientSocketEnable) {
  return writeRemoteSetup(device, apiInfo(fv, operator_, apiauth),
                          xwsSettingSection(settingEnable, webServerPortNo, applicationPortNo, clientSocketEnable));
}
RemoteSetupResult setXwsSettings(const MFPDevice& device, const ApiInfo& info, bool settingEnable,
                                 int webServerPortNo, int applicationPortNo, bool clientSocketEnable) {
  // Seven settings and fields are passed by position here; a parameter added to one form has to be
  // added to the other in the same place.
  return setXwsSettings(device, info.fv, info.operator_, info.apiauth, settingEnable, webServerPortNo,
                        applicationPortNo, clientSocketEnable);
}

// ---- panel auto reset --------------------------------------------------------

RemoteSetupSection autoResetSection(int priorityFunction, int time) {
  // Enable is fixed to "2" (on), so this section can change the time but cannot turn the reset
  // off. Both numbers go out as decimal text with no range check: a time of 60 is sent as "60".
  return {xmlElement("SystemAutoResetSetting", {},
                  {xmlTextElement("PriorityFunction", std::to_string(priorityFunction)),
                   xmlElement("AutoReset", {},
                           {xmlTextElement("Enable", switchText(true)), xmlTextElement("Time", std::to_string(time))})})};
}

RemoteSetupResult setAutoResetSetting(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                      const std::optional<ApiAuth>& apiauth, int priorityFunction, int time) {
  return writeRemoteSetup(device, apiInfo(fv, operator_, apiauth), autoResetSection(priorityFunction, time));
}
RemoteSetupResult setAutoResetSetting(const MFPDevice& device, const ApiInfo& info, int priorityFunction, int time) {
  return setAutoResetSetting(device, info.fv, info.operator_, info.apiauth, priorityFunction, time);
}

// ---- WebDAV server -----------------------------------------------------------

RemoteSetupSection webDavSettingSection(SSLSupport useSsl) {
  // UseSslSettingType shares its codes with UseSsl of the device API, so SSLAndPlain is sent as
  // "3". Initialize is sent as "1" (off), so the write does not ask for the initial password to be
  // set up anew.
  return {xmlElement("WebDAVSetting", {},
                  {xmlTextElement("Enable", switchText(true)), xmlTextElement("UseSslSettingType", sslSupportCode(useSsl)),
                   xmlElement("InitialPasswordSetting", {}, {xmlTextElement("Initialize", switchText(false))})})};
}

RemoteSetupResult setWebDavSetting(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                   const std::optional<ApiAuth>& apiauth, SSLSupport useSsl) {
  return writeRemoteSetup(device, apiInfo(fv, operator_, apiauth), webDavSettingSection(useSsl));
}
RemoteSetupResult setWebDavSetting(const MFPDevice& device, const ApiInfo& info, SSLSupport useSsl) {
  return setWebDavSetting(device, info.fv, info.operator_, info.apiauth, useSsl);
}

// ---- kiosk mode ----------------------------------------------------------------

RemoteSetupSection specifiedAppModeSection() {
  // Uses the same element name as orbitApiSettingSection, but holds only the application mode: no
  // ports, SSL mode or authentication are sent with it.
  return {xmlElement("OrbitAPISetting", {},
                  {xmlElement("SpecifiedApplicationMode", {}, {xmlTextElement("Enable", switchText(false))})})};
}

RemoteSetupResult disableSpecifiedAppMode(const MFPDevice& device, const FunctionVersion& fv, const Login& operator_,
                                          const std::optional<ApiAuth>& apiauth) {
  // The section is constant, so there is no counterpart here that switches the mode on; that would
  // need switchText(true) in the section.
  return writeRemoteSetup(device, apiInfo(fv, operator_, apiauth), specifiedAppModeSection());
}
RemoteSetupResult disableSpecifiedAppMode(const MFPDevice& device, const ApiInfo& info) {
  return disableSpecifiedAppMode(device, info.fv, info.operator_, info.apiauth);
}

}  // namespace zell
