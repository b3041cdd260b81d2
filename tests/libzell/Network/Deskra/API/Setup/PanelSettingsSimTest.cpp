// Device information, icons, device settings and the application button
// label against the simulated MFP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Base64.hpp"
#include "base/Errors.hpp"
#include "base/Json.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/API/Setup/AppButton.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceInformation.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceSettings.hpp"
#include "libzell/Network/Deskra/API/Setup/Icon.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "support/SimMfp.hpp"
#include "../../GoldenText.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

using testsupport::SimMfpReply;
using Text = std::expected<std::string, ErrorPair>;
using Flag = std::expected<bool, ErrorPair>;

// Fixture for the four suites below, which are aliases of it. Each test gets its own simulated
// MFP: it prepares the device with setState, force or script, calls a library function with
// device() and one of the identities, then checks the returned value, the state the device now
// holds and the requests that reached its plain HTTP listener.
class SimPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so sim_ stays null and the test body does not run. Nothing in
    // a test may therefore use sim_ before this check has passed.
    if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    sim_ = std::make_unique<testsupport::SimMfp>();
  }

  // Built afresh on each call from the simulator's own address and port, so it works only once
  // SetUp has made sim_. It gives the plain HTTP port, which is why requests() looks at the "http"
  // listener.
  MFPDevice device() const {
    return MFPDevice{"MFP",   MFPFamily::Calvendy, "1.3.6.1", sim_->address(), std::string("00:11:22:33:44:55"),
                     Color{}, Comm{true, false, sim_->httpPort(), SSLSupport::SSLAndPlain},
                     {},      {},                  XWSv20{{2, 0, 0}}, {}};
  }
  // A parsed copy taken at the time of the call; call it again after a further request to see what
  // changed.
  base::Json state() const { return base::Json::parse(sim_->state()); }
  std::vector<testsupport::SimRequest> requests() const { return sim_->requestsOn("http"); }
  // Forces the device's answer to one operation.
  void force(const std::string& operation, const std::string& outcome) {
    // The outcome is pasted in as raw JSON, so callers pass an object such as {"fault": "Busy"} or
    // a bare null, with any XML inside already turned into a JSON string.
    sim_->setState("{\"orbit_outcomes\": {\"" + operation + "\": " + outcome + "}}");
  }

  // Holds a session key and so passes the lock guard. The simulator accepts this key until a test
  // sets another session_key.
  const ApiInfo locked{{6, 4, 3}, Lock{"4F2A9C"}, ApiAuth{"apiadmin", "api-secret"}};
  // A user name and password without a session key. Operations with a lock guard answer this
  // identity with notLocked and send nothing.
  const ApiInfo plain{{6, 4, 3}, UserLogin{"admin", "pw"}, std::nullopt};
  // Passes the lock guard as well, but an operation that must name an operator then throws
  // ProgrammingError while its request is built.
  const ApiInfo none{{6, 4, 3}, NoLogin{}, std::nullopt};
  const ErrorPair notLocked{999, "MFP not locked."};
  std::unique_ptr<testsupport::SimMfp> sim_;
  testsupport::TempDir dir_;
};

// ---------------------------------------------------------------------------
// Device information

using SimDeviceInformation = SimPanel;

