/*
 * Checks the XML requests and reply reading used for device certificate setup and for registering
 * an application with its detail settings. Requests are built from an ApiInfo and then either
 * compared with golden files or parsed back into short child lists. The sending functions are
 * called only with arguments that must be refused before a connection is tried. Replies go through
 * the same chain of status check, XML reader and single-value check, so each kind of failure can
 * be told apart.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/API/RyxFixtures.hpp"
#include "libzell/Network/Deskra/API/Setup/CertificateSetup.hpp"
#include "libzell/Network/Deskra/API/Setup/Registration.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

using namespace std::chrono;
using testing::expectGolden;
using testing::okReply;

// A device nothing listens at: only the operator guard keeps a call from
// failing with a connection error.
const MFPDevice nowhere{"MFP", MFPFamily::Orvo, "", "127.0.0.1", std::string(""), Color{},
                        Comm{true, false, 1, SSLSupport::SSLNone}, {}, {}, XWSvUnknown{""}, {}};
// Neither login is a Lock, which the sending functions need. This one comes back as an error
// value, while noLogin raises a ProgrammingError.
const ApiInfo plainLogin{{6, 3, 7}, UserLogin{"admin", "pw"}, std::nullopt};
const ApiInfo noLogin{{6, 3, 7}, NoLogin{}, std::nullopt};

// Builds a UTC time point; with the time of day left out it is midnight.
sys_seconds at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The texts of the named element's children in document order, as "a,b,c".
std::string childTexts(const std::string& document, const std::string& element) {
  return runXmlReader(
      [&](pugi::xml_node root) {
        std::string out;
        // The children of all matching elements run into one list, so an unexpected second element
        // shows up as extra entries. A child that holds only elements has no text of its own and
        // appears as "name=".
        for (pugi::xml_node e : elementsNamed(root, element))
          for (pugi::xml_node c : e.children()) out += (out.empty() ? "" : ",") + std::string(c.name()) + "=" + c.text().get();
        return out;
      },
      document);
}

class DeviceRequests : public ::testing::Test {
 protected:
  // Starts from default settings so that only the two subject fields set here differ. The golden
  // certificate request depends on these values.
  testsupport::ScopedDeviceSettings settings_{[](DeviceSettings& s) {
    s = DeviceSettings{};
    s.deviceCertificateSubject.organization = "Bazaro Test Org";
    s.deviceCertificateSubject.email = "pki@bazaro.example";
  }};
};

TEST_F(DeviceRequests, CertificateRequests) {
  const ApiInfo info{{6, 3, 7}, Lock{"S3SSION"}, ApiAuth{"api", "pw"}};
  expectGolden("certificate-admin-only.xml", adminOnlySecurityModeRequest(info));
  expectGolden("certificate-create.xml",
               createDeviceCertificateRequest(info, deviceSettings().deviceCertificateSubject, at(2026, 3, 5, 23, 59, 59)));
  // The time of day is dropped, never rounded: 23:59:59 on March 5 still gives Day=5 with a zero
  // time. The other rows cover the last day of a year and a leap day.
  const std::pair<sys_seconds, std::string> dates[] = {
      {at(2026, 3, 5, 23, 59, 59), "Year=2026,Month=3,Day=5,Hour=00,Minute=00,Second=00"},
      {at(2026, 12, 31), "Year=2026,Month=12,Day=31,Hour=00,Minute=00,Second=00"},
      {at(2026, 3, 5, 22, 30), "Year=2026,Month=3,Day=5,Hour=00,Minute=00,Second=00"},
      {at(2028, 2, 29, 12), "Year=2028,Month=2,Day=29,Hour=00,Minute=00,Second=00"},
  };
  for (const auto& [now, texts] : dates)
    EXPECT_EQ(childTexts(writeXml({startDateElement(now)}), "StartDate"), texts);
  // A negative number must be written with its sign. The values map in order to ApplicationType,
  // Major and Minor, and Special stays empty.
  const ApiInfo negative{{-1, 0, 3}, Lock{"K"}, std::nullopt};
  EXPECT_EQ(childTexts(adminOnlySecurityModeRequest(negative), "FunctionVersion"),
            "ApplicationType=-1,Major=0,Minor=3,Special=");
}

TEST_F(DeviceRequests, CertificateSubjectNeverLogged) {
  const ApiInfo info{{6, 3, 7}, Lock{"S3SSION"}, std::nullopt};
  base::ScopedLogCapture capture;
  base::Logger("CertificateSetupTest")
      .debug(createDeviceCertificateRequest(info, deviceSettings().deviceCertificateSubject, at(2026, 3, 5)));
  const auto lines = capture.messages("CertificateSetupTest");
  // Must stop the test on failure, since the checks below index lines[0].
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("Bazaro Test Org"), std::string::npos);
  EXPECT_EQ(lines[0].find("pki@bazaro.example"), std::string::npos);
  // The whole content of CertificateDetail is masked while the elements around it stay readable.
  // This also shows that the message was logged and not just dropped, which the two absence checks
  // above could not tell.
  EXPECT_NE(lines[0].find("<CertificateDetail>***</CertificateDetail><StartDate>"), std::string::npos);
}

TEST_F(DeviceRequests, GuardsSendNothing) {
  const auto now = at(2026, 1, 1);
  // A connection attempt would give some other error, so this exact pair shows that the guard
  // answered first.
  EXPECT_EQ(setAdminOnlySecurityMode(nowhere, plainLogin).error(), (ErrorPair{999, "MFP not locked."}));
  EXPECT_EQ(createDeviceCertificate(nowhere, plainLogin, now).error(), (ErrorPair{999, "MFP not locked."}));
  EXPECT_EQ(registerApplication(nowhere, plainLogin, {10, 2, 0}, "n", "i", "z", "KEY").error(),
            (ErrorPair{999, "MFP not locked."}));
  EXPECT_EQ(setScreensaverDetails(nowhere, plainLogin, 1, "u").error(), (ErrorPair{999, "MFP not locked."}));
  EXPECT_EQ(setBrowserLauncherDetails(nowhere, plainLogin, 1, "u", false, false).error(),
            (ErrorPair{999, "MFP not locked."}));
  EXPECT_EQ(setPullPrintDetails(nowhere, plainLogin, 1, "a", 1, false, 1).error(), (ErrorPair{999, "MFP not locked."}));
  // Having no login at all counts as a caller's mistake and is thrown, not returned as an
  // ErrorPair.
  EXPECT_THROW(createDeviceCertificate(nowhere, noLogin, now), base::ProgrammingError);
  EXPECT_THROW(setScreensaverDetails(nowhere, noLogin, 1, "u"), base::ProgrammingError);
  // The newer form without a key fails before anything is sent.
  const ApiInfo newer{{6, 3, 5}, Lock{"K"}, std::nullopt};
  // The Lock passes the operator guard here, so it is the key check that stops the call. A missing
  // key and an empty one are treated alike.
  EXPECT_THROW(registerApplication(nowhere, newer, {10, 2, 0}, "n", "i", "z", std::nullopt), base::ProgrammingError);
  EXPECT_THROW(registerApplication(nowhere, newer, {10, 2, 0}, "n", "i", "z", ""), base::ProgrammingError);
}

TEST_F(DeviceRequests, RegistrationForms) {
  const std::string key = deviceSettings().applicationRegistrationKeys[0];
  // An empty key would be found in any text and make the searches below meaningless.
  ASSERT_EQ(key.size(), 288u);
  // The newer form starts at 6.3.5. Versions compare from the left, so 7.0.0 is newer despite its
  // zeros and 5.9.9 is older despite its nines.
  const std::pair<FunctionVersion, bool> forms[] = {
      {{6, 3, 5}, true},  {{6, 4, 0}, true},  {{7, 0, 0}, true},  {{10, 1, 0}, true},
      {{6, 3, 4}, false}, {{6, 2, 9}, false}, {{5, 9, 9}, false}, {{1, 3, 0}, false},
  };
  for (const auto& [fv, newer] : forms) {
    const std::string text =
        registerApplicationRequest(ApiInfo{fv, Lock{"K"}, std::nullopt}, {10, 2, 0}, "Bazaro Saver", "qtdsaver", "zell", key);
    // In the newer form the key comes before FunctionVersion, under a prefixed element. For older
    // versions the same search must find nothing.
    EXPECT_EQ(text.find("<api:AppReqExtSetApplication xmlns:api=\"http://www.deskra.example/service/ExtOrbitAPI\">"
                        "<SolutionKey>" + key + "</SolutionKey><FunctionVersion>") != std::string::npos,
              newer)
        << base::show(fv);
    // The older form leaves the key out even though the caller passed one.
    EXPECT_EQ(text.find(key) != std::string::npos, newer);
  }
  const ApiInfo info{{6, 3, 8}, Lock{"S3SSION"}, std::nullopt};
  // The "&" and "<" in the name make the golden file cover XML escaping too.
  expectGolden("register-application-newer.xml",
               registerApplicationRequest(info, {10, 2, 0}, "Bazaro Saver & <co>", "qtdsaver", "zell", key));
  EXPECT_EQ(childTexts(registerApplicationRequest(info, {10, 2, 0}, "Bazaro Saver", "qtdsaver", "zell", key),
                       "ApplicationRegistration"),
            "Name=Bazaro Saver,ID=qtdsaver,No=1,Node=zell,FunctionVersion=");
  // The key never reaches the log.
  base::ScopedLogCapture capture;
  base::Logger("RegistrationTest").debug(registerApplicationRequest(info, {10, 2, 0}, "n", "i", "z", key));
  const auto lines = capture.messages("RegistrationTest");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find(key), std::string::npos);
  // The element survives in the log, so only its content is hidden.
  EXPECT_NE(lines[0].find("<SolutionKey>"), std::string::npos);
}

TEST_F(DeviceRequests, DetailKinds) {
  const ApiInfo info{{6, 3, 8}, Lock{"S3SSION"}, std::nullopt};
  expectGolden("screensaver-details.xml", detailsRequest(info, 12, screensaverDetails("http://127.0.0.1:8090/")));
  expectGolden("browser-launcher-details.xml",
               detailsRequest(info, 12, browserLauncherDetails("http://127.0.0.1:8090/bazr/index.py?a=1&b=2", false, false)));
  expectGolden("pull-print-details.xml", detailsRequest(info, 3, pullPrintDetails("print & co", 631, false, 1)));
  // The first flag sets both Type values to 2 whatever the second one says; the second flag alone
  // changes only the second Type.
  const std::tuple<bool, bool, std::vector<std::string>> bars[] = {
      {false, false, {"1", "1"}}, {false, true, {"1", "2"}}, {true, false, {"2", "2"}}, {true, true, {"2", "2"}}};
  for (const auto& [tool, status, types] : bars) {
    // The detail builders return content without a single root, so it is wrapped in a throwaway
    // element before it is parsed.
    const std::string text = writeXml({xmlElement("D", browserLauncherDetails("u", tool, status))});
    EXPECT_EQ(runXmlReader([](pugi::xml_node r) { return elementTexts(r, "Type"); }, text), types);
    EXPECT_EQ(childTexts(text, "BrowserInfo"), "Cookie=1,FolderID=Placeholder,TimeOut=300,PrimaryURL=u");
  }
  // On is written as 2 here, not as 1 or true.
  EXPECT_EQ(childTexts(writeXml({xmlElement("D", pullPrintDetails("a", 631, true, -1))}), "SslSetting"), "Enable=2");
  EXPECT_EQ(childTexts(writeXml({xmlElement("D", pullPrintDetails("a", 631, true, -1))}), "PullFunction"),
            "AppNode=BEEFED,JobNotifySetting=,AuthenticationType=-1,WithRelayServerAuthentication=1");
  // With no details only the application number remains, and a negative one is passed through
  // unchecked.
  EXPECT_EQ(childTexts(detailsRequest(info, -1, {}), "ApplicationRegistration"), "No=-1");
}

TEST(RegistrationReply, ApplicationNumber) {
  // The status check runs first and hands only good replies to the reader. The reader may return
  // up to two numbers because exactlyOne needs to see a second one to reject it. Conversion to int
  // happens last, in get().
  auto number = [](const std::string& inner) {
    return checkOrbitApiReply(
        [](const std::string& reply) {
          return exactlyOne(runXmlReader([](pugi::xml_node r) { return applicationNumberReader(r, 2); }, reply),
                            applicationNumberFailure)
              .get();
        },
        inner);
  };
  EXPECT_EQ(number(okReply("<ApplicationRegistration><No> 12 </No></ApplicationRegistration>")).value(), 12);
  EXPECT_EQ(number(okReply("<ApplicationRegistration><X><No>17</No></X></ApplicationRegistration>")).value(), 17);
  // The error wins even though the reply also carries a usable number.
  EXPECT_EQ(number(testing::errorReply(9, "Busy", "<ApplicationRegistration><No>1</No></ApplicationRegistration>"))
                .error(),
            (ErrorPair{9, "Busy"}));
  // No number, a number under a prefixed name and two numbers all end in the same user error.
  for (const std::string inner :
       {"", "<ApplicationRegistration><a:No>1</a:No></ApplicationRegistration>",
        "<ApplicationRegistration><No>1</No></ApplicationRegistration><ApplicationRegistration><No>2</No>"
        "</ApplicationRegistration>"}) {
    try {
      number(okReply(inner));
      ADD_FAILURE() << inner;
    } catch (const base::UserError& e) {
      EXPECT_STREQ(e.what(), applicationNumberFailure);
    }
  }
  // One text was found, so exactlyOne is satisfied and the failure comes from the conversion, with
  // a different exception type.
  EXPECT_THROW(number(okReply("<ApplicationRegistration><No>x</No></ApplicationRegistration>")), base::ConversionError);
  EXPECT_EQ(registeredMessage(okReply("")), "App successfully Registered.");
}

}  // namespace
}  // namespace zell
