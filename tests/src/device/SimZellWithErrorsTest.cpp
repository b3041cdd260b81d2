// The installer's device operations end to end over loopback against the
// simulated MFP, with a clock that never waits.

#include <gtest/gtest.h>

#include <fstream>

#include "base/Json.hpp"
#include "base/Log.hpp"
#include "src/config/Constants.hpp"
#include "src/config/Settings.hpp"
#include "src/device/ZellWithErrors.hpp"
#include "support/FakeClock.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimMfp.hpp"
#include "support/TempDir.hpp"
#include "tests/src/device/FakeDevice.hpp"
#include "tests/src/device/SimMfpDescription.hpp"

namespace {

using namespace gzell;
using namespace std::chrono_literals;
using gzelltest::simMfpDescription;
using K = ZellErrorKind;
using Texts = std::vector<std::string>;

using testsupport::raisedKind;

// A test reads the device record with device(), opens a locked session with login(), runs an
// operation from ZellWithErrors and then checks two things: the simulator's state for the effect,
// and its request list for the traffic that led there.
class SimDeviceOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs, so it must not
    // rely on sim_ or dev_ being set.
    if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    sim_ = std::make_unique<testsupport::SimMfp>();
    // The device record read from a description names the MFP by its
    // address alone, so the device API must be on the fixed ports.
    if (sim_->httpPort() != 80) GTEST_SKIP() << "the simulated MFP needs ports 80 and 443 (root)";
    base::Json state;
    state["description"] = simMfpDescription(80, false);
    sim_->setState(state.dump());
    dev_ = makeLibraryDevice(clock_);
    // The address set here turns up in the certificate request that SslSetupFromPlainToSslOnly
    // examines.
    auto settings = InstallerSettings{};
    settings.supportEmail = "support@example.org";
    setInstallerSettings(settings);
  }
  // The settings outlive the fixture, so the defaults are put back to keep the support address out
  // of later tests.
  void TearDown() override { setInstallerSettings(InstallerSettings{}); }

  base::Json state() const { return base::Json::parse(sim_->state()); }
  // Names come in order of arrival for one listener: "http" and "https" for the device API, "xws"
  // for the application service.
  Texts operations(const std::string& listener) const {
    Texts out;
    for (const auto& r : sim_->requestsOn(listener)) out.push_back(r.operation);
    return out;
  }
  // Gives the first request with that name, or an empty string if there was none, in which case a
  // search for text in it fails the test.
  std::string bodyOf(const std::string& operation) const {
    for (const auto& r : sim_->requests())
      if (r.operation == operation) return r.body;
    return {};
  }
  // The MFP as the compatibility check reads it, and a locked session.
  zell::MFPDevice device() { return reachMfp(*dev_, sim_->address()); }
  zell::ApiInfo login(const zell::MFPDevice& d) { return loginWithLock(*dev_, d, "admin", lockKey_); }
  // Adds a registered application to the simulated MFP.
  void addApplication(int no, const std::string& id, int type, const std::string& detail) {
    // The list is read, extended and written back whole, so the applications already registered
    // stay.
    auto apps = state()["applications"];
    apps.push_back("<Application><ApplicationRegistration><ID>" + id + "</ID><Name>Extra</Name><No>" +
                   std::to_string(no) + "</No><Node>1</Node><FunctionVersion><ApplicationType>" +
                   std::to_string(type) + "</ApplicationType><Major>1</Major><Minor>0</Minor></FunctionVersion>"
                   "</ApplicationRegistration><DetailSetting>" + detail + "</DetailSetting></Application>");
    base::Json s;
    s["applications"] = apps;
    sim_->setState(s.dump());
  }

  // Declared before dev_, which is built from it, so the clock is destroyed after the library
  // device.
  testsupport::FakeClock clock_;
  std::unique_ptr<DeviceLibrary> dev_;
  std::unique_ptr<testsupport::SimMfp> sim_;
  LockKeyCell lockKey_;
};