TEST_F(SimDeviceInformation, EachFixtureDevice) {
  // The request text and the SOAPAction header both depend on the configured namespaces, so these
  // must be the ones of the golden files.
  const testsupport::ScopedDeviceSettings settings(testsupport::goldenOrbitNamespaces);
  // The identity the request's golden text was written with, but a plain login.
  const ApiInfo identity{{6, 3, 7}, UserLogin{"admin", "pw"}, ApiAuth{"api", "pw"}};
  const std::pair<std::string, std::string> devices[] = {{"calvendy-xws20", "deviceinfo-report-calvendy.txt"},
                                                         {"ulvo-service-mode", "deviceinfo-report-ulvo.txt"}};
  // The fixture device is switched before each read, so one simulator serves both reports. The
  // printed report is compared whole, which covers reading and formatting together.
  for (const auto& [name, report] : devices) {
    sim_->setState("{\"device_information\": \"" + name + "\"}");
    std::ostringstream out;
    printDeviceInformation(getDeviceInformation(device(), identity), out);
    EXPECT_EQ(out.str(), testsupport::readGolden("libzell/Network/Deskra/golden/" + report)) << name;
  }
  // The loop leaves "ulvo-service-mode" selected, so this third read returns that device's serial
  // number. The "%d" in it has to come back as plain text. NoLogin is enough here, since this read
  // neither has the lock guard nor throws for a missing operator.
  EXPECT_EQ(getDeviceInformation(device(), none).serialno, "UL-77 %d");
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 3u);
  // The golden file ends in a newline that the sent body lacks. Only the first request is
  // compared, one made with the identity above.
  EXPECT_EQ(sent[0].body + "\n", testsupport::readGolden("libzell/Network/Deskra/golden/deviceinfo-request.xml"));
  EXPECT_EQ(sent[0].header("SOAPAction"), deviceSettings().orbitApiServiceNamespace);
  EXPECT_EQ(sent[0].header("Content-Type"), "text/xml");
  EXPECT_EQ(sent[0].header("charset"), "utf-8");
}

// This read has no ErrorPair to return, so failure arrives as an exception: IOError when the
// device answers with a fault or an error code, HttpClientError when the connection itself breaks.
TEST_F(SimDeviceInformation, NoDeviceInformationIsRaised) {
  force("AppReqExtGetDeviceInfo", "{\"fault\": \"Busy\"}");
  EXPECT_THROW(getDeviceInformation(device(), locked), base::IOError);
  force("AppReqExtGetDeviceInfo", "{\"code\": 12, \"description\": \"Device busy\"}");
  EXPECT_THROW(getDeviceInformation(device(), locked), base::IOError);
  // A reset is scripted for the connection, while force only picks the content of an answer. The
  // null then takes the place of the code 12 answer forced before.
  sim_->script({.operation = "AppReqExtGetDeviceInfo", .reset = true});
  force("AppReqExtGetDeviceInfo", "null");
  EXPECT_THROW(getDeviceInformation(device(), locked), http::HttpClientError);
}

// ---------------------------------------------------------------------------
// Icons

using SimIcon = SimPanel;

TEST_F(SimIcon, LogoAndListIconsTravelAsAttachments) {
  const auto icon = dir_ / "logo 1.png";
  // The explicit length is needed because the text contains a NUL, at which a plain C string would
  // stop after 8 bytes. The 16 bytes are the 15 written characters and the literal's closing NUL.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff icon", 16);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the upload reads it.
  std::ofstream(icon, std::ios::binary) << bytes;

  EXPECT_EQ(setAppIcon(device(), icon.string(), locked, 12, "qtdbrowser"), Text("Icon registered."));
  EXPECT_EQ(setAppListIcon(device(), locked, icon.string()), Text("Icon registered."));
  // The device files icons by type: "1" is the logo of one application, "3" the icon for the
  // application list.
  const base::Json icons = state()["icons"];
  EXPECT_EQ(icons["1"]["no"], "12");
  EXPECT_EQ(icons["1"]["id"], "qtdbrowser");
  EXPECT_EQ(icons["1"]["element"], "ApplicationLogoIcon");
  EXPECT_EQ(icons["3"]["element"], "ApplicationListIcon");
  // A JSON null: the list icon is sent without an application number, unlike the logo with its 12.
  EXPECT_EQ(icons["3"]["no"], nullptr);
  EXPECT_EQ(icons["3"]["width"], "80");
  // A fixed name sent with the attachment; the local name "logo 1.png" does not reach the device.
  EXPECT_EQ(icons["3"]["file_name"], "ApplicationLogIcon");
  // Compared byte for byte after decoding, so a text conversion or a cut at the NUL anywhere on
  // the way would show.
  for (const char* type : {"1", "3"}) EXPECT_EQ(base::base64Decode(icons[type]["file_b64"].get<std::string>()), std::optional(bytes));

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("MIME-Version"), "1.0");
  EXPECT_TRUE(sent[0].header("Content-Type")->starts_with("multipart/related;boundary=\"")) << *sent[0].header("Content-Type");
  // The signed form carries the attachment's content id, which ends in the device's own address in
  // square brackets.
  EXPECT_NE(sent[0].body.find("<theSignedForm>123456.0002@[" + sim_->address() + "]</theSignedForm>"),
            std::string::npos);

  // Deletes the list icon only; the logo under "1" stays. With no list icon left, the second
  // delete below gets the device's own error 6.
  EXPECT_EQ(deleteAppIcon(device(), locked), Text("Icon deleted."));
  EXPECT_TRUE(state()["icons"].contains("1"));
  EXPECT_FALSE(state()["icons"].contains("3"));
  EXPECT_EQ(deleteAppIcon(device(), locked), Text(std::unexpected(ErrorPair{6, "Icon not registered."})));
}

