// The task engine's operations as the installer runs them: the device
// operations over the real device library, the store library's calls.

#include "libdzb/Deskra/Bazaro.hpp"
#include "libdzb/Deskra/Register.hpp"
#include "libdzb/Deskra/VerifyEmail.hpp"
#include "libzell/Network/Deskra/WebAPI/DebugMode.hpp"
#include "src/device/DeviceLibrary.hpp"
#include "src/device/ZellWithErrors.hpp"
#include "src/device/ZellWithErrorsConfig.hpp"
#include "src/tasks/CommandRunner.hpp"
#include "src/tasks/TaskServices.hpp"

namespace gzell {
namespace {

// Forwards each operation to a free function or library call and keeps no state besides the device
// reference. The gzell:: prefixes are needed: inside the class an unqualified queryMfp would find
// the member of that name first, hiding the namespace function. Exceptions pass through untouched,
// so callers decide which failures end a run.
class RealTaskServices : public TaskServices {
 public:
  explicit RealTaskServices(DeviceLibrary& dev) : dev_(dev) {}

  // The store calls take versionText from here, so tasks never supply the installer's version
  // themselves.
  std::optional<dzb::Verification> verifyAdminEmail(dzb::AppStateCell& state, const std::string& email) override {
    return dzb::verifyAdminEmail(state, email, versionText);
  }
  // Two versions travel here: versionText is the installer's, storeVersion that of the store
  // application in the bundle. linkDeviceToAccount leaves the latter empty when no bundle is
  // loaded.
  dzb::MFPRegResult registerMfps(dzb::AppStateCell& state, const zell::MFPDevice& device, const std::string& serialno,
                                 const std::string& adminEmail,
                                 const std::optional<std::string>& storeVersion) override {
    return dzb::registerMfps(state, device, serialno, adminEmail, versionText, storeVersion);
  }
  // The library wants the version ahead of serial and mac. If all three are plain strings there, a
  // swapped pair still compiles, so check the order when changing this call.
  dzb::CommandResult releaseMfp(dzb::AppStateCell& state, const std::string& serial, const std::string& mac) override {
    return dzb::releaseMfp(state, versionText, serial, mac);
  }
  // Unlike in releaseMfp, the version goes last. colony is the content of the colony file, not its
  // path.
  void colonizeRequest(dzb::AppStateCell& state, const std::string& serial, const std::string& email,
                       const std::string& colony) override {
    dzb::colonizeRequest(state, serial, email, colony, versionText);
  }
  std::optional<zell::MFPDevice> queryMfp(const std::string& address) override {
    return gzell::queryMfp(dev_, address);
  }
  std::vector<zell::App> checkAppCount(const zell::MFPDevice& device, bool count) override {
    return gzell::checkAppCount(dev_, device, count);
  }
  void checkExistingSaver(const zell::MFPDevice& device, const zell::ApiInfo& session,
                          const std::vector<zell::App>& apps) override {
    gzell::checkExistingSaver(dev_, device, session, apps);
  }
  // The lock cell is passed by reference because it outlives the call: rebootStep later reads it
  // to decide whether a new login is needed.
  zell::ApiInfo loginWithLock(const zell::MFPDevice& device, const std::string& password, LockKeyCell& lock) override {
    return gzell::loginWithLock(dev_, device, password, lock);
  }
  bool logoutDevice(const zell::MFPDevice& device, const zell::ApiInfo& session, LockKeyCell& lock) override {
    return gzell::logoutDevice(dev_, device, session, lock);
  }
  // Only the answer is dropped; an exception still reaches rebootStep, which then leaves its lock
  // key in place.
  void rebootDevice(const zell::MFPDevice& device, const zell::ApiInfo& session) override {
    (void)dev_.rebootDevice(device, session);
  }
  void checkSsl(const zell::MFPDevice& device, const zell::ApiInfo& session) override {
    gzell::checkSsl(dev_, device, session);
  }
  // The device passed in is const, so any changed connection details arrive only in the result;
  // the caller must go on with the returned device.
  zell::MFPDevice setupSsl(const zell::MFPDevice& device, const zell::ApiInfo& session) override {
    return gzell::setupSsl(dev_, device, session);
  }
  std::optional<bool> readXwsSettings(const zell::MFPDevice& device, const zell::ApiInfo& session) override {
    return gzell::readXwsSettings(dev_, device, session);
  }
  int checkXwsSettings(const zell::MFPDevice& device, const zell::ApiInfo& session) override {
    return gzell::checkXwsSettings(dev_, device, session);
  }
  // Here enabled comes before dev_, whereas the other gzell functions called in this class take
  // dev_ first.
  void configXWSSettings(std::optional<bool> enabled, const zell::MFPDevice& device,
                         const zell::ApiInfo& session) override {
    gzell::configXWSSettings(enabled, dev_, device, session);
  }
  // Calls zell directly, so dev_ plays no part, and the result is discarded: a refusal reported by
  // return value goes unnoticed by the task.
  void setDebugMode(const zell::MFPDevice& device, const zell::ServiceComm& comm, bool mode) override {
    (void)zell::setDebugMode(device, comm, mode);
  }
  void installXwsApp(const zell::MFPDevice& device, const zell::ServiceComm& comm, const zell::AppPackageInfo& info,
                     const std::string& package) override {
    gzell::installXwsApp(dev_, device, comm, info, package);
  }
  // Takes the bundle apart, handing on only its application path and entries. state is the live
  // cell, while snapshot is a separate copy of the settings chosen by the caller.
  void uploadAppConfig(dzb::AppStateCell& state, const zell::MFPDevice& device, const zell::ServiceComm& comm,
                       const zell::AppPackageInfo& info, const dzb::InstallerAppState& snapshot,
                       const std::string& adminPass, const Bundle& bundle) override {
    gzell::uploadAppConfig(dev_, state, device, comm, info, snapshot, adminPass, bundle.bundleAppPath,
                           bundle.bundleEntries);
  }
  void uploadDzbKey(const zell::MFPDevice& device, const zell::ServiceComm& comm, const std::string& appid,
                    const std::string& key) override {
    gzell::uploadDzbKey(dev_, device, comm, appid, key);
  }
  // Removal of an application goes through a ServiceComm, while the launcher and kiosk removals
  // below need a logged-in session. That is why it can run after removeLaunchers has ended the
  // panel lock.
  void removeXwsApp(const zell::MFPDevice& device, const zell::ServiceComm& comm, const std::string& appid) override {
    gzell::removeXwsApp(dev_, device, comm, appid);
  }
  void createSaverLauncher(const zell::MFPDevice& device, const zell::ApiInfo& session, const std::string& name,
                           const std::string& pageUrl) override {
    gzell::createSaverLauncher(dev_, device, session, name, pageUrl);
  }
  // appType and registrationId together select the launcher; removeSaver passes 10 and
  // saverLauncherName.
  void removeLauncher(const zell::MFPDevice& device, const zell::ApiInfo& session, int appType,
                      const std::string& registrationId) override {
    gzell::removeLauncher(dev_, device, session, appType, registrationId);
  }
  void removeStoreLauncher(const zell::MFPDevice& device, const zell::ApiInfo& session,
                           const std::string& appid) override {
    gzell::removeStoreLauncher(dev_, device, session, appid);
  }
  void removeKioskMode(const zell::MFPDevice& device, const zell::ApiInfo& session, const std::string& appid) override {
    gzell::removeKioskMode(dev_, device, session, appid);
  }
  void setAppButtonText(const zell::MFPDevice& device, const zell::ApiInfo& session,
                        const std::string& text) override {
    gzell::setAppButtonText(dev_, device, session, text);
  }
  void deleteAppButtonIcon(const zell::MFPDevice& device, const zell::ApiInfo& session) override {
    gzell::deleteAppButtonIcon(dev_, device, session);
  }
  // Serials are handed on as received; removeStoreCertificates brings them to upper case before
  // comparing.
  std::vector<zell::Certificate> listDeviceCertificates(const zell::MFPDevice& device,
                                                        const zell::ApiInfo& session) override {
    return gzell::listDeviceCertificates(dev_, device, session);
  }
  // The identifier is passed on still deferred and is not evaluated here.
  void deleteDeviceCertificate(const zell::MFPDevice& device, const zell::ApiInfo& session,
                               const base::Deferred<int>& id) override {
    gzell::deleteDeviceCertificate(dev_, device, session, id);
  }
  // Like setDebugMode this bypasses dev_, so replacing the DeviceLibrary does not redirect it.
  zell::DeviceInformation getDeviceInformation(const zell::MFPDevice& device, const zell::ApiInfo& session) override {
    return zell::getDeviceInformation(device, session);
  }
  // The clock belongs to the device library, so the reference is valid only as long as that
  // object.
  platform::Clock& clock() override { return dev_.clock(); }

 private:
  // Not owned. Holding the shared pointer from realTaskServices does not keep the library alive.
  DeviceLibrary& dev_;
};

}  // namespace

// The class stays private to this source; callers see only the interface, and the last shared
// owner deletes it.
std::shared_ptr<TaskServices> realTaskServices(DeviceLibrary& dev) { return std::make_shared<RealTaskServices>(dev); }

}  // namespace gzell
