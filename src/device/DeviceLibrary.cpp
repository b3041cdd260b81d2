/*
 * Connects the installer's device interface to the real libzell calls. Library holds no device,
 * session or login: each call gets what it needs as arguments and hands back libzell's result
 * unchanged, so the order of calls is the caller's matter. The one thing it keeps is a reference
 * to a clock, which it lends out through clock() and does not pass to libzell. libraryDevice()
 * gives one object for the whole process, on the system clock; makeLibraryDevice() gives a
 * separate one that the caller owns, on a clock of the caller's choice.
 */
#include "src/device/DeviceLibrary.hpp"

#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"
#include "libzell/Network/Deskra/API/Setup/AppButton.hpp"
#include "libzell/Network/Deskra/API/Setup/CertificateSetup.hpp"
#include "libzell/Network/Deskra/API/Setup/DeleteApplication.hpp"
#include "libzell/Network/Deskra/API/Setup/DeleteBrowserCertificate.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceSettings.hpp"
#include "libzell/Network/Deskra/API/Setup/Icon.hpp"
#include "libzell/Network/Deskra/API/Setup/Login.hpp"
#include "libzell/Network/Deskra/API/Setup/Reboot.hpp"
#include "libzell/Network/Deskra/API/Setup/Registration.hpp"
#include "libzell/Network/Deskra/API/Setup/SetBrowserCertificate.hpp"
#include "libzell/Network/Deskra/Capabilities.hpp"
#include "libzell/Network/Deskra/WebAPI/RemoveApp.hpp"
#include "libzell/Network/Deskra/WebAPI/RestoreBackupData.hpp"
#include "libzell/Network/Deskra/XWS/Davhelper.hpp"

namespace gzell {
namespace {

using namespace zell;

// Every call forwards to the libzell function of the same name.
class Library final : public DeviceLibrary {
 public:
  // Keeps a reference and no copy, so the clock must outlive this object.
  explicit Library(platform::Clock& clock) : clock_(clock) {}
  platform::Clock& clock() override { return clock_; }

  // An empty optional is the one sign of a missing description in the result; it carries no
  // ErrorPair that would say why.
  std::optional<MFPDevice> queryDeviceDescription(const std::string& address) override {
    // The zell:: is needed here and in the calls below: inside the class the bare name finds the
    // member first, so the method would call itself without end.
    return zell::queryDeviceDescription(address);
  }
  DeviceResult<std::string> apiLogin(const MFPDevice& d, const ApiInfo& a) override { return zell::apiLogin(d, a); }
  DeviceResult<std::string> apiLogout(const MFPDevice& d, const ApiInfo& a) override { return zell::apiLogout(d, a); }
  // Nothing is caught here, nor in the other calls: what libzell throws passes through to the
  // caller, besides the failures that come back as an ErrorPair.
  std::vector<App> getApplicationList(const MFPDevice& d, const ApiInfo& a) override {
    return zell::getApplicationList(d, a);
  }
  DeviceResult<std::optional<AppInfo>> getApplicationDetails(const MFPDevice& d, const ApiInfo& a, int appNo,
                                                             const std::string& id) override {
    return zell::getApplicationDetails(d, a, appNo, id);
  }
  DeviceResult<std::string> removeApplication(const MFPDevice& d, const ApiInfo& a, int appNo) override {
    return zell::removeApplication(d, a, appNo);
  }
  DeviceResult<std::string> rebootDevice(const MFPDevice& d, const ApiInfo& a) override {
    return zell::rebootDevice(d, a);
  }

  DeviceResult<RyxSettings> getRyxSettings(const MFPDevice& d, const ApiInfo& a) override {
    return zell::getRyxSettings(d, a);
  }
  // Both ports are plain ints, web server first and application second, so the compiler would
  // accept them swapped; keep this order the same here, in the interface and in the libzell call.
  DeviceResult<RebootType> setXwsSettings(const MFPDevice& d, const ApiInfo& a, bool enable, int webServerPort,
                                          int applicationPort, bool clientSockets) override {
    return zell::setXwsSettings(d, a, enable, webServerPort, applicationPort, clientSockets);
  }
  SslSwitchResult enableOrbitApiSsl(const MFPDevice& d, const ApiInfo& a) override {
    return zell::enableOrbitApiSsl(d, a);
  }
  DeviceResult<RebootType> setWebDavSetting(const MFPDevice& d, const ApiInfo& a, SSLSupport mode) override {
    return zell::setWebDavSetting(d, a, mode);
  }
  DeviceResult<RebootType> setAutoResetSetting(const MFPDevice& d, const ApiInfo& a, int priorityFunction,
                                               int time) override {
    return zell::setAutoResetSetting(d, a, priorityFunction, time);
  }
  DeviceResult<RebootType> disableSpecifiedAppMode(const MFPDevice& d, const ApiInfo& a) override {
    return zell::disableSpecifiedAppMode(d, a);
  }