// Fixes the order of the checks: lock guard, then file, then building the request. Each step is
// shown by an identity or path that would also fail a later one, such as plain with a missing
// file, which gives 999 and not 499.
TEST_F(SimIcon, RefusedBeforeAnythingIsSent) {
  const auto icon = dir_ / "icon.png";
  std::ofstream(icon) << "png";
  const auto missing = (dir_ / "missing.png").string();
  const Text fileNotFound = std::unexpected(ErrorPair{499, "File not found."});
  // The lock guard comes before the file check.
  EXPECT_EQ(setAppIcon(device(), missing, plain, 1, "a"), Text(std::unexpected(notLocked)));
  EXPECT_EQ(setAppListIcon(device(), plain, icon.string()), Text(std::unexpected(notLocked)));
  EXPECT_EQ(deleteAppIcon(device(), plain), Text(std::unexpected(notLocked)));
  // NoLogin gets past the lock guard, so it too reaches the file check. A directory counts as a
  // missing file, as the list icon call shows.
  for (const ApiInfo& who : {locked, none}) {
    EXPECT_EQ(setAppIcon(device(), missing, who, 1, "a"), fileNotFound);
    EXPECT_EQ(setAppListIcon(device(), who, dir_.path().string()), fileNotFound);
  }
  // With a file that exists, NoLogin gets as far as the request, where the missing operator is
  // raised instead of returned.
  EXPECT_THROW(setAppIcon(device(), icon.string(), none, 1, "a"), base::ProgrammingError);
  EXPECT_THROW(deleteAppIcon(device(), none), base::ProgrammingError);
  EXPECT_TRUE(requests().empty());
}

// Shows how device answers map to results: an error code and its description pass through
// unchanged, a fault becomes 500 with the fault's text, and result 1 counts as success.
TEST_F(SimIcon, DeviceRefusals) {
  const auto icon = dir_ / "icon.png";
  std::ofstream(icon) << "png";
  force("AppReqExtSetIcon", "{\"code\": 31, \"description\": \"Icon too large\"}");
  EXPECT_EQ(setAppListIcon(device(), locked, icon.string()), Text(std::unexpected(ErrorPair{31, "Icon too large"})));
  force("AppReqExtDeleteIcon", "{\"fault\": \"Busy\"}");
  EXPECT_EQ(deleteAppIcon(device(), locked), Text(std::unexpected(ErrorPair{500, "Busy"})));
  force("AppReqExtDeleteIcon", "{\"result\": 1}");
  EXPECT_EQ(deleteAppIcon(device(), locked), Text("Icon deleted."));
  // A key that is not the open session's.
  sim_->setState("{\"session_key\": \"other\"}");
  // The key 4F2A9C passes the local guard, which checks only that a key is there; it is the device
  // that compares it and answers with error 2.
  EXPECT_EQ(setAppIcon(device(), icon.string(), locked, 1, "a"), Text(std::unexpected(ErrorPair{2, "Invalid AuthKey."})));
}

// ---------------------------------------------------------------------------
// Device settings

using SimDeviceSettings = SimPanel;

