/*
 * Stands in for a device by turning calls into text lines and handing the answers to replaceable
 * function members. A test sets the handlers it cares about, runs the code under test, then
 * compares calls and, where the login matters, sessions. Most overrides go through three private
 * helpers: note for typed answers, panel and xws for text answers whose handler is given the
 * recorded line. The helpers differ in whether the handler runs before or after the line is
 * recorded.
 */
#pragma once
// An in-process device library for tests of the device operations and of the
// steps that call them.  Every call is recorded as one line ("getRyxSettings",
// "getApplicationDetails 3 qtdsaver", ...; the clock's pauses as "sleep 2s"),
// and answered by its on... handler, whose default is a plain success.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "src/device/DeviceLibrary.hpp"
#include "src/device/ZellWithErrors.hpp"
#include "support/FakeClock.hpp"

namespace testsupport {

// The alternative of the ZellError a call raises; nothing when it returns.
template <typename F>
std::optional<gzell::ZellErrorKind> raisedKind(F&& f) {
  // The return value of f is dropped, and an exception other than ZellError passes through to the
  // test, where it shows up as a failure instead of being taken for "nothing raised".
  try {
    f();
  } catch (const gzell::ZellError& e) {
    return e.kind();
  }
  return std::nullopt;
}

class FakeDevice : public gzell::DeviceLibrary {
 public:
  template <typename T>
  using R = gzell::DeviceResult<T>;
  using MFPDevice = zell::MFPDevice;
  using ApiInfo = zell::ApiInfo;

  FakeDevice() {
    // Pauses land in the same list as the calls, so a test can check where a wait falls between
    // two requests. The cast drops fractions: 2500 ms is recorded as "sleep 2s" and 500 ms as
    // "sleep 0s". The handler captures this object's address, so it writes to this object's list.
    fakeClock.onSleep = [this](std::chrono::microseconds d) {
      calls.push_back("sleep " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + "s");
    };
  }

  std::vector<std::string> calls;
  FakeClock fakeClock;
  // The sessions the requests carried, in order.
  std::vector<ApiInfo> sessions;

  // By default no device answers at the address; a test that needs one must return it from here.
  std::function<std::optional<MFPDevice>(const std::string&)> onQueryDeviceDescription = [](const std::string&) {
    return std::optional<MFPDevice>{};
  };
  std::function<R<std::string>(const ApiInfo&)> onApiLogin = [](const ApiInfo&) { return R<std::string>{"key-1"}; };
  std::function<R<std::string>(const ApiInfo&)> onApiLogout = [](const ApiInfo&) {
    return R<std::string>{"logout successful"};
  };
  std::function<std::vector<zell::App>()> onGetApplicationList = [] { return std::vector<zell::App>{}; };
  // The default is a successful answer that holds no details, which is different from a failed
  // request.
  std::function<R<std::optional<zell::AppInfo>>(int, const std::string&)> onGetApplicationDetails =
      [](int, const std::string&) { return R<std::optional<zell::AppInfo>>{std::nullopt}; };
  std::function<R<zell::RyxSettings>()> onGetRyxSettings = [] { return R<zell::RyxSettings>{zell::RyxSettings{}}; };
  // Shared by the XWS, WebDAV, auto reset and specified application mode settings. It gets no
  // arguments, so a test that wants one of these to fail has to tell them apart by other means,
  // such as counting.
  std::function<R<zell::RebootType>()> onWrite = [] { return R<zell::RebootType>{zell::RebootType::RebootNotRequired}; };
  // Unlike the other writes, this one asks for a reboot by default. It returns a changed copy of
  // the device with SSL on and SSLOnly set; the caller's device is untouched, so later steps see
  // SSL only if they use the returned one.
  std::function<zell::SslSwitchResult(const MFPDevice&)> onEnableOrbitApiSsl = [](const MFPDevice& d) {
    MFPDevice after = d;
    after.comm.useSsl = true;
    after.comm.sslAdvanced = zell::SSLSupport::SSLOnly;
    return zell::SslSwitchResult{std::pair{zell::RebootType::RebootRequired, after}};
  };
  std::function<R<zell::RebootType>(const zell::CertificateDetail&)> onCreateDeviceCertificate =
      [](const zell::CertificateDetail&) { return R<zell::RebootType>{zell::RebootType::RebootNotRequired}; };
  std::function<R<std::vector<zell::Certificate>>(int)> onGetBrowserCertificateList = [](int) {
    return R<std::vector<zell::Certificate>>{std::vector<zell::Certificate>{}};
  };
  // Receives the complete line with its arguments, for example "removeApplication 3", so one
  // handler can fail a single call and let the others succeed.
  std::function<R<std::string>(const std::string&)> onPanelCall = [](const std::string&) { return R<std::string>{"ok"}; };
  // Answers 7 for any id, so a test that registers several applications and needs different
  // numbers must replace it.
  std::function<R<int>(const std::string& id)> onRegisterApplication = [](const std::string&) { return R<int>{7}; };
  std::function<R<zell::Apps>()> onGetAppList = [] { return R<zell::Apps>{zell::Apps{}}; };
  // Like onPanelCall, it is given the whole line, such as "uninstallApp" followed by the
  // application id.
  std::function<R<std::string>(const std::string&)> onXwsCall = [](const std::string&) { return R<std::string>{"ok"}; };
  std::function<R<std::string>()> onDavAllowedMethods = [] { return R<std::string>{"OPTIONS, GET, PUT"}; };
  std::function<zell::DavReply()> onDavConnectionTest = [] { return zell::DavReply{204, ""}; };

