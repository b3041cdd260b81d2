// Device session and compatibility checks of the installer's device steps.

#include <algorithm>
#include <variant>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/DeviceSummary.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "src/config/Settings.hpp"
#include "src/device/ZellWithErrors.hpp"

namespace gzell {
namespace {

using zell::ApiInfo;
using zell::FunctionVersion;
using zell::MFPDevice;
using K = ZellErrorKind;

// The version of the greatest entry of the type is at least major.minor.
bool versionAtLeast(const std::vector<FunctionVersion>& fvs, int appType, int major, int minor) {
  // Without an entry of the type there is nothing to compare, so the answer is false and callers
  // report it as too old. The numbers compare as integers: for a required 3.7, 4.0 passes on the
  // major alone, 3.10 passes on the minor and 3.6 fails.
  const auto fv = zell::highestFunctionVersion(appType, fvs);
  if (!fv) return false;
  const int ma = fv->major.get();
  return ma > major || (ma == major && fv->minor.get() >= minor);
}

// Turns a missing type 6 entry into the caller's error kind, so the session builders below have a
// version to put into their ApiInfo or stop before a request goes out.
FunctionVersion setupVersionOr(const std::vector<FunctionVersion>& fvs, ZellErrorKind missing) {
  auto fv = zell::highestFunctionVersion(6, fvs);
  if (!fv) throw ZellError(missing);
  return *fv;
}

}  // namespace

// --- Session -------------------------------------------------------------------

ZellError loginError(const zell::ErrorPair& error) {
  // The text is matched exactly, so code 14 with other wording, even a different case, is a lock
  // failure and does not blame the password.
  if (error.code == 14) return ZellError(error.text == "fail login" ? K::InvalidAdminPassword : K::DeviceLockFailure);
  if (error.code != 9) return ZellError(K::DeviceLockFailure);
  // For code 9 the text decides what the user is told. A text that none of the following
  // comparisons knows ends in DeviceLockFailure.
  if (error.text == "DuringAdminMode" || error.text == "DuringDeviceLock" || error.text == "DuringServiceMode")
    return ZellError(K::DevicePanelAdmin);
  if (error.text == "Error") return ZellError(K::DeviceJammed);
  if (error.text == "fail DeviceLock") return ZellError(K::DevicePanelUser);
  return ZellError(K::DeviceLockFailure);
}

// Trades the administrator password for a lock key: the login request carries UserLogin, the
// returned session carries Lock. Later calls should use the returned session, since
// removeKioskMode refuses to switch kiosk mode off with a UserLogin one.
ApiInfo loginWithLock(DeviceLibrary& dev, const MFPDevice& device, const std::string& adminPassword,
                      LockKeyCell& lockKey) {
  const FunctionVersion fv = setupVersionOr(device.fvs, K::OrbitAPIThirtySevenMissing);
  const ApiInfo login{fv, zell::UserLogin{"Admin", adminPassword}, std::nullopt};
  auto key = dev.apiLogin(device, login);
  if (!key) throw loginError(key.error());
  zellWrapperLog().debug("Lock Password == ");
  // Written only after an accepted login, so a refused one leaves the cell as it was. From here
  // logoutDevice can release the lock even if it is given a different session.
  lockKey.write(*key);
  return ApiInfo{fv, zell::Lock{*key}, std::nullopt};
}

// A key in the cell overrides the operator of the given session; with an empty cell the session is
// sent unchanged. This lets a caller that holds only a password session still log out with the
// lock.
bool logoutDevice(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session, LockKeyCell& lockKey) {
  ApiInfo logout = session;
  if (const auto key = lockKey.read()) logout.operator_ = zell::Lock{*key};
  if (!dev.apiLogout(device, logout)) return false;
  // Cleared only once the device has accepted the logout. After a refusal the key stays, so a
  // second call can try again with it.
  lockKey.write(std::nullopt);
  return true;
}

// Sends the session exactly as given and leaves any lock key cell alone. The reason for a refusal
// is reduced to false.
bool logoutSession(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  return dev.apiLogout(device, session).has_value();
}

std::optional<MFPDevice> queryMfp(DeviceLibrary& dev, const std::string& address) {
  // Nothing is sent to what cannot be an MFP's address; the box says only
  // "Invalid Address", so the log says why.
  if (!zell::http::isValidHostAndPort(address)) {
    zellWrapperLog().warning("The MFP address " + base::showStringLiteral(zell::http::urlForLog(address)) +
                             " is no host name or address: give a host name, an IPv4 address or an IPv6 address "
                             "in brackets, with an optional port (\":8080\"), without a scheme, a path or spaces.");
    throw ZellError(K::HostNotAvailable);
  }
  // Handlers are tried in order, so UserError is dealt with before the IOError handler could turn
  // it into HostNotAvailable. Exceptions of other types leave unchanged, and reachMfp sorts them.
  try {
    return dev.queryDeviceDescription(address);
  } catch (const base::UserError&) {
    throw;  // a reply that describes no single device, not a connection failure
  } catch (const base::IOError& e) {
    zellWrapperLog().info("Error connecting to " + zell::http::urlForLog(address) + " - " + e.what());
    throw ZellError(K::HostNotAvailable);
  }
}

// --- Compatibility checks ------------------------------------------------------

MFPDevice reachMfp(DeviceLibrary& dev, const std::string& address) {
  // Logs the reason and returns the error for the caller to throw. The reason has to go to the log
  // because the same error kind stands for all of these failures.
  const auto unusable = [&address](const std::string& why) {
    zellWrapperLog().warning("The MFP at " + zell::http::urlForLog(address) + " cannot be used: " + why);
    return ZellError(K::HostNotAvailable);
  };
  std::optional<MFPDevice> device;
  // The failures caught here leave as HostNotAvailable, and the handlers differ in what they log.
  // What queryMfp has already logged is not logged again.
  try {
    device = queryMfp(dev, address);
  } catch (const zell::http::HttpClientError& e) {
    if (e.isConnectionFailure()) throw ZellError(K::HostNotAvailable);  // logged where it failed
    throw unusable(e.cause());
  } catch (const ZellError&) {
    throw;  // HostNotAvailable, logged by queryMfp
  } catch (const std::exception& e) {
    throw unusable(e.what());
  } catch (...) {
    throw ZellError(K::HostNotAvailable);
  }
  // An empty result is no exception, so it passes the handlers above and has to be refused here
  // before the dereference.
  if (!device) throw unusable("its reply is no device description");
  return *device;
}

// Works from a list of accepted families: one that is not in supportedFamilies is refused, so a
// new family must be added there first.
void checkSupportedFamily(const MFPDevice& device) {
  if (!zell::familyIn(device.mfpFamily, zell::supportedFamilies)) throw ZellError(K::UnsupportedFamily);
}

void checkDeprecatedFamily(const MFPDevice& device) {
  if (zell::isDeprecatedDevice(device)) throw ZellError(K::DeprecatedFamily);
}

// A device with no type 6 entry at all gets the same error as one whose version is too low.
void checkOrbitApi37(const std::vector<FunctionVersion>& fvs) {
  if (!versionAtLeast(fvs, 6, 3, 7)) throw ZellError(K::OrbitAPIThirtySevenMissing);
}

// Stricter than the 3.7 check on the same type: 3.7 passes there and fails here, while 4.0 passes
// both.
void checkOrbitApi38(const std::vector<FunctionVersion>& fvs) {
  if (!versionAtLeast(fvs, 6, 3, 8)) throw ZellError(K::OrbitAPIThirtyEightMissing);
}

// Looks at type 11, the type createBrowserLauncher registers under, and needs at least 3.5.
void checkBrowserOption(const std::vector<FunctionVersion>& fvs) {
  if (!versionAtLeast(fvs, 11, 3, 5)) throw ZellError(K::OrbitAPIBrowserMissing);
}

// Each alternative has its own overload, and std::visit does not compile when one has none, so a
// new XWS state forces a decision here.
void checkXwsVersion(const zell::XWSSupport& xwsVersion, bool install) {
  struct Verdict {
    bool install;
    void operator()(const zell::XWSvUnknown&) const { throw ZellError(K::XWSRomNeeded); }
    void operator()(const zell::XWSEnableViaService&) const { throw ZellError(K::EnableXWSViaService); }
    void operator()(const zell::XWSEnableViaControl&) const {}
    void operator()(const zell::XWSv11&) const {
      // The one state where the direction matters: XWSv11 blocks an installation, yet a removal
      // may go on.
      if (install) throw ZellError(K::UnsupportedXWSVersion);
    }
    void operator()(const zell::XWSv12&) const { throw ZellError(K::UnsupportedXWSVersion); }
    void operator()(const zell::XWSv20&) const {}
  };
  std::visit(Verdict{install}, xwsVersion);
}

// Asks without a login, so it can run before the device is locked. The list is returned so that
// checkExistingSaver can work on it without a second request.
std::vector<zell::App> checkAppCount(DeviceLibrary& dev, const MFPDevice& device, bool install) {
  const FunctionVersion fv = setupVersionOr(device.fvs, K::OrbitAPIThirtySevenMissing);
  auto apps = dev.getApplicationList(device, ApiInfo{fv, zell::NoLogin{}, std::nullopt});
  // A removal adds no application, so the count does not matter to it.
  if (!install) return apps;
  // The limit itself still passes: 18 applications are accepted and 19 refused, or 50 and 51 with
  // XWSv20.
  const std::size_t limit = std::holds_alternative<zell::XWSv20>(device.xwsVersion) ? 50 : 18;
  if (apps.size() > limit) throw ZellError(K::TooManyApps);
  return apps;
}

// Builds the session locally and sends nothing. It logs in with the password from the installer
// settings and takes no lock.
ApiInfo compatibilitySession(const std::vector<FunctionVersion>& fvs) {
  const FunctionVersion fv = setupVersionOr(fvs, K::OrbitAPIThirtySevenMissing);
  return ApiInfo{fv, zell::UserLogin{"Admin", installerSettings().compatibilityCheckPassword}, std::nullopt};
}

// Looks for a screen saver, type 10, that is not registered under saverLauncherName. The first
// such entry decides the error; a list without one passes.
void checkExistingSaver(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session,
                        const std::vector<zell::App>& apps) {
  for (const auto& app : apps) {
    if (app.appfv.apptype.get() != 10) continue;
    const int appNo = app.appno.get();
    // Details returned for a registration id are taken as proof that the application was
    // registered under it. Our own saver is no conflict, because createSaverLauncher removes it
    // before registering again.
    if (dev.getApplicationDetails(device, session, appNo, saverLauncherName)) continue;
    if (dev.getApplicationDetails(device, session, appNo, "tobs_kavro_ss"))
      throw ZellError(K::ScreensaverKavroAlreadyExists);
    throw ZellError(K::ScreensaverAlreadyExists);
  }
}

// Asks first for the allowed methods, which needs just the address, and then tests the account. A
// failure of the first step therefore says nothing about the password. Exceptions other than
// HttpUtilError pass through.
void davAccessCheck(DeviceLibrary& dev, const MFPDevice& device, const zell::ServiceComm& account) {
  if (!dev.davAllowedMethods(device.address))
    throw ZellError(zell::isDeprecatedDevice(device) ? K::CannotUploadToXWS : K::CannotUploadOrXWSNotEnabled);
  try {
    dev.davConnectionTest(device, account);
  } catch (const zell::HttpUtilError& e) {
    // Only a rejected authorization blames the password; other kinds become UnknownError.
    if (e.kind() == zell::HttpUtilErrorKind::HttpUtilNotAuthorized) {
      zellWrapperLog().error("WebDAV Query Failed - Not Authorized.");
      throw ZellError(K::InvalidXWSPassword);
    }
    zellWrapperLog().error("WebDAV Query Failed - HttpUtilUnknownError");
    throw ZellError(K::UnknownError);
  }
}

}  // namespace gzell
