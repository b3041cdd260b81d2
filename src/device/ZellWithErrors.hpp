#pragma once
// The installer's error for every failed step of an install or removal.  A
// failing device operation throws the value itself; handlers catch
// `const ZellError&` apart from the HTTP client's failures.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Cell.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Deskra/API/Setup/BrowserCertificateList.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"
#include "src/device/DeviceLibrary.hpp"

namespace gzell {

// The alternatives, in declaration order.  Three carry the device's error
// number and text (errorNo, errorMsg); XWSAppRequiresDeactivation carries the
// id of the application that stands in the way (problemAppId).
enum class ZellErrorKind {
  HostNotAvailable,
  DzbUnreachable,
  InvalidEmail,
  CorruptedAppFile,
  OrbitAPIThirtySevenMissing,
  OrbitAPIThirtyEightMissing,
  OrbitAPIBrowserMissing,
  UnsupportedFamily,
  DeprecatedFamily,
  XWSRomNeeded,
  InvalidSSLCertificate,
  EnableXWSViaService,
  EnableXWSViaControl,
  GeneratingCertificate,
  UnsupportedXWSVersion,
  InvalidAdminPassword,
  DeviceAlreadyLocked,
  DevicePanelUser,
  DevicePanelAdmin,
  DeviceJammed,
  DeviceLockFailure,
  CannotEnableXWS,
  CannotUploadToXWS,
  CannotUploadOrXWSNotEnabled,
  XWSPortNotFound,
  XWSRestartAfterReboot,
  XWSClientSocketsRequired,
  XWSRemovalFailed,
  XWSInstallFailed,
  XWSConfigFailed,
  InvalidXWSPassword,
  ExtendedMemoryRequired,
  SSLNeedsWork,
  ButtonNameChangeError,
  LauncherCreationError,
  SaverCreationError,
  ExtrapakRequired,
  ScreensaverAlreadyExists,
  ScreensaverKavroAlreadyExists,
  TooManyApps,
  SSLNotEnabled,
  UnexpectedReboot,
  UnknownError,
  XWSAppRequiresDeactivation,
  MissingAddress,   // the run was started without an MFP address
  BundleNotLoaded,  // an install was started without a loaded store bundle
};

inline constexpr int zellErrorKindCount = static_cast<int>(ZellErrorKind::BundleNotLoaded) + 1;

// The alternative's name as the text form writes it.
const char* zellErrorKindName(ZellErrorKind kind);

class ZellError : public std::exception {
 public:
  // An alternative without fields.  Throws base::ProgrammingError for one of
  // the four alternatives with fields.
  explicit ZellError(ZellErrorKind kind);

  static ZellError buttonNameChangeError(std::int32_t errorNo, std::string errorMsg);
  static ZellError launcherCreationError(std::int32_t errorNo, std::string errorMsg);
  static ZellError saverCreationError(std::int32_t errorNo, std::string errorMsg);
  static ZellError xwsAppRequiresDeactivation(std::string problemAppId);

  ZellErrorKind kind() const { return kind_; }
  bool is(ZellErrorKind k) const { return kind_ == k; }
  // True for ButtonNameChangeError, LauncherCreationError, SaverCreationError.
  bool hasErrorPair() const;

  // Field accessors: base::FieldAccessError ("No match in record selector
  // errorNo") on an alternative without the field.
  std::int32_t errorNo() const;
  const std::string& errorMsg() const;
  const std::string& problemAppId() const;

  // The text form (showZellError).
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ZellError(ZellErrorKind kind, std::int32_t errorNo, std::string errorMsg, std::string problemAppId);

