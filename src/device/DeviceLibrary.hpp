/*
 * Puts an abstract class between the code that works with a device and libzell's functions, so
 * that the object behind it can be exchanged without a change to its callers. The calls and the
 * clock sit in the same object, so whoever replaces one chooses the other with it. The parameter
 * and result types stay libzell's own, and a fake has to build real ErrorPair or RebootType
 * values. The interface itself stores nothing between calls: device and login data are passed in
 * again each time. A new call must be declared here and implemented in each concrete class, since
 * the calls are pure virtual.
 */
#pragma once
// The device library as the installer's device operations reach it: one
// small interface over the calls of libzell they make, and the clock their
// pauses and time stamps come from.  The program uses libraryDevice(); tests
// of the operations and of the task engine hand in an in-process fake.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libzell/Network/Deskra/API/Ryx/SetRemoteSetup.hpp"
#include "libzell/Network/Deskra/API/Ryx/SettingsRecords.hpp"
#include "libzell/Network/Deskra/API/Ryx/Types.hpp"
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"
#include "libzell/Network/Deskra/API/Setup/BrowserCertificateList.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/WebAPI/AppList.hpp"
#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"
#include "platform/Clock.hpp"

namespace gzell {

// Holds either the call's value or libzell's ErrorPair. The caller must test which one before
// reading it: * on a failed result is undefined behaviour, and value() throws.
template <typename T>
using DeviceResult = std::expected<T, zell::ErrorPair>;

// Each call has the meaning, the results and the raised failures of the
// libzell function of the same name.
class DeviceLibrary {
 public:
  // Virtual because makeLibraryDevice() hands out a unique_ptr to this base; without it, deleting
  // the object through that pointer would be undefined behaviour.
  virtual ~DeviceLibrary() = default;

  // Code that waits or takes the time should go through this clock and not through std::chrono
  // directly, or a clock put in by a test would have no effect on it.
  virtual platform::Clock& clock() = 0;

  // Device description (capability probe).
  virtual std::optional<zell::MFPDevice> queryDeviceDescription(const std::string& address) = 0;