TEST_F(SimDeviceOps, SslSetupFromPlainToSslOnly) {
  base::Json s;
  s["description_ssl"] = simMfpDescription(443, true);
  // Each count says how often the simulator still gives the old answer. Two old descriptions plus
  // the first new one make three reads, hence three pauses of 1 s; two "creating" answers make the
  // two pauses of 2 s. With the final 3 s that is 10 s recorded and none waited.
  s["ssl_switch_polls"] = 2;
  s["certificate_creating_polls"] = 2;
  sim_->setState(s.dump());

  const auto plain = device();
  EXPECT_EQ(plain.comm.sslAdvanced, zell::SSLSupport::SSLNone);
  const auto session = login(plain);
  // Login leaves the session key issued by the MFP in the cell as well as in the returned session.
  EXPECT_EQ(lockKey_.read(), state()["session_key"].get<std::string>());

  // The certificate is requested while the device is still on plain HTTP; setupSsl then switches
  // the device API over.
  checkSsl(*dev_, plain, session);
  const auto certificateRequest = bodyOf("AppReqExtSetCertificate");
  EXPECT_NE(certificateRequest.find("<Organization>Tavrin Osselt</Organization>"), std::string::npos);
  EXPECT_NE(certificateRequest.find("<Email>support@example.org</Email>"), std::string::npos);
  EXPECT_EQ(state()["ryx"]["certificates"].size(), 1u);

  // Returns a new record and leaves plain as it was, still describing port 80, so calls after the
  // switch have to use the returned one.
  const auto ssl = setupSsl(*dev_, plain, session);
  EXPECT_EQ(ssl.comm.sslAdvanced, zell::SSLSupport::SSLOnly);
  EXPECT_TRUE(ssl.comm.useSsl);
  EXPECT_EQ(ssl.comm.port.get(), 443);
  EXPECT_EQ(state()["ryx"]["orbitapi"]["UseSsl"], "2");
  // Two pauses for the certificate, one before each of the three reads of
  // the description, then the settling pause.
  EXPECT_EQ(clock_.sleeps, (std::vector<std::chrono::microseconds>{2s, 2s, 1s, 1s, 1s, 3s}));

  // The record read back reaches the device API over TLS.
  sim_->clear();
  // The session opened over plain HTTP is still accepted after the switch; just the device record
  // changes.
  EXPECT_EQ(readXwsSettings(*dev_, ssl, session), false);
  EXPECT_EQ(operations("https"), Texts{"AppReqExtGetRemoteSetup"});
}

TEST_F(SimDeviceOps, XwsEnable) {
  const auto d = device();
  const auto session = login(d);
  const auto reported = readXwsSettings(*dev_, d, session);
  ASSERT_EQ(reported, false);
  // With XWS off, the check raises an error that tells the user to enable it, whereas
  // readXwsSettings merely reports false.
  EXPECT_EQ(raisedKind([&] { checkXwsSettings(*dev_, d, session); }), K::EnableXWSViaControl);
  configXWSSettings(reported, *dev_, d, session);
  EXPECT_EQ(state()["remote_setup_sections"].back(),
            "<XWSSetting><SettingEnable>2</SettingEnable><WebServerPortNo>8090</WebServerPortNo>"
            "<ClientSocketEnable>2</ClientSocketEnable><ApplicationPortNo>8091</ApplicationPortNo></XWSSetting>");
  // The port returned is ApplicationPortNo from the section just written, not the web server's
  // 8090.
  EXPECT_EQ(checkXwsSettings(*dev_, d, session), 8091);

  // A plain login cannot write.
  const zell::ApiInfo plainLogin{session.fv, zell::UserLogin{"admin", "admin"}, std::nullopt};
  // This session reuses the version data of the locked one but has no lock, so the write is
  // refused and surfaces as CannotEnableXWS.
  EXPECT_EQ(raisedKind([&] { configXWSSettings(false, *dev_, d, plainLogin); }), K::CannotEnableXWS);
}

