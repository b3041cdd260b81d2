// Remote-setup settings, device and browser certificates and application
// registration against the simulated MFP.
#include <gtest/gtest.h>

#include <chrono>

#include "base/Base64.hpp"
#include "base/Errors.hpp"
#include "base/Json.hpp"
#include "libzell/Network/Deskra/API/Ryx/SetRemoteSetup.hpp"
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"
#include "libzell/Network/Deskra/API/Setup/BrowserCertificateList.hpp"
#include "libzell/Network/Deskra/API/Setup/CertificateSetup.hpp"
#include "libzell/Network/Deskra/API/Setup/DeleteBrowserCertificate.hpp"
#include "libzell/Network/Deskra/API/Setup/Login.hpp"
#include "libzell/Network/Deskra/API/Setup/Registration.hpp"
#include "libzell/Network/Deskra/API/Setup/SetBrowserCertificate.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimMfp.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

using namespace std::chrono_literals;

// A clock that never waits: sleeping moves its time on.
class FakeClock : public platform::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return now_; }
  // Time advances by exactly the requested pause, so a test can work out how many pauses fit into
  // a time limit.
  void sleepFor(std::chrono::microseconds d) override {
    now_ += d;
    ++sleeps;
  }
  int sleeps = 0;

 private:
  // The start date is fixed because the certificate test looks for it in the request body.
  std::chrono::system_clock::time_point now_{std::chrono::sys_days{std::chrono::year{2026} / 3 / 5}};
};

// Shared fixture: each test gets its own simulated device, started in SetUp. The aliases further
// down give the tests separate suite names while using the same set-up.
class SimRyx : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from here with sim_ still null. GoogleTest then leaves out the test body, so
    // the bodies may use sim_ without checking it.
    if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    sim_ = std::make_unique<testsupport::SimMfp>();
    // This key has to equal the one in locked, which the tests use as their valid session.
    sim_->setState(R"({"session_key": "S3SSION"})");
  }
  testsupport::ScopedDeviceSettings settings_{testsupport::defaultDeviceSettings};

  // Built anew on each call from the running simulator's address and port, so it may be used only
  // after SetUp has created sim_.
  MFPDevice device() const {
    return MFPDevice{"MFP",   MFPFamily::Calvendy, "1.3.6.1", sim_->address(), std::string("00:11:22:33:44:55"),
                     Color{}, Comm{true, false, sim_->httpPort(), SSLSupport::SSLAndPlain},
                     {},      {},                  XWSv20{{2, 0, 0}}, {}};
  }
  base::Json state() const { return base::Json::parse(sim_->state()); }
  // Lists the operations in the order in which the simulator returns its recorded requests.
  std::vector<std::string> operations() const {
    std::vector<std::string> out;
    for (const auto& r : sim_->requestsOn("http")) out.push_back(r.operation);
    return out;
  }

  // Two ways to identify the caller: locked carries the session key, while plain is a user login
  // that the calls tried with it refuse.
  const ApiInfo locked{{6, 3, 8}, Lock{"S3SSION"}, std::nullopt};
  const ApiInfo plain{{6, 3, 8}, UserLogin{"Admin", "admin"}, std::nullopt};
  std::unique_ptr<testsupport::SimMfp> sim_;
};

using SimRyxSettings = SimRyx;
using SimDeviceCertificate = SimRyx;
using SimBrowserCertificates = SimRyx;
using SimRegistration = SimRyx;

