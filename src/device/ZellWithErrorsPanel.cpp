// XWS applications, launchers, screen saver, App button, kiosk mode and the
// browser certificates of the installer's device steps.

#include <variant>

#include "base/Log.hpp"
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"
#include "libzell/Network/Deskra/DeviceSummary.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"
#include "platform/Folders.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Constants.hpp"
#include "src/device/ZellWithErrors.hpp"

namespace gzell {
namespace {

using zell::ApiInfo;
using zell::App;
using zell::ErrorPair;
using zell::MFPDevice;
using K = ZellErrorKind;

void warnApiError(const std::string& operation, const ErrorPair& error) {
  zellWrapperLog().warning(zell::showApiError(operation, error));
}

// Fetches the list anew on each call and returns its own copy, so callers can remove applications
// from the device while walking the result.
std::vector<App> appsOfType(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session, int appType) {
  std::vector<App> kept;
  for (auto& app : dev.getApplicationList(device, session))
    if (app.appfv.apptype.get() == appType) kept.push_back(std::move(app));
  return kept;
}

// The launcher URL of an application's details: that of browser-launcher and
// screen-saver details, else empty.
std::string launcherUrl(const std::optional<zell::AppInfo>& app) {
  // An empty result also covers details of another kind. It can never match in launcherPointsTo,
  // which searches for text containing slashes.
  if (!app) return {};
  if (const auto* launcher = std::get_if<zell::BrowserLauncher>(&app->details)) return launcher->url;
  if (const auto* saver = std::get_if<zell::Screensaver>(&app->details)) return saver->url;
  return {};
}

// Takes the error builder as a function pointer, so the device's code and text reach launcher,
// saver and button errors in the same way.
ZellError pairError(ZellError (*make)(std::int32_t, std::string), const ErrorPair& error) {
  return make(error.code, error.text);
}

}  // namespace

// --- XWS applications ----------------------------------------------------------

void installXwsApp(DeviceLibrary& dev, const MFPDevice& device, const zell::ServiceComm& account,
                   const zell::AppPackageInfo& description, std::string_view package) {
  try {
    const auto installed = dev.installApp(device, account, package, description);
    if (!installed) {
      warnApiError("Error installing app", installed.error());
      throw ZellError(K::XWSInstallFailed);
    }
  } catch (const ZellError&) {
    // Without this handler the catch-all below would turn XWSInstallFailed into UnknownError.
    throw;
  } catch (...) {
    throw ZellError(K::UnknownError);
  }
}

// Lists first and uninstalls second, so the error tells the two apart: a refused listing is
// UnknownError, a refused uninstall XWSRemovalFailed.
void removeXwsApp(DeviceLibrary& dev, const MFPDevice& device, const zell::ServiceComm& account,
                  const std::string& appId) {
  try {
    const auto apps = dev.getAppList(device, account);
    if (!apps) {
      warnApiError("Error obtaining application list", apps.error());
      throw ZellError(K::UnknownError);
    }
    // An application that is not there counts as removed, so the call can be repeated.
    if (!zell::isAppInstalled(*apps, appId)) return;
    const auto removed = dev.uninstallApp(device, account, appId);
    if (!removed) {
      warnApiError("Error removing app", removed.error());
      throw ZellError(K::XWSRemovalFailed);
    }
  } catch (const ZellError&) {
    throw;
  } catch (...) {
    throw ZellError(K::UnknownError);
  }
}

// --- Launchers, screen saver, App button -----------------------------------------

void createSaverLauncher(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session,
                         const std::string& name, const std::string& url) {
  // Checked before the removal below, so a device without a type 10 entry fails with its present
  // launchers untouched.
  const auto fv = zell::highestFunctionVersion(10, device.fvs);
  if (!fv) throw ZellError(K::OrbitAPIBrowserMissing);
  // Clears a saver left under the same registration id by an earlier run. The steps below are not
  // undone when a later one fails, so this is also what cleans up after a half-finished creation.
  removeLauncher(dev, device, session, 10, saverLauncherName);
  const auto appNo =
      dev.registerApplication(device, session, *fv, name, saverLauncherName, registrationNode, appRegistrationKey());
  if (!appNo) throw pairError(ZellError::launcherCreationError, appNo.error());
  if (auto r = dev.setScreensaverDetails(device, session, *appNo, url); !r)
    throw pairError(ZellError::saverCreationError, r.error());
  if (auto r = dev.enableScreensaver(device, session); !r) throw pairError(ZellError::saverCreationError, r.error());
  // The reset function set below is derived from the device's current settings, so they have to be
  // read first, and failing to read them fails the creation.
  const auto settings = dev.getRyxSettings(device, session);
  if (!settings) throw pairError(ZellError::saverCreationError, settings.error());
  const int priorityFunction = zell::resetScreenOrDefault(device, *settings);
  const int time = chooseByFamily(device, 9, 3);
  if (auto r = dev.setAutoResetSetting(device, session, priorityFunction, time); !r)
    throw pairError(ZellError::saverCreationError, r.error());
}

// Goes by registration id, not display name, so a renamed launcher is still found and others of
// the same type stay. A refused removal is dropped: the loop goes on and the caller is not told.
void removeLauncher(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session, int appType,
                    const std::string& registrationId) {
  for (const auto& app : appsOfType(dev, device, session, appType)) {
    const int appNo = app.appno.get();
    if (dev.getApplicationDetails(device, session, appNo, registrationId))
      (void)dev.removeApplication(device, session, appNo);
  }
}

// The ids are tried in order and the first one that yields details decides. If its URL does not
// match, the answer is false and later ids are not asked, so the order of the list matters.
bool launcherPointsTo(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session, int appNo,
                      const std::vector<std::string>& registrationIds, const std::string& appId) {
  for (const auto& id : registrationIds) {
    const auto details = dev.getApplicationDetails(device, session, appNo, id);
    if (!details) continue;
    // The slashes on both sides keep ids apart that share a beginning: with appId "shop",
    // "/shop/index" matches and "/shop2/index" does not.
    return launcherUrl(*details).find("/" + appId + "/") != std::string::npos;
  }
  return false;
}

// Judges by the launcher's URL as well as its registration id, so a launcher registered under the
// same id for another application is kept. Refused removals are ignored, as in removeLauncher.
void removeStoreLauncher(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session,
                         const std::string& appId) {
  for (const auto& app : appsOfType(dev, device, session, 11)) {
    const int appNo = app.appno.get();
    if (launcherPointsTo(dev, device, session, appNo, {"", storeLauncherName}, appId))
      (void)dev.removeApplication(device, session, appNo);
  }
}

// Counts the applications whose type is not listed in the switch, and falls back to the default
// label from two on. Types 6, 10 and 11 give one and keep the label; a second type 11 gives two. A
// type unknown here counts.
std::string appButtonLabel(const std::vector<App>& apps, const std::string& label) {
  std::size_t sharing = 0;
  for (const auto& app : apps) {
    switch (app.appfv.apptype.get()) {
      case 4: case 5: case 6: case 7: case 10: case 200: break;
      default: ++sharing;
    }
  }
  return sharing >= 2 ? appButtonDefaultLabel : label;
}

void setAppButtonText(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session, const std::string& label) {
  // The label depends on what is registered at this moment, so launchers should be created or
  // removed before this call.
  const auto sent = appButtonLabel(dev.getApplicationList(device, session), label);
  if (auto r = dev.setAppButtonName(device, session, sent); !r)
    throw pairError(ZellError::buttonNameChangeError, r.error());
}

void deleteAppButtonIcon(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  const auto fv = zell::highestFunctionVersion(6, device.fvs);
  // The comparison is strict: a version equal to 6, 4, 2 sends nothing. The reply is ignored, so a
  // failed icon deletion does not stop the caller.
  if (fv && *fv > zell::FunctionVersion{6, 4, 2}) (void)dev.deleteAppIcon(device, session);
}

void createBrowserLauncher(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session,
                           const std::string& name, const std::string& iconPath) {
  const auto fv = zell::highestFunctionVersion(11, device.fvs);
  if (!fv) throw ZellError(K::OrbitAPIBrowserMissing);
  // An existing launcher must match in display name, registration id and URL. One with the same
  // name but another URL does not count, and a new registration is attempted.
  bool exists = false;
  for (const auto& app : appsOfType(dev, device, session, 11)) {
    if (app.appname != name) continue;
    const auto details = dev.getApplicationDetails(device, session, app.appno.get(), browserLauncherName);
    if (details && zell::appHasUrl(*details, browserLauncherUrl)) exists = true;
  }
  // A full match ends the call before anything is changed, so repeating it adds no duplicate.
  if (exists) return;
  const auto appNo = dev.registerApplication(device, session, *fv, name, browserLauncherName, registrationNode,
                                             appRegistrationKey());
  if (!appNo) throw pairError(ZellError::launcherCreationError, appNo.error());
  // Details and icon are addressed by the number that registration returned, so both have to
  // follow it.
  if (auto r = dev.setBrowserLauncherDetails(device, session, *appNo, browserLauncherUrl, false, false); !r)
    throw pairError(ZellError::launcherCreationError, r.error());
  if (auto r = dev.setAppIcon(device, iconPath, session, *appNo, browserLauncherName); !r)
    throw pairError(ZellError::launcherCreationError, r.error());
}

// Matches by registration id alone, so it also removes a launcher whose name or URL differs from
// what createBrowserLauncher looks for.
void removeBrowserLauncher(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  removeLauncher(dev, device, session, 11, browserLauncherName);
}

void removeSaverLauncher(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  removeLauncher(dev, device, session, 10, saverLauncherName);
}

// True means that the device took the request, not that it has restarted. An error reply becomes
// false without a log entry.
bool rebootAccepted(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  return dev.rebootDevice(device, session).has_value();
}

// --- Kiosk mode ----------------------------------------------------------------------

void removeKioskMode(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session,
                     const std::string& storeAppId) {
  try {
    const auto settings = dev.getRyxSettings(device, session);
    if (!settings) throw ZellError(K::UnknownError);
    const auto& kiosk = settings->kioskSettings;
    // No kiosk settings, kiosk mode off or no application assigned: there is nothing to switch
    // off, and the call succeeds.
    if (!kiosk || !kiosk->kioskEnabled || !kiosk->kioskApplication) return;
    const int appNo = kiosk->kioskApplication->get();
    // Kiosk mode that runs another application is left on.
    if (!launcherPointsTo(dev, device, session, appNo, {"", storeLauncherName, storeAppId}, storeAppId)) return;
    // Switching kiosk mode off is refused for a password session; the one from loginWithLock
    // carries a lock and passes. The test comes this late so that a password session still
    // succeeds when there is nothing to switch off.
    if (std::holds_alternative<zell::UserLogin>(session.operator_)) throw ZellError(K::UnknownError);
    if (!dev.disableSpecifiedAppMode(device, session)) throw ZellError(K::UnknownError);
  } catch (...) {
    // Also catches the errors thrown above, which does no harm as they are of the same kind.
    throw ZellError(K::UnknownError);
  }
}

// --- Browser certificates --------------------------------------------------------------

std::vector<zell::Certificate> listDeviceCertificates(DeviceLibrary& dev, const MFPDevice& device,
                                                      const ApiInfo& session) {
  // These types must cover the one installDeviceCertificate uses for the same family, 1 or 4, or
  // an installed certificate would not show up in the list.
  const std::vector<int> types = chooseByFamily(device, std::vector<int>{1}, std::vector<int>{1, 4});
  std::vector<zell::Certificate> certificates;
  try {
    for (const int type : types) {
      auto listed = dev.getBrowserCertificateList(device, session, type);
      if (!listed) {
        warnApiError("Error retrieving certificate list", listed.error());
        // An error reply costs only this type; certificates of the other type are still returned.
        continue;
      }
      certificates.insert(certificates.end(), std::make_move_iterator(listed->begin()),
                          std::make_move_iterator(listed->end()));
    }
  } catch (...) {
    // An exception also discards what was collected so far, so an empty result can mean either no
    // certificates or a failed query.
    return {};
  }
  return certificates;
}

void deleteDeviceCertificate(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session,
                             const base::Deferred<int>& certificateId) {
  try {
    // An error reply is logged and an exception is not; neither reaches the caller, who cannot
    // tell whether the certificate is gone.
    if (auto r = dev.deleteBrowserCertificate(device, session, certificateId); !r)
      warnApiError("Error deleting certificate ", r.error());
  } catch (...) {
    // dropped: the removal goes on without this certificate
  }
}

void installDeviceCertificate(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session,
                              const std::string& certificatePath) {
  try {
    // Read as the site file's certificates are.
    const auto certificate = platform::readRegularFile(certificatePath, configFileByteLimit);
    // With no file content nothing is sent or logged, and the installation goes on without this
    // certificate.
    if (!certificate) return;
    if (auto r = dev.setBrowserCertificate(device, session, chooseByFamily(device, 1, 4), *certificate); !r)
      warnApiError("Error installing certificate", r.error());
  } catch (...) {
    // dropped, as every failure of this operation
  }
}

}  // namespace gzell