  // Session and application administration.
  virtual DeviceResult<std::string> apiLogin(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;
  // A failed logout is reported like a failed login, as an ErrorPair; the caller decides whether
  // it matters to the work already done.
  virtual DeviceResult<std::string> apiLogout(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;
  // Returns a plain vector with no ErrorPair, so the result itself has no separate place for a
  // failure; see that exceptions are handled around it.
  virtual std::vector<zell::App> getApplicationList(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;
  // Three outcomes: an ErrorPair when the call failed, an empty optional when it succeeded without
  // details, and the AppInfo otherwise. Test the outer result first, then the optional.
  virtual DeviceResult<std::optional<zell::AppInfo>> getApplicationDetails(const zell::MFPDevice& device,
                                                                         const zell::ApiInfo& api, int appNo,
                                                                         const std::string& registrationId) = 0;
  // The application is picked by its number alone; unlike getApplicationDetails() no registration
  // id goes along to compare it with.
  virtual DeviceResult<std::string> removeApplication(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                      int appNo) = 0;
  virtual DeviceResult<std::string> rebootDevice(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;

  // Remote setup.
  virtual DeviceResult<zell::RyxSettings> getRyxSettings(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;
  // A success carries a RebootType and not a text, here and in the other settings calls that
  // return one, so the caller has to look at the value as well as at the error side.
  virtual DeviceResult<zell::RebootType> setXwsSettings(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                        bool settingEnable, int webServerPortNo,
                                                        int applicationPortNo, bool clientSocketEnable) = 0;
  // Has a result type of its own in place of a DeviceResult, so the usual test for an ErrorPair
  // does not apply to it.
  virtual zell::SslSwitchResult enableOrbitApiSsl(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;
  virtual DeviceResult<zell::RebootType> setWebDavSetting(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                          zell::SSLSupport mode) = 0;
  // Two plain ints in a row, priorityFunction before time; a swapped pair would still compile.
  virtual DeviceResult<zell::RebootType> setAutoResetSetting(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                             int priorityFunction, int time) = 0;
  // The kiosk mode (specified application mode) switched off.
  virtual DeviceResult<zell::RebootType> disableSpecifiedAppMode(const zell::MFPDevice& device,
                                                                 const zell::ApiInfo& api) = 0;

  // Certificates.  The device certificate is created with the given subject.
  virtual DeviceResult<zell::RebootType> createDeviceCertificate(const zell::MFPDevice& device,
                                                                 const zell::ApiInfo& api,
                                                                 const zell::CertificateDetail& subject,
                                                                 std::chrono::system_clock::time_point now) = 0;
  // An empty vector is a success that lists no certificates, which is not the same as an
  // ErrorPair.
  virtual DeviceResult<std::vector<zell::Certificate>> getBrowserCertificateList(const zell::MFPDevice& device,
                                                                               const zell::ApiInfo& api,
                                                                               int certificateType) = 0;
  // The id is a base::Deferred<int> and not an int, so an implementation receives the deferred
  // value itself and decides if and when to ask for it.
  virtual DeviceResult<std::string> deleteBrowserCertificate(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                             const base::Deferred<int>& certificateId) = 0;
  // The certificate file's bytes, read by the caller.
  virtual DeviceResult<std::string> setBrowserCertificate(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                          int certificateType, const std::string& certificate) = 0;

  // Registrations, panel and device settings.
  virtual DeviceResult<int> registerApplication(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                const zell::FunctionVersion& applicationFv, const std::string& name,
                                                const std::string& id, const std::string& node,
                                                const std::optional<std::string>& key) = 0;
  // The application number comes before the address, as in setBrowserLauncherDetails(); this call
  // has no flags for the bars.
  virtual DeviceResult<std::string> setScreensaverDetails(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                          int applicationNumber, const std::string& url) = 0;
  virtual DeviceResult<std::string> setBrowserLauncherDetails(const zell::MFPDevice& device,
                                                              const zell::ApiInfo& api, int applicationNumber,
                                                              const std::string& url, bool showToolbar,
                                                              bool showStatusbar) = 0;
  // Takes no application number or address; those belong to setScreensaverDetails(), which is a
  // separate call.
  virtual DeviceResult<std::string> enableScreensaver(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;
  virtual DeviceResult<std::string> setAppButtonName(const zell::MFPDevice& device, const zell::ApiInfo& api,
                                                     const std::string& label) = 0;
  // Names no application, unlike setAppIcon(), which takes both a number and an id.
  virtual DeviceResult<std::string> deleteAppIcon(const zell::MFPDevice& device, const zell::ApiInfo& api) = 0;
  // Takes the path of the icon file, whereas setBrowserCertificate() takes the file's bytes, so
  // here the caller has not read the file.
  virtual DeviceResult<std::string> setAppIcon(const zell::MFPDevice& device, const std::string& iconPath,
                                               const zell::ApiInfo& api, int applicationNumber,
                                               const std::string& applicationId) = 0;

  // XWS web service.
  virtual DeviceResult<zell::Apps> getAppList(const zell::MFPDevice& device, const zell::ServiceComm& account) = 0;
  // From here on the web service calls take a ServiceComm account in place of the ApiInfo used
  // above; the two are different types and cannot be mixed up.
  virtual DeviceResult<std::string> installApp(const zell::MFPDevice& device, const zell::ServiceComm& account,
                                               std::string_view package,
                                               const zell::AppPackageInfo& description) = 0;
  // Picks the application by its text id, not by the number that removeApplication() takes.
  virtual DeviceResult<std::string> uninstallApp(const zell::MFPDevice& device, const zell::ServiceComm& account,
                                                 std::string_view appid) = 0;
  virtual DeviceResult<std::string> restoreBackupData(const zell::MFPDevice& device,
                                                      const zell::ServiceComm& account, std::string_view appid,
                                                      std::string_view archive) = 0;

  // WebDAV storage.
  virtual DeviceResult<std::string> davAllowedMethods(std::string_view host) = 0;
  // Gives back a DavReply and no DeviceResult, so the caller judges the outcome from the reply;
  // davAllowedMethods() above does report an ErrorPair and needs just a host, without an account.
  virtual zell::DavReply davConnectionTest(const zell::MFPDevice& device, const zell::ServiceComm& account) = 0;
};

// The real device library and the system clock (one object for the program).
DeviceLibrary& libraryDevice();
// The real device library with another clock (tests against simulators).
std::unique_ptr<DeviceLibrary> makeLibraryDevice(platform::Clock& clock);

}  // namespace gzell
