// XWS settings and the SSL check and set-up of the installer's device steps.

#include <chrono>
#include <exception>

#include "base/Log.hpp"
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "src/config/Settings.hpp"
#include "src/device/ZellWithErrors.hpp"

namespace gzell {
namespace {

using zell::ApiInfo;
using zell::ErrorPair;
using zell::MFPDevice;
using K = ZellErrorKind;
using namespace std::chrono_literals;

// The WARNING line of a refused request: the pair's text form, (code,"text").
void warnPair(const ErrorPair& error) { zellWrapperLog().warning(zell::showsPrec(0, error)); }

// The counter runs from 0 to 10, so a wait started at 0 makes 11 reads with a 2 s pause after each
// miss: about 22 s before GeneratingCertificate is thrown.
constexpr int certificateWaitLimit = 10;
constexpr auto certificateWaitPause = 2s;
constexpr auto requeryPause = 1s;
constexpr auto settlePause = 3s;

// Turns a refused read into a logged warning and UnknownError. readXwsSettings and
// waitForCertificate call getRyxSettings directly because they answer a failed read differently.
zell::RyxSettings settingsOrUnknown(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  auto settings = dev.getRyxSettings(device, session);
  if (!settings) {
    warnPair(settings.error());
    throw ZellError(K::UnknownError);
  }
  return *settings;
}

// The subject of the device certificate: the device library's, with the
// organisation and e-mail address of the installer's settings.
zell::CertificateDetail certificateSubject() {
  // Runs while the arguments of createDeviceCertificate are built, so a missing setting throws
  // before the MFP is asked for anything.
  const auto settings = installerSettings();
  if (settings.certificateOrganization.empty() || settings.supportEmail.empty()) {
    zellWrapperLog().error(
        "Cannot ask the MFP for an SSL certificate: the installer's settings certificateOrganization and "
        "supportEmail must both be set");
    throw ZellError(K::UnknownError);
  }
  // A copy: replacing the two fields leaves the device library's own settings as they were.
  auto subject = zell::deviceSettings().deviceCertificateSubject;
  subject.organization = settings.certificateOrganization;
  subject.email = settings.supportEmail;
  return subject;
}

}  // namespace

// --- XWS settings ----------------------------------------------------------------

std::optional<bool> readXwsSettings(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  // Callers see one exception type: a ZellError keeps its kind, and whatever else is thrown
  // becomes UnknownError. The result has three states, which configXWSSettings tells apart: no
  // value, off and on.
  try {
    auto settings = dev.getRyxSettings(device, session);
    if (!settings) throw ZellError(K::UnknownError);
    return zell::deviceXwsEnabled(*settings);
  } catch (const ZellError&) {
    throw;
  } catch (...) {
    throw ZellError(K::UnknownError);
  }
}

// Returns the web API port number. The checks run in a fixed order and the first unmet one picks
// the error: with XWS off and no port, the caller gets EnableXWSViaControl, not XWSPortNotFound.
int checkXwsSettings(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  const auto settings = settingsOrUnknown(dev, device, session);
  const auto& xws = settings.xwsSettings;
  if (!xws || !xws->xwsEnabled) throw ZellError(K::EnableXWSViaControl);
  if (!xws->webAPIPortNo) throw ZellError(K::XWSPortNotFound);
  if (!xws->clientSocketEnabled) throw ZellError(K::XWSClientSocketsRequired);
  return xws->webAPIPortNo->get();
}

void configXWSSettings(std::optional<bool> reported, DeviceLibrary& dev, const MFPDevice& device,
                       const ApiInfo& session) {
  if (!reported) throw ZellError(K::CannotEnableXWS);  // no XWS section: nothing to switch on
  if (*reported) return;                                // already on
  try {
    // A refusal throws inside the try block, so the handler below catches it too and throws the
    // same kind again; an exception from the library ends the same way.
    if (!dev.setXwsSettings(device, session, true, 8090, 8091, true)) throw ZellError(K::CannotEnableXWS);
  } catch (...) {
    throw ZellError(K::CannotEnableXWS);
  }
}

// --- SSL ----------------------------------------------------------------------------

void checkSsl(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  // A device that already reports some form of SSL needs no certificate from here, and no request
  // is sent.
  if (device.comm.sslAdvanced != zell::SSLSupport::SSLNone) return;
  if (!settingsOrUnknown(dev, device, session).certificateSettings.empty()) return;
  const auto created = dev.createDeviceCertificate(device, session, certificateSubject(), dev.clock().now());
  // This one refusal counts as success: a certificate is already being created, so the code goes
  // on to wait for it. Both code and text must match.
  if (!created && created.error() != ErrorPair{59, "CertificateCreating"}) throw ZellError(K::UnknownError);
  waitForCertificate(dev, device, session, 0);
}

// The starting counter shortens the wait: 8 leaves three reads (8, 9 and 10), and 11 throws
// without reading.
void waitForCertificate(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session, int counter) {
  for (;; ++counter) {
    if (counter > certificateWaitLimit) throw ZellError(K::GeneratingCertificate);
    const auto settings = dev.getRyxSettings(device, session);
    // A failed read counts as "not there yet": it is not logged and uses up one try like an empty
    // certificate list.
    if (settings && !settings->certificateSettings.empty()) return;
    dev.clock().sleepFor(certificateWaitPause);
  }
}

// Switches SSL on, then polls until the MFP reports it. Callers should go on with the returned
// device, since the one passed in still describes the state before the switch.
MFPDevice setupSsl(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  const auto switched = dev.enableOrbitApiSsl(device, session);
  if (!switched) {
    warnPair(switched.error());
    if (switched.error() == ErrorPair{21, "Certificate is not registered"}) throw ZellError(K::InvalidSSLCertificate);
    throw ZellError(K::UnknownError);
  }
  if (switched->first == zell::RebootType::RebootImmediately) throw ZellError(K::UnexpectedReboot);
  MFPDevice requeried = requeryDevice(dev, device.address);
  // The pause follows a successful requery, so the caller's next request comes at least 3 s after
  // the MFP first reported SSL only.
  dev.clock().sleepFor(settlePause);
  return requeried;
}

MFPDevice requeryDevice(DeviceLibrary& dev, const std::string& address) {
  auto& clock = dev.clock();
  const auto limit = installerSettings().requeryLimit;
  const auto start = clock.now();
  // Bounded both by the clock and by the number of pauses, so a clock that
  // does not move still ends the polling.
  const auto maxPasses = limit / requeryPause;
  // A limit of 30 s allows at most 30 passes; slow queries make it fewer, since their time counts
  // against the clock too.
  for (std::int64_t pass = 0; pass < maxPasses && clock.now() - start < limit; ++pass) {
    // The pause comes before the query, so a failed query that jumps to the next pass is still
    // followed by a pause.
    clock.sleepFor(requeryPause);
    zellWrapperLog().debug("Performing MFP Requery");
    std::optional<MFPDevice> device;
    try {
      // Refused while the MFP restarts its server: no warning for that.
      const zell::http::ExpectedFailures expected;
      device = dev.queryDeviceDescription(address);
    } catch (const std::exception& e) {
      zellWrapperLog().debug(std::string("MFP requery failed - ") + e.what());  // the MFP may be restarting its server
      continue;
    }
    // An answer with another SSL state is no failure; polling goes on until SSL only is reported
    // or the limit is reached.
    if (device && device->comm.sslAdvanced == zell::SSLSupport::SSLOnly) {
      zellWrapperLog().debug("Mfp is reporting that it is set for SSL.");
      return *device;
    }
  }
  zellWrapperLog().warning("The MFP did not report SSL only within the requery limit");
  throw ZellError(K::UnknownError);
}

// Makes sure SSL is in use before it restricts WebDAV to SSL only.
void checkSslConfiguration(DeviceLibrary& dev, const MFPDevice& device, const ApiInfo& session) {
  const auto settings = settingsOrUnknown(dev, device, session);
  if (!zell::settingsUseSsl(settings)) throw ZellError(K::SSLNeedsWork);
  const auto written = dev.setWebDavSetting(device, session, zell::SSLSupport::SSLOnly);
  if (!written) {
    warnPair(written.error());
    throw ZellError(K::UnknownError);
  }
  // The settings are read again because an accepted write does not show that the device now uses
  // the value. A failed read here also ends in SSLNeedsWork.
  const auto after = dev.getRyxSettings(device, session);
  if (!after || !zell::davUsesSsl(*after)) throw ZellError(K::SSLNeedsWork);
}

}  // namespace gzell