  platform::Clock& clock() override { return fakeClock; }

  std::optional<MFPDevice> queryDeviceDescription(const std::string& address) override {
    calls.push_back("queryDeviceDescription " + address);
    return onQueryDeviceDescription(address);
  }
  // The handler is an argument of note, so it runs before the line is recorded. If it throws, the
  // call leaves no trace in calls or sessions; the same holds for the other overrides built on
  // note.
  R<std::string> apiLogin(const MFPDevice&, const ApiInfo& a) override { return note("apiLogin", a, onApiLogin(a)); }
  R<std::string> apiLogout(const MFPDevice&, const ApiInfo& a) override {
    return note("apiLogout", a, onApiLogout(a));
  }
  std::vector<zell::App> getApplicationList(const MFPDevice&, const ApiInfo& a) override {
    return note("getApplicationList", a, onGetApplicationList());
  }
  R<std::optional<zell::AppInfo>> getApplicationDetails(const MFPDevice&, const ApiInfo& a, int appNo,
                                                        const std::string& id) override {
    return note("getApplicationDetails " + std::to_string(appNo) + " " + id, a, onGetApplicationDetails(appNo, id));
  }
  R<std::string> removeApplication(const MFPDevice&, const ApiInfo& a, int appNo) override {
    return panel("removeApplication " + std::to_string(appNo), a);
  }
  R<std::string> rebootDevice(const MFPDevice&, const ApiInfo& a) override { return panel("rebootDevice", a); }

