#pragma once
// The device and store operations that the tasks call, as one interface, so
// that task logic runs against in-process fakes in tests.  realTaskServices()
// forwards to the installer's device operations (src/device/ZellWithErrors), the
// bundle upload and the store library.  Failures are raised as the real
// operations raise them: ZellError, the HTTP client's errors, others.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libdzb/Deskra/Bazaro.hpp"
#include "libdzb/Deskra/Register.hpp"
#include "libdzb/Deskra/VerifyEmail.hpp"
#include "libzell/Network/Deskra/API/Setup/BrowserCertificateList.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceInformation.hpp"
#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"
#include "platform/Clock.hpp"
#include "src/device/Types.hpp"

namespace gzell {

class TaskServices {
 public:
  virtual ~TaskServices() = default;

  // Store service (the version text is the installer's own).
  virtual std::optional<dzb::Verification> verifyAdminEmail(dzb::AppStateCell& state, const std::string& email) = 0;
  virtual dzb::MFPRegResult registerMfps(dzb::AppStateCell& state, const zell::MFPDevice& device,
                                         const std::string& serialno, const std::string& adminEmail,
                                         const std::optional<std::string>& storeVersion) = 0;
  virtual dzb::CommandResult releaseMfp(dzb::AppStateCell& state, const std::string& serial,
                                        const std::string& mac) = 0;
  virtual void colonizeRequest(dzb::AppStateCell& state, const std::string& serial, const std::string& email,
                               const std::string& colony) = 0;

  // Reaching and checking the MFP.
  virtual std::optional<zell::MFPDevice> queryMfp(const std::string& address) = 0;
  virtual std::vector<zell::App> checkAppCount(const zell::MFPDevice& device, bool count) = 0;
  virtual void checkExistingSaver(const zell::MFPDevice& device, const zell::ApiInfo& session,
                                  const std::vector<zell::App>& apps) = 0;

  // Sessions.
  virtual zell::ApiInfo loginWithLock(const zell::MFPDevice& device, const std::string& password,
                                      LockKeyCell& lock) = 0;
  virtual bool logoutDevice(const zell::MFPDevice& device, const zell::ApiInfo& session, LockKeyCell& lock) = 0;
  // The answer is not looked at; a transport failure raises.
  virtual void rebootDevice(const zell::MFPDevice& device, const zell::ApiInfo& session) = 0;

  // SSL and XWS settings.
  virtual void checkSsl(const zell::MFPDevice& device, const zell::ApiInfo& session) = 0;
  virtual zell::MFPDevice setupSsl(const zell::MFPDevice& device, const zell::ApiInfo& session) = 0;
  // Nothing when the settings hold no XWS section, else whether XWS is on.
  virtual std::optional<bool> readXwsSettings(const zell::MFPDevice& device, const zell::ApiInfo& session) = 0;
  // The XWS application port.
  virtual int checkXwsSettings(const zell::MFPDevice& device, const zell::ApiInfo& session) = 0;
  virtual void configXWSSettings(std::optional<bool> enabled, const zell::MFPDevice& device,
                                 const zell::ApiInfo& session) = 0;

  // Applications on the MFP.
  virtual void setDebugMode(const zell::MFPDevice& device, const zell::ServiceComm& comm, bool mode) = 0;
  virtual void installXwsApp(const zell::MFPDevice& device, const zell::ServiceComm& comm,
                             const zell::AppPackageInfo& info, const std::string& package) = 0;
  virtual void uploadAppConfig(dzb::AppStateCell& state, const zell::MFPDevice& device,
                               const zell::ServiceComm& comm, const zell::AppPackageInfo& info,
                               const dzb::InstallerAppState& snapshot, const std::string& adminPass,
                               const Bundle& bundle) = 0;
  virtual void uploadDzbKey(const zell::MFPDevice& device, const zell::ServiceComm& comm, const std::string& appid,
                            const std::string& key) = 0;
  virtual void removeXwsApp(const zell::MFPDevice& device, const zell::ServiceComm& comm,
                            const std::string& appid) = 0;
  virtual void createSaverLauncher(const zell::MFPDevice& device, const zell::ApiInfo& session,
                                   const std::string& name, const std::string& pageUrl) = 0;
  virtual void removeLauncher(const zell::MFPDevice& device, const zell::ApiInfo& session, int appType,
                              const std::string& registrationId) = 0;
  virtual void removeStoreLauncher(const zell::MFPDevice& device, const zell::ApiInfo& session,
                                   const std::string& appid) = 0;
  virtual void removeKioskMode(const zell::MFPDevice& device, const zell::ApiInfo& session,
                               const std::string& appid) = 0;
  virtual void setAppButtonText(const zell::MFPDevice& device, const zell::ApiInfo& session,
                                const std::string& text) = 0;
  virtual void deleteAppButtonIcon(const zell::MFPDevice& device, const zell::ApiInfo& session) = 0;

  // Certificates of the MFP's browser; neither raises.
  virtual std::vector<zell::Certificate> listDeviceCertificates(const zell::MFPDevice& device,
                                                                const zell::ApiInfo& session) = 0;
  virtual void deleteDeviceCertificate(const zell::MFPDevice& device, const zell::ApiInfo& session,
                                       const base::Deferred<int>& id) = 0;

  virtual zell::DeviceInformation getDeviceInformation(const zell::MFPDevice& device,
                                                       const zell::ApiInfo& session) = 0;

  // The pauses of the tasks.
  virtual platform::Clock& clock() = 0;
};

// The operations of the installer, talking to the MFP and the store.
class DeviceLibrary;
// dev must outlive the result.
std::shared_ptr<TaskServices> realTaskServices(DeviceLibrary& dev);

}  // namespace gzell