TEST_F(SimDeviceSettings, WritesAndReadsBack) {
  // A new simulator starts with the screensaver off, so the change to true further down is the
  // effect of the write.
  EXPECT_EQ(getScreensaverEnabled(device(), locked), Flag(false));
  EXPECT_EQ(enableScreensaver(device(), locked), Text("Screensaver successfully Activated."));
  EXPECT_EQ(getScreensaverEnabled(device(), locked), Flag(true));
  // Written and read in both directions, because a setter that ignored its argument could still
  // pass with one value.
  EXPECT_EQ(setPrintWithoutAuth(device(), locked, true), Text("Print Without Auth Mode changed."));
  EXPECT_EQ(getPrintWithoutAuth(device(), locked), Flag(true));
  EXPECT_EQ(setPrintWithoutAuth(device(), locked, false), Text("Print Without Auth Mode changed."));
  EXPECT_EQ(getPrintWithoutAuth(device(), locked), Flag(false));
  EXPECT_EQ(setLogoutConfirmation(device(), locked, true),
            Text("Configuration to display logout confirmation changed."));
  // The device stores logout confirmation under setting "1", and true is written as 2. The
  // screensaver read below also takes 2 as on.
  EXPECT_EQ(state()["device_settings"]["1"], "<LogoutSetting><ConfirmationScreen>2</ConfirmationScreen></LogoutSetting>");
  // Unlike the other reads, this one returns text and not a flag, so only the presence of the
  // setting's element is checked.
  const Text panel = getDefaultPanelSetting(device(), locked);
  ASSERT_TRUE(panel.has_value());
  EXPECT_NE(panel->find("<DefaultPanelSetting>"), std::string::npos);
}

TEST_F(SimDeviceSettings, LockGuardAndRefusals) {
  EXPECT_EQ(enableScreensaver(device(), plain), Text(std::unexpected(notLocked)));
  EXPECT_EQ(setLogoutConfirmation(device(), plain, true), Text(std::unexpected(notLocked)));
  EXPECT_EQ(getPrintWithoutAuth(device(), plain), Flag(std::unexpected(notLocked)));
  EXPECT_EQ(getDefaultPanelSetting(device(), plain), Text(std::unexpected(notLocked)));
  EXPECT_THROW(getScreensaverEnabled(device(), none), base::ProgrammingError);
  // Has to stand before the forced answers below, whose calls do reach the device.
  EXPECT_TRUE(requests().empty());

  force("AppReqExtGetDeviceSetting", "{\"fault\": \"Busy\"}");
  // A fault becomes the error 500 in a checked read; the default panel read further down gets the
  // same fault and still returns a value.
  EXPECT_EQ(getScreensaverEnabled(device(), locked), Flag(std::unexpected(ErrorPair{500, "Busy"})));
  // The default panel read hands back the reply unchecked.
  const Text raw = getDefaultPanelSetting(device(), locked);
  ASSERT_TRUE(raw.has_value());
  EXPECT_NE(raw->find("<ErrorDetails>Busy</ErrorDetails>"), std::string::npos);
  force("AppReqExtSetDeviceSetting", "{\"code\": 3, \"description\": \"Locked by another user\"}");
  EXPECT_EQ(enableScreensaver(device(), locked), Text(std::unexpected(ErrorPair{3, "Locked by another user"})));
}