TEST_F(SimDeviceOps, XwsAppInstallAndRemoval) {
  const auto d = device();
  const zell::ServiceComm account = zell::WebAPIComm{"Admin", "xws-secret", 8091};
  const zell::AppPackageInfo description{"7C1562B4", "Bazaro", "1.10.2", "0", "Tavrin Osselt", "false"};
  installXwsApp(*dev_, d, account, description, "PACKAGE");
  // The simulator keeps the package in Base64: the seven bytes of "PACKAGE" become "UEFD", "S0FH"
  // and "RQ==".
  EXPECT_EQ(state()["xws_packages"]["7C1562B4"], "UEFDS0FHRQ==");

  removeXwsApp(*dev_, d, account, "7C1562B4");
  EXPECT_TRUE(state()["xws_apps"].empty());
  // Clearing the requests leaves just those of the second removal, which must stop after the
  // listing and send no removal request.
  sim_->clear();
  removeXwsApp(*dev_, d, account, "7C1562B4");  // not installed: counts as removed
  for (const auto& op : operations("xws")) EXPECT_EQ(op, "GetAppList");  // each after its Digest challenge

  base::ScopedLogCapture capture;
  sim_->setState(R"({"xws_failures": {"InstallApp": {"code": 4, "details": "No space"}}})");
  EXPECT_EQ(raisedKind([&] { installXwsApp(*dev_, d, account, description, "PACKAGE"); }), K::XWSInstallFailed);
  // The device's code and details go to the log, while the caller sees just the error kind.
  EXPECT_EQ(capture.messages("ZellWrapper"), Texts{"Error installing app - Code 4; message: No space"});
  const zell::ServiceComm wrong = zell::WebAPIComm{"Admin", "wrong", 8091};
  // A rejected password has no kind of its own here and comes out as UnknownError.
  EXPECT_EQ(raisedKind([&] { removeXwsApp(*dev_, d, wrong, "7C1562B4"); }), K::UnknownError);
}

TEST_F(SimDeviceOps, SaverAndLaunchersCreatedAndRemoved) {
  const auto d = device();
  const auto session = login(d);
  const std::string page = "http://127.0.0.1:8090/7C1562B4/saver/screensaver.html";
  createSaverLauncher(*dev_, d, session, "Bazaro Saver", page);
  // The old "qtdsaver" (number 3) went; the new one has the next number.
  const auto saver = dev_->getApplicationDetails(d, session, 13, saverLauncherName);
  // The result has two layers, and both must be set before the details are read. An application
  // that is gone shows as an empty outer layer, which the checks on numbers 3 and 13 rely on.
  ASSERT_TRUE(saver && *saver);
  EXPECT_EQ(zell::url((*saver)->details), page);
  EXPECT_FALSE(dev_->getApplicationDetails(d, session, 3, saverLauncherName));
  auto ryx = state()["ryx"];
  // Creating the saver does more than register it: the auto reset and the screen saver setting are
  // changed on the device too.
  EXPECT_EQ(ryx["auto_reset"]["PriorityFunction"], "2");
  EXPECT_EQ(ryx["auto_reset"]["Time"], "3");
  EXPECT_EQ(state()["device_settings"]["2"], "<ScreenSaverSetting><Enable>2</Enable></ScreenSaverSetting>");

  // The launcher is found by type and name, not by number; 10 is the type the simulated
  // description gives for screen savers.
  removeLauncher(*dev_, d, session, 10, saverLauncherName);
  EXPECT_FALSE(dev_->getApplicationDetails(d, session, 13, saverLauncherName));

  testsupport::TempDir dir;
  const auto icon = (dir / "bazaro.png").string();
  std::ofstream(icon, std::ios::binary) << "\x89PNG icon";
  createBrowserLauncher(*dev_, d, session, "Bazaro", icon);
  // Removing the saver freed number 13, and with 12 the highest left, the browser launcher gets 13
  // again.
  const auto launcher = dev_->getApplicationDetails(d, session, 13, browserLauncherName);
  ASSERT_TRUE(launcher && *launcher);
  EXPECT_EQ(zell::url((*launcher)->details), browserLauncherUrl);
  sim_->clear();
  createBrowserLauncher(*dev_, d, session, "Bazaro", icon);  // already there: nothing registered
  EXPECT_EQ(operations("http"), (Texts{"AppReqExtGetApplicationList", "AppReqExtGetApplicationDetails"}));

  addApplication(20, storeLauncherName, 11, "<BrowserLauncher><URL>http://127.0.0.1:8090/7C1562B4/index.py</URL>"
                 "<ToolBarSetting><Type>1</Type></ToolBarSetting><StatusBarSetting><Type>1</Type></StatusBarSetting>"
                 "<BrowserSetting><TimeOut>300</TimeOut></BrowserSetting></BrowserLauncher>");
  // The launcher's URL contains "/7C1562B4/", the value of storeAppId, which ties number 20 to
  // this store.
  removeStoreLauncher(*dev_, d, session, storeAppId);
  Texts left;
  for (const auto& app : dev_->getApplicationList(d, session)) left.push_back(std::to_string(app.appno.get()));
  EXPECT_EQ(left, (Texts{"4", "7", "9", "12", "13"}));  // 20 went; the other store's launcher 4 stays

  // Three applications outside the excluded types share the button.
  setAppButtonText(*dev_, d, session, "Bazaro");
  // With the button shared, it gets the general text and not the name passed in.
  EXPECT_EQ(state()["app_button_name"], "APP");
}