  // The time comes from the caller and not from clock_; a caller that wants both to agree passes a
  // time taken from clock().
  DeviceResult<RebootType> createDeviceCertificate(const MFPDevice& d, const ApiInfo& a,
                                                   const CertificateDetail& subject,
                                                   std::chrono::system_clock::time_point now) override {
    return zell::createDeviceCertificate(d, a, subject, now);
  }
  DeviceResult<std::vector<Certificate>> getBrowserCertificateList(const MFPDevice& d, const ApiInfo& a,
                                                                   int type) override {
    return zell::getBrowserCertificateList(d, a, type);
  }
  // The deferred id is handed on as it is; nothing in this method asks for its value.
  DeviceResult<std::string> deleteBrowserCertificate(const MFPDevice& d, const ApiInfo& a,
                                                     const base::Deferred<int>& id) override {
    return zell::deleteBrowserCertificate(d, a, id);
  }
  DeviceResult<std::string> setBrowserCertificate(const MFPDevice& d, const ApiInfo& a, int type,
                                                  const std::string& certificate) override {
    return zell::setBrowserCertificate(d, a, type, certificate);
  }

  DeviceResult<int> registerApplication(const MFPDevice& d, const ApiInfo& a, const FunctionVersion& fv,
                                        const std::string& name, const std::string& id, const std::string& node,
                                        const std::optional<std::string>& key) override {
    return zell::registerApplication(d, a, fv, name, id, node, key);
  }
  DeviceResult<std::string> setScreensaverDetails(const MFPDevice& d, const ApiInfo& a, int appNo,
                                                  const std::string& url) override {
    return zell::setScreensaverDetails(d, a, appNo, url);
  }
  // The two flags at the end are both bool, toolbar before statusbar, and would compile just as
  // well the other way round.
  DeviceResult<std::string> setBrowserLauncherDetails(const MFPDevice& d, const ApiInfo& a, int appNo,
                                                      const std::string& url, bool toolbar,
                                                      bool statusbar) override {
    return zell::setBrowserLauncherDetails(d, a, appNo, url, toolbar, statusbar);
  }
  DeviceResult<std::string> enableScreensaver(const MFPDevice& d, const ApiInfo& a) override {
    return zell::enableScreensaver(d, a);
  }
  DeviceResult<std::string> setAppButtonName(const MFPDevice& d, const ApiInfo& a, const std::string& label) override {
    return zell::setAppButtonName(d, a, label);
  }
  DeviceResult<std::string> deleteAppIcon(const MFPDevice& d, const ApiInfo& a) override {
    return zell::deleteAppIcon(d, a);
  }
  // The icon path stands before the ApiInfo here, unlike in the other calls, where the ApiInfo
  // follows the device directly.
  DeviceResult<std::string> setAppIcon(const MFPDevice& d, const std::string& iconPath, const ApiInfo& a, int appNo,
                                       const std::string& appId) override {
    return zell::setAppIcon(d, iconPath, a, appNo, appId);
  }

  DeviceResult<Apps> getAppList(const MFPDevice& d, const ServiceComm& account) override {
    return zell::getAppList(d, account);
  }
  // The package is a view and is not copied here, so the caller's buffer must stay alive and
  // unchanged until the call returns. The same holds for the views in the calls below.
  DeviceResult<std::string> installApp(const MFPDevice& d, const ServiceComm& account, std::string_view package,
                                       const AppPackageInfo& description) override {
    return zell::installApp(d, account, package, description);
  }
  DeviceResult<std::string> uninstallApp(const MFPDevice& d, const ServiceComm& account,
                                         std::string_view appid) override {
    return zell::uninstallApp(d, account, appid);
  }
  // Application id and archive are both string views, so their order is not checked by the
  // compiler: the id comes first.
  DeviceResult<std::string> restoreBackupData(const MFPDevice& d, const ServiceComm& account, std::string_view appid,
                                              std::string_view archive) override {
    return zell::restoreBackupData(d, account, appid, archive);
  }

  DeviceResult<std::string> davAllowedMethods(std::string_view host) override {
    return zell::davAllowedMethods(host);
  }
  DavReply davConnectionTest(const MFPDevice& d, const ServiceComm& account) override {
    return zell::davConnectionTest(d, account);
  }

 private:
  // Not owned: the system clock for libraryDevice(), the caller's clock for makeLibraryDevice().
  platform::Clock& clock_;
};

}  // namespace

// The first call makes the object. The language has a local static initialized just once even when
// several threads arrive together, so no lock is needed here, and later calls get the same object.
DeviceLibrary& libraryDevice() {
  // Never destroyed: a command thread may use it until the process ends.
  static Library& library = *new Library(platform::systemClock());
  return library;
}

// The caller owns the result and destroys it through the DeviceLibrary pointer; the clock must
// live at least as long.
std::unique_ptr<DeviceLibrary> makeLibraryDevice(platform::Clock& clock) { return std::make_unique<Library>(clock); }

}  // namespace gzell