// The flag is read from an Enable element inside ScreenSaverSetting, and there must be exactly one
// with text. Its text is then compared with "2".
TEST_F(SimDeviceSettings, ReadNeedsExactlyOneValue) {
  // Puts the given XML into a successful reply and reads the flag from it. jsonStringLiteral makes
  // the XML a valid JSON string for force.
  const auto answer = [&](const std::string& inner) {
    force("AppReqExtGetDeviceSetting", "{\"result\": 0, \"inner\": " + base::jsonStringLiteral(inner) + "}");
    return getScreensaverEnabled(device(), locked);
  };
  // Enable may sit at any depth below ScreenSaverSetting, and ScreenSaverSetting may itself be
  // nested.
  EXPECT_EQ(answer("<a><ScreenSaverSetting><b><Enable>2</Enable></b></ScreenSaverSetting></a>"), Flag(true));
  // The comparison is on exact text: "02" and " 2" are neither converted to a number nor trimmed,
  // so they read as off.
  for (const char* text : {"1", "02", " 2"})
    EXPECT_EQ(answer(std::string("<ScreenSaverSetting><Enable>") + text + "</Enable></ScreenSaverSetting>"),
              Flag(false));
  // In turn: no setting, an empty Enable, a prefixed name, an Enable outside its setting, and two
  // values. Each raises UserError and is not taken as off.
  for (const char* inner : {"", "<ScreenSaverSetting><Enable/></ScreenSaverSetting>",
                            "<ScreenSaverSetting><x:Enable>2</x:Enable></ScreenSaverSetting>", "<Enable>2</Enable>",
                            "<ScreenSaverSetting><Enable>2</Enable></ScreenSaverSetting>"
                            "<ScreenSaverSetting><Enable>2</Enable></ScreenSaverSetting>"})
    EXPECT_THROW(answer(inner), base::UserError) << inner;
}

// ---------------------------------------------------------------------------
// Application button label

using SimAppButton = SimPanel;

TEST_F(SimAppButton, SetAndReadBack) {
  const testsupport::ScopedDeviceSettings settings(testsupport::goldenOrbitNamespaces);
  // "APP" is the simulator's starting label. The read has no lock guard, so a plain login, and
  // NoLogin below, can use it; the write demands a session key.
  EXPECT_EQ(getAppButtonName(device(), plain), Text("APP"));
  EXPECT_EQ(setAppButtonName(device(), locked, "Bazaro <&> é"), Text("Button name successfully updated."));
  EXPECT_EQ(getAppButtonName(device(), none), Text("Bazaro <&> é"));
  EXPECT_EQ(setAppButtonName(device(), plain, "x"), Text(std::unexpected(notLocked)));
  const auto sent = requests();
  // Read, write, read: the fourth call, with the plain login, was refused before sending.
  ASSERT_EQ(sent.size(), 3u);
  // The golden request with this label: "<" and "&" escaped, ">" and the
  // UTF-8 bytes as they are.
  std::string expected = golden::goldenEntry("panel-requests.txt", "setAppButtonName Bazaro");
  // 19 is the length of "<Name>Bazaro</Name>": 6 for the opening tag, 6 for the label and 7 for
  // the closing tag. Only the label's element changes; the rest stays as in the golden request.
  expected.replace(expected.find("<Name>Bazaro</Name>"), 19, "<Name>Bazaro &lt;&amp;> \xc3\xa9</Name>");
  EXPECT_EQ(sent[1].body, expected);
  // The label read leaves the operator out altogether, which is why it also works with NoLogin.
  EXPECT_EQ(sent[2].body.find("OperatorInfo"), std::string::npos);
}

TEST_F(SimAppButton, RefusalsAndUnreadableLabels) {
  force("AppReqExtSetCustomApplicationSetting", "{\"code\": 9, \"description\": \"Too long\"}");
  EXPECT_EQ(setAppButtonName(device(), locked, "x"), Text(std::unexpected(ErrorPair{9, "Too long"})));
  force("AppReqExtGetCustomApplicationSetting", "{\"fault\": \"Busy\"}");
  EXPECT_EQ(getAppButtonName(device(), locked), Text(std::unexpected(ErrorPair{500, "Busy"})));
  // No label, an empty one and two labels: the read needs exactly one and raises UserError
  // otherwise, although the device reported success.
  for (const char* inner : {"", "<AppButton><Name/></AppButton>",
                            "<AppButton><Name>a</Name></AppButton><AppButton><Name>b</Name></AppButton>"}) {
    force("AppReqExtGetCustomApplicationSetting", "{\"result\": 0, \"inner\": " + base::jsonStringLiteral(inner) + "}");
    EXPECT_THROW(getAppButtonName(device(), locked), base::UserError) << inner;
  }
}

}  // namespace
}  // namespace zell