TEST_F(SimDeviceOps, KioskRemoval) {
  const auto d = device();
  const auto session = login(d);
  addApplication(20, storeLauncherName, 11, "<BrowserLauncher><URL>http://127.0.0.1:8090/7C1562B4/index.py</URL>"
                 "<ToolBarSetting><Type>1</Type></ToolBarSetting><StatusBarSetting><Type>1</Type></StatusBarSetting>"
                 "<BrowserSetting><TimeOut>300</TimeOut></BrowserSetting></BrowserLauncher>");
  // Another vendor's kiosk application (number 4) stays.
  sim_->setState(R"({"ryx": {"kiosk": {"Enable": "2", "BootApplicationNo": "4", "MfpEnable": null}}})");
  // The kiosk's boot application is number 4, which is not this store's launcher, so kiosk mode
  // stays on ("2").
  removeKioskMode(*dev_, d, session, storeAppId);
  EXPECT_EQ(state()["ryx"]["kiosk"]["Enable"], "2");

  sim_->setState(R"({"ryx": {"kiosk": {"Enable": "2", "BootApplicationNo": "20", "MfpEnable": null}}})");
  sim_->clear();
  removeKioskMode(*dev_, d, session, storeAppId);
  EXPECT_EQ(state()["ryx"]["kiosk"]["Enable"], "1");
  // The boot number is read first, then the application behind it is looked up, and the write
  // comes last, once it has proved to be the store's.
  EXPECT_EQ(operations("http"), (Texts{"AppReqExtGetRemoteSetup", "AppReqExtGetApplicationDetails",
                                       "AppReqExtGetApplicationDetails", "AppReqExtSetRemoteSetup"}));

  sim_->setState(R"({"orbit_outcomes": {"AppReqExtGetRemoteSetup": {"code": 3, "description": "Busy"}}})");
  // A failed read of the setup raises an error; it is not taken to mean that there is no kiosk
  // mode to remove.
  EXPECT_EQ(raisedKind([&] { removeKioskMode(*dev_, d, session, storeAppId); }), K::UnknownError);
}

TEST_F(SimDeviceOps, CertificateListingAndDeletion) {
  const auto d = device();
  const auto session = login(d);
  auto serials = [&](const zell::MFPDevice& device) {
    Texts out;
    for (const auto& c : listDeviceCertificates(*dev_, device, session)) out.push_back(c.certificateSerial);
    return out;
  };
  EXPECT_EQ(serials(d), (Texts{"01", "0A1B", "0A1B5C"}));
  auto old = d;
  // Just the family in the copied record differs, and that alone shortens the list from three
  // certificates to one.
  old.mfpFamily = zell::MFPFamily::Vorna;
  EXPECT_EQ(serials(old), Texts{"01"});

  const auto listed = listDeviceCertificates(*dev_, d, session);
  // Deletion goes by certificate ID, not serial. Entry 1 has serial "0A1B"; "0A1B5C", which begins
  // with the same digits, has to survive.
  deleteDeviceCertificate(*dev_, d, session, listed.at(1).certificateId);
  EXPECT_EQ(serials(d), (Texts{"01", "0A1B5C"}));

  base::ScopedLogCapture capture;
  // An unknown ID is logged and not raised, unlike the failed operations in the other tests.
  deleteDeviceCertificate(*dev_, d, session, 99);
  EXPECT_EQ(capture.messages("ZellWrapper"), Texts{"Error deleting certificate  - Code 31; message: Certificate not found."});
}

}  // namespace