TEST_F(SimRyxSettings, QueryFollowsTheWrites) {
  // This first state is kept for comparison, as the later queries must reflect the writes made in
  // between.
  auto before = getRyxSettings(device(), locked);
  ASSERT_TRUE(before) << before.error().text;
  EXPECT_EQ(deviceXwsEnabled(*before), std::optional<bool>(false));
  EXPECT_FALSE(davUsesSsl(*before));
  EXPECT_FALSE(hasCertificateSettings(*before));
  EXPECT_EQ(before->tcpSockets.socketsPort.get(), 59158);
  // No reset screen was written yet; the value 2 changes to 3 only after setAutoResetSetting
  // below.
  EXPECT_EQ(resetScreenOrDefault(device(), *before), 2);

  ASSERT_TRUE(setXwsSettings(device(), locked, true, 8090, 8091, true));
  ASSERT_TRUE(setWebDavSetting(device(), locked, SSLSupport::SSLOnly));
  ASSERT_TRUE(setAutoResetSetting(device(), locked, 3, 120));
  ASSERT_TRUE(disableSpecifiedAppMode(device(), locked));
  auto after = getRyxSettings(device(), locked);
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_EQ(deviceXwsEnabled(*after), std::optional<bool>(true));
  EXPECT_EQ(xwsWebApiPort(*after)->get(), 8091);
  EXPECT_TRUE(davUsesSsl(*after));
  EXPECT_EQ(after->autoResetSetting.resetTimeout.get(), 120);
  EXPECT_EQ(resetScreenOrDefault(device(), *after), 3);
  EXPECT_FALSE(after->kioskSettings->kioskEnabled);
  EXPECT_NE(*before, *after);

  // Switches the simulator to sending both certificate shapes and no XWS or kiosk section, to see
  // the mixed list and the empty optionals through a real request.
  sim_->setState(R"({"ryx": {"certificates": ["legacy", "new"], "security_mode": "2", "xws": null, "kiosk": null}})");
  auto both = getRyxSettings(device(), locked);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->certificateSettings.size(), 2u);
  EXPECT_EQ(certificateDetail(both->certificateSettings[0]).organization, "Deskra Sim");
  EXPECT_EQ(deviceCertificates(both->certificateSettings[1]).at(0).certId.get(), 1);
  EXPECT_TRUE(settingsUseSsl(*both));
  EXPECT_FALSE(deviceXwsEnabled(*both));
  EXPECT_FALSE(both->kioskSettings);

  EXPECT_EQ(getRyxSettings(device(), plain).error(), (ErrorPair{999, "MFP not locked."}));
  // Makes the device itself answer with an error; its code and text must come through unchanged.
  sim_->setState(R"({"orbit_outcomes": {"AppReqExtGetRemoteSetup": {"code": 12, "description": "Device busy"}}})");
  EXPECT_EQ(getRyxSettings(device(), locked).error(), (ErrorPair{12, "Device busy"}));
  // The refused call with plain came before this one, so the last recorded operation belongs to
  // the query that did reach the device.
  EXPECT_EQ(operations().back(), "AppReqExtGetRemoteSetup");
}

TEST_F(SimDeviceCertificate, CreationAndTheCreatingWait) {
  FakeClock clock;
  auto created = createDeviceCertificate(device(), locked, clock.now());
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(*created, RebootType::RebootNotRequired);
  // A second creation while the first runs is refused the same way.
  EXPECT_EQ(createDeviceCertificate(device(), locked, clock.now()).error(), (ErrorPair{59, "CertificateCreating"}));
  // Asks again every 2 seconds for up to 60. The creation answers three times that it is still
  // running, so the wait ends after three pauses, 6 seconds of fake time.
  auto settings = waitWhileCertificateCreating(device(), locked, clock, 2s, 60s);
  ASSERT_TRUE(settings) << settings.error().text;
  EXPECT_EQ(clock.sleeps, 3);  // a pause after each of the three "CertificateCreating" answers
  ASSERT_EQ(settings->certificateSettings.size(), 1u);
  EXPECT_EQ(settings->certificateSettings[0].index(), 1u);
  EXPECT_TRUE(certificateUsesSsl(settings->certificateSettings[0]));
  const auto requests = sim_->requestsOn("http");
  const std::string& body = requests.front().body;
  // Month and day go out without leading zeros. The first recorded request is the creation, which
  // is why its body is the one examined.
  EXPECT_NE(body.find("<StartDate><Year>2026</Year><Month>3</Month><Day>5</Day>"), std::string::npos);
  EXPECT_NE(body.find("<CertificationSettingType>1</CertificationSettingType>"), std::string::npos);

  // The wait gives up after its time limit with the device's answer.
  sim_->setState(R"({"certificate_creating_polls": 100, "ryx": {"certificates": []}})");
  // A new clock starts its pause count at zero again, so the count below belongs to this wait
  // alone.
  FakeClock late;
  ASSERT_TRUE(createDeviceCertificate(device(), locked, late.now()));
  EXPECT_EQ(waitWhileCertificateCreating(device(), locked, late, 10s, 30s).error(),
            (ErrorPair{59, "CertificateCreating"}));
  // Pauses of 10 seconds within a limit of 30 allow exactly three before the wait gives up.
  EXPECT_EQ(late.sleeps, 3);

  // Changing the security mode asks for a reboot, whereas creating the certificate did not;
  // callers have to look at the returned value.
  EXPECT_EQ(setAdminOnlySecurityMode(device(), locked).value(), RebootType::RebootRequired);
  EXPECT_EQ(state()["ryx"]["security_mode"].get<std::string>(), "2");
  EXPECT_EQ(createDeviceCertificate(device(), plain, late.now()).error(), (ErrorPair{999, "MFP not locked."}));
}