  R<zell::RyxSettings> getRyxSettings(const MFPDevice&, const ApiInfo& a) override {
    return note("getRyxSettings", a, onGetRyxSettings());
  }
  R<zell::RebootType> setXwsSettings(const MFPDevice&, const ApiInfo& a, bool enable, int webServerPort,
                                     int applicationPort, bool clientSockets) override {
    // Flags are written as 1 or 0, so enabling with ports 80 and 8080 and no client sockets gives
    // "setXwsSettings 1 80 8080 0".
    return note("setXwsSettings " + std::to_string(enable) + " " + std::to_string(webServerPort) + " " +
                    std::to_string(applicationPort) + " " + std::to_string(clientSockets),
                a, onWrite());
  }
  zell::SslSwitchResult enableOrbitApiSsl(const MFPDevice& d, const ApiInfo& a) override {
    return note("enableOrbitApiSsl", a, onEnableOrbitApiSsl(d));
  }
  R<zell::RebootType> setWebDavSetting(const MFPDevice&, const ApiInfo& a, zell::SSLSupport mode) override {
    return note("setWebDavSetting " + zell::showSSLSupport(mode), a, onWrite());
  }
  R<zell::RebootType> setAutoResetSetting(const MFPDevice&, const ApiInfo& a, int priorityFunction,
                                          int time) override {
    return note("setAutoResetSetting " + std::to_string(priorityFunction) + " " + std::to_string(time), a,
                onWrite());
  }
  R<zell::RebootType> disableSpecifiedAppMode(const MFPDevice&, const ApiInfo& a) override {
    return note("disableSpecifiedAppMode", a, onWrite());
  }
  R<zell::RebootType> createDeviceCertificate(const MFPDevice&, const ApiInfo& a, const zell::CertificateDetail& s,
                                              std::chrono::system_clock::time_point) override {
    // The line leaves out the certificate details and the time; a test sees the details through
    // its handler, and the time not at all.
    return note("createDeviceCertificate", a, onCreateDeviceCertificate(s));
  }
  R<std::vector<zell::Certificate>> getBrowserCertificateList(const MFPDevice&, const ApiInfo& a, int type) override {
    return note("getBrowserCertificateList " + std::to_string(type), a, onGetBrowserCertificateList(type));
  }
  R<std::string> deleteBrowserCertificate(const MFPDevice&, const ApiInfo& a, const base::Deferred<int>& id) override {
    return panel("deleteBrowserCertificate " + std::to_string(id.get()), a);
  }
  R<std::string> setBrowserCertificate(const MFPDevice&, const ApiInfo& a, int type, const std::string& c) override {
    return panel("setBrowserCertificate " + std::to_string(type) + " " + c, a);
  }
  R<int> registerApplication(const MFPDevice&, const ApiInfo& a, const zell::FunctionVersion& fv,
                             const std::string& name, const std::string& id, const std::string& node,
                             const std::optional<std::string>&) override {
    // The three version parts are joined with dots, as in "registerApplication 1.2.3 name id
    // node". The optional last argument is not recorded.
    return note("registerApplication " + std::to_string(fv.apptype.get()) + "." + std::to_string(fv.major.get()) +
                    "." + std::to_string(fv.minor.get()) + " " + name + " " + id + " " + node,
                a, onRegisterApplication(id));
  }
  R<std::string> setScreensaverDetails(const MFPDevice&, const ApiInfo& a, int appNo, const std::string& url) override {
    return panel("setScreensaverDetails " + std::to_string(appNo) + " " + url, a);
  }
  R<std::string> setBrowserLauncherDetails(const MFPDevice&, const ApiInfo& a, int appNo, const std::string& url,
                                           bool toolbar, bool statusbar) override {
    // The two flags stand together without a space: toolbar on and status bar off ends the line
    // with "10".
    return panel("setBrowserLauncherDetails " + std::to_string(appNo) + " " + url + " " + std::to_string(toolbar) +
                     std::to_string(statusbar),
                 a);
  }
  R<std::string> enableScreensaver(const MFPDevice&, const ApiInfo& a) override {
    return panel("enableScreensaver", a);
  }
  R<std::string> setAppButtonName(const MFPDevice&, const ApiInfo& a, const std::string& label) override {
    return panel("setAppButtonName " + label, a);
  }
  R<std::string> deleteAppIcon(const MFPDevice&, const ApiInfo& a) override { return panel("deleteAppIcon", a); }
  R<std::string> setAppIcon(const MFPDevice&, const std::string& icon, const ApiInfo& a, int appNo,
                            const std::string& appId) override {
    return panel("setAppIcon " + icon + " " + std::to_string(appNo) + " " + appId, a);
  }

  R<zell::Apps> getAppList(const MFPDevice&, const zell::ServiceComm&) override {
    calls.push_back("getAppList");
    return onGetAppList();
  }
  R<std::string> installApp(const MFPDevice&, const zell::ServiceComm&, std::string_view,
                            const zell::AppPackageInfo& d) override {
    // The package content is left out of the line, which names just the application id;
    // restoreBackupData leaves out its data in the same way.
    return xws("installApp " + d.appid);
  }
  R<std::string> uninstallApp(const MFPDevice&, const zell::ServiceComm&, std::string_view appid) override {
    return xws("uninstallApp " + std::string(appid));
  }
  R<std::string> restoreBackupData(const MFPDevice&, const zell::ServiceComm&, std::string_view appid,
                                   std::string_view) override {
    return xws("restoreBackupData " + std::string(appid));
  }
  R<std::string> davAllowedMethods(std::string_view host) override {
    calls.push_back("davAllowedMethods " + std::string(host));
    return onDavAllowedMethods();
  }
  zell::DavReply davConnectionTest(const MFPDevice&, const zell::ServiceComm&) override {
    calls.push_back("davConnectionTest");
    return onDavConnectionTest();
  }

 private:
  // Takes the answer ready-made and passes it on by value, so one helper serves every result type.
  // It adds one entry to each list.
  template <typename T>
  T note(std::string call, const ApiInfo& a, T result) {
    calls.push_back(std::move(call));
    sessions.push_back(a);
    return result;
  }
  R<std::string> panel(std::string call, const ApiInfo& a) {
    // Has to come before the next line, which moves the text out of call. As in note, a throwing
    // handler leaves nothing recorded.
    auto result = onPanelCall(call);
    return note(std::move(call), a, std::move(result));
  }
  R<std::string> xws(std::string call) {
    // Records a copy first, since the handler still needs the text. A call whose handler throws
    // therefore does appear in the list, unlike one made through panel.
    calls.push_back(call);
    return onXwsCall(call);
  }
};

}  // namespace testsupport