  ZellErrorKind kind_;
  std::int32_t errorNo_ = 0;
  std::string errorMsg_;
  std::string problemAppId_;
  std::string text_;
};

// Text form at precedence p: a bare name, or for the alternatives with fields
// the record form "Name {errorNo = -1, errorMsg = \"...\"}", wrapped in
// parentheses at p >= 11.
std::string showsPrec(int prec, const ZellError& error);
std::string showsPrecZellError(int prec, const ZellError& error);
std::string showZellError(const ZellError& error);

// ===========================================================================
// Device operations.  Each runs in the command's worker thread, sends one
// request at a time through dev (the device library and the clock) and
// reports a failure by throwing a ZellError; transport failures the
// operation does not guard pass through unchanged.  They log through the
// logger "ZellWrapper".

inline constexpr const char* zellWrapperLogger = "ZellWrapper";
// The logger "ZellWrapper".
const base::Logger& zellWrapperLog();

// --- Session -----------------------------------------------------------------

// The run's lock-key cell: the lock key of the current locked session, or
// nothing.
using LockKeyCell = base::Cell<std::optional<std::string>>;

// Logs in as "Admin" with the panel locked, with the device's greatest
// function version of type 6; puts the key in the cell and returns the
// session {that version, Lock key, no header credentials}.
// OrbitAPIThirtySevenMissing (nothing sent), InvalidAdminPassword,
// DevicePanelAdmin, DeviceJammed, DevicePanelUser, DeviceLockFailure.
zell::ApiInfo loginWithLock(DeviceLibrary& dev, const zell::MFPDevice& device, const std::string& adminPassword,
                            LockKeyCell& lockKey);
// The ZellError of a refused login (code, text).
ZellError loginError(const zell::ErrorPair& error);
// Logs out with the cell's key as operator (the session's own operator when
// the cell is empty); true and the cell emptied when the device confirms,
// false and the cell unchanged when refused.
bool logoutDevice(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                  LockKeyCell& lockKey);
// Logs out with the session unchanged; touches no cell, logs nothing.
bool logoutSession(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
// The device description at the address; nothing when the answer is not one.
// A plain input/output error (base::IOError that is not a base::UserError)
// logs INFO "Error connecting to <address> - <text>" and raises
// HostNotAvailable; other failures pass through.
std::optional<zell::MFPDevice> queryMfp(DeviceLibrary& dev, const std::string& address);

// --- Compatibility checks -----------------------------------------------------

// The compatibility check's first step: queryMfp, any failure and an answer
// that is no device description raised as HostNotAvailable.  Why is logged
// once: a failed connection by the HTTP client, anything else here (WARNING
// on "ZellWrapper", naming the address).
zell::MFPDevice reachMfp(DeviceLibrary& dev, const std::string& address);
void checkSupportedFamily(const zell::MFPDevice& device);   // UnsupportedFamily
void checkDeprecatedFamily(const zell::MFPDevice& device);  // DeprecatedFamily
// Greatest type-6 version at least 3.7 / 3.8, else OrbitAPIThirtySevenMissing
// / OrbitAPIThirtyEightMissing.
void checkOrbitApi37(const std::vector<zell::FunctionVersion>& fvs);
void checkOrbitApi38(const std::vector<zell::FunctionVersion>& fvs);
// The XWS verdict table: XWSRomNeeded, EnableXWSViaService,
// UnsupportedXWSVersion, or passes.
void checkXwsVersion(const zell::XWSSupport& xwsVersion, bool install);
// The registered applications (NoLogin, greatest type-6 version); for an
// install TooManyApps above 50 (XWSv20) or 18 (others).
std::vector<zell::App> checkAppCount(DeviceLibrary& dev, const zell::MFPDevice& device, bool install);
// Greatest type-11 version at least 3.5, else OrbitAPIBrowserMissing.
void checkBrowserOption(const std::vector<zell::FunctionVersion>& fvs);
// The session the compatibility check asks the saver details with: greatest
// type-6 version (none: OrbitAPIThirtySevenMissing), a plain login "Admin"
// with the placeholder password, no header credentials.
zell::ApiInfo compatibilitySession(const std::vector<zell::FunctionVersion>& fvs);
// ScreensaverKavroAlreadyExists / ScreensaverAlreadyExists for a type-10
// application that is not the store's "qtdsaver".
void checkExistingSaver(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                        const std::vector<zell::App>& apps);
// CannotUploadToXWS, CannotUploadOrXWSNotEnabled, InvalidXWSPassword,
// UnknownError.  No task list calls it.
void davAccessCheck(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ServiceComm& account);

// --- XWS settings ---------------------------------------------------------------

// Whether XWS is on; nothing when the device reports no XWS section.
// UnknownError (a ZellError raised inside passes unchanged).
std::optional<bool> readXwsSettings(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
// The XWS application port.  UnknownError, EnableXWSViaControl,
// XWSPortNotFound, XWSClientSocketsRequired.
int checkXwsSettings(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
// Switches XWS on (8090 web server, 8091 applications, client sockets on)
// when the reported state is off; writes nothing when it is on; no XWS
// section raises CannotEnableXWS, as does every failure of the write.
void configXWSSettings(std::optional<bool> reported, DeviceLibrary& dev, const zell::MFPDevice& device,
                       const zell::ApiInfo& session);

// --- SSL ------------------------------------------------------------------------

// Creates the device certificate when an MFP served without SSL has none,
// and waits for it.  UnknownError, GeneratingCertificate.
void checkSsl(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
// The certificate wait from the given counter: at most 11 reads, a 2 s pause
// after every unsuccessful one.  GeneratingCertificate.
void waitForCertificate(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                        int counter);
// Switches the device API to SSL only, waits for the MFP to report it and
// returns the device record read back.  InvalidSSLCertificate,
// UnexpectedReboot, UnknownError.
zell::MFPDevice setupSsl(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
// Polls the device description (1 s pauses) until it reports SSLOnly, for at
// most the requeryLimit setting; then UnknownError.  A failed read counts as
// not yet.
zell::MFPDevice requeryDevice(DeviceLibrary& dev, const std::string& address);
// Web security mode check and WebDAV switched to SSL only.  UnknownError,
// SSLNeedsWork.  No task list calls it.
void checkSslConfiguration(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);

// --- XWS applications ---------------------------------------------------------------

// XWSInstallFailed, UnknownError.
void installXwsApp(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ServiceComm& account,
                   const zell::AppPackageInfo& description, std::string_view package);
// Removes the application when installed.  UnknownError, XWSRemovalFailed.
void removeXwsApp(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ServiceComm& account,
                  const std::string& appId);

// --- Launchers, screen saver, App button ------------------------------------------

inline constexpr const char* saverLauncherName = "qtdsaver";
inline constexpr const char* browserLauncherName = "qtdbrowser";
inline constexpr const char* storeLauncherName = "qtdbazaro";
inline constexpr const char* registrationNode = "zell";
inline constexpr const char* browserLauncherUrl = "http://127.0.0.1:8090/bazr/index.py";
inline constexpr const char* appButtonDefaultLabel = "APP";

// Registers the screen saver (type 10, "qtdsaver") opening url and switches
// it on.  OrbitAPIBrowserMissing, LauncherCreationError, SaverCreationError.
void createSaverLauncher(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                         const std::string& name, const std::string& url);
// Removes every application of the type answered under the registration ID.
void removeLauncher(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session, int appType,
                    const std::string& registrationId);
// Removes the type-11 launchers whose URL points into the application.
void removeStoreLauncher(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                         const std::string& appId);
// Whether the first details answered under one of the IDs carry a launcher
// URL holding "/" + appId + "/".
bool launcherPointsTo(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session, int appNo,
                      const std::vector<std::string>& registrationIds, const std::string& appId);
// The label "APP" when two or more applications share the button, else
// label.  ButtonNameChangeError.
void setAppButtonText(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                      const std::string& label);
// The label setAppButtonText sends for this application list.
std::string appButtonLabel(const std::vector<zell::App>& apps, const std::string& label);
// Deletes the App button's icon when the type-6 version is above 4.2.
void deleteAppButtonIcon(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
// OrbitAPIBrowserMissing, LauncherCreationError.
void createBrowserLauncher(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                           const std::string& name, const std::string& iconPath);
void removeBrowserLauncher(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
void removeSaverLauncher(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);
// a for a device of a deprecated family, else b.
template <typename T>
T chooseByFamily(const zell::MFPDevice& device, T a, T b) {
  return zell::isDeprecatedDevice(device) ? a : b;
}
bool rebootAccepted(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session);

// --- Kiosk mode ----------------------------------------------------------------------

// Switches the kiosk mode off when its application is the store's.
// UnknownError on every failure.
void removeKioskMode(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                     const std::string& storeAppId);

// --- Browser certificates ------------------------------------------------------------

// Never raise: refusals are logged at WARNING, other failures dropped.
std::vector<zell::Certificate> listDeviceCertificates(DeviceLibrary& dev, const zell::MFPDevice& device,
                                                      const zell::ApiInfo& session);
void deleteDeviceCertificate(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                             const base::Deferred<int>& certificateId);
void installDeviceCertificate(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ApiInfo& session,
                              const std::string& certificatePath);

}  // namespace gzell