TEST_F(SimBrowserCertificates, RoundTrip) {
  auto roots = getBrowserCertificateList(device(), locked, 1);
  ASSERT_TRUE(roots) << roots.error().text;
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ(roots->at(0).certificateSubject.commonName, "Sim Root CA");
  EXPECT_EQ(roots->at(0).certificateValidity, "2040-1-1 0:0:0");

  std::string certificate;
  // The 300 bytes run through the values 0 to 255 and then start again up to 43. Zero bytes and
  // bytes above 127 must survive the upload, so the content may not be treated as a C string or as
  // text.
  for (int i = 0; i < 300; ++i) certificate += static_cast<char>(i);
  EXPECT_EQ(setBrowserCertificate(device(), locked, 4, certificate).value(), "Certificate Installed.");
  // Decoding what the simulator stored and comparing it with the input proves that the bytes
  // arrived unchanged.
  EXPECT_EQ(base::base64Decode(state()["browser_certificates_installed"][0].get<std::string>()).value(), certificate);
  auto others = getBrowserCertificateList(device(), locked, 4);
  ASSERT_TRUE(others);
  ASSERT_EQ(others->size(), 3u);
  // The installed certificate is the last of the three entries, and its ID is what the deletion
  // below needs.
  EXPECT_EQ(others->at(2).certificateSubject.commonName, "cert");
  // Request 0 was the first list query, so index 1 is the upload; adding a call before it would
  // shift this index.
  const auto installed = sim_->requestsOn("http").at(1);
  EXPECT_TRUE(installed.header("Content-Type")->starts_with("multipart/related;boundary=\""));

  EXPECT_EQ(deleteBrowserCertificate(device(), locked, others->at(2).certificateId).value(), "Certificate Deleted.");
  // The count falls from three to two, so one entry was removed and the others stayed.
  EXPECT_EQ(getBrowserCertificateList(device(), locked, 4)->size(), 2u);
  EXPECT_EQ(deleteBrowserCertificate(device(), locked, 99).error(), (ErrorPair{31, "Certificate not found."}));
  EXPECT_EQ(getBrowserCertificateList(device(), plain, 1).error(), (ErrorPair{999, "MFP not locked."}));
}

TEST_F(SimRegistration, ScreenSaverAndLauncher) {
  // The simulator is given the same key that the library settings hold, so that the registration
  // below is accepted.
  const std::string key = deviceSettings().applicationRegistrationKeys[0];
  sim_->setState(R"({"registration_keys": [")" + key + R"("]})");
  auto saver = registerApplication(device(), locked, {10, 2, 0}, "Bazaro Saver", "qtdsaver", "zell", key);
  ASSERT_TRUE(saver) << saver.error().text;
  EXPECT_EQ(*saver, 13);  // the fixture's highest number is 12
  EXPECT_EQ(setScreensaverDetails(device(), locked, *saver, "http://127.0.0.1:8090/").value(),
            "App successfully Registered.");
  // With this lower version a registration goes through without a key; with 6.3.8 a missing key
  // throws, as the end of this test shows.
  const ApiInfo older{{6, 3, 4}, Lock{"S3SSION"}, std::nullopt};
  auto launcher = registerApplication(device(), older, {11, 1, 0}, "Bazaro", "qtdbrowser", "zell", std::nullopt);
  ASSERT_TRUE(launcher);
  // The number follows the 13 just given to the screen saver, so the two registrations must stay
  // in this order.
  EXPECT_EQ(*launcher, 14);
  EXPECT_EQ(setBrowserLauncherDetails(device(), locked, *launcher, "http://127.0.0.1:8090/bazr/index.py", false,
                                      false)
                .value(),
            "App successfully Registered.");
  // Number 99 was never handed out; details can be set only for an application that is already
  // registered.
  EXPECT_EQ(setPullPrintDetails(device(), locked, 99, "print.example", 631, true, 1).error(),
            (ErrorPair{4, "Application not registered."}));
  const std::string apps = state()["applications"].dump();
  EXPECT_NE(apps.find("<FolderID>qtdScreenSaver</FolderID>"), std::string::npos);
  EXPECT_NE(apps.find("<ID>qtdbrowser</ID>"), std::string::npos);
  // A wrong key is refused by the device; none at all never leaves the library.
  EXPECT_EQ(registerApplication(device(), locked, {10, 2, 0}, "n", "i", "zell", "00").error(),
            (ErrorPair{22, "Invalid solution key."}));
  // The request count is taken before the call without a key and compared afterwards, which shows
  // that the exception comes before anything is sent.
  const auto sent = sim_->requestsOn("http").size();
  EXPECT_THROW(registerApplication(device(), locked, {10, 2, 0}, "n", "i", "zell", std::nullopt),
               base::ProgrammingError);
  EXPECT_EQ(sim_->requestsOn("http").size(), sent);
  EXPECT_EQ(registerApplication(device(), plain, {10, 2, 0}, "n", "i", "zell", key).error(),
            (ErrorPair{999, "MFP not locked."}));
}

}  // namespace
}  // namespace zell
