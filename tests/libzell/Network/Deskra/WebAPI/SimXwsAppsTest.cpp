// XWS web-service operations against the simulated MFP (TLS, Digest as Admin).
#include <gtest/gtest.h>

#include "base/Base64.hpp"
#include "base/Errors.hpp"
#include "base/Json.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/WebAPI/AppList.hpp"
#include "libzell/Network/Deskra/WebAPI/DebugMode.hpp"
#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"
#include "libzell/Network/Deskra/WebAPI/RemoveApp.hpp"
#include "libzell/Network/Deskra/WebAPI/RestoreBackupData.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "support/SimMfp.hpp"
#include "../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

// Runs the client operations against a simulator created anew for each test, then looks at both
// ends: the reply the caller gets, and the requests and state the simulator recorded. Tests
// prepare the simulator with setState or script before calling an operation.
class SimXwsApps : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<testsupport::SimMfp>();
    // The address is known only once the simulator exists, so the device built with an empty
    // address below is replaced here.
    device = testing::webPlatformDevice(MFPFamily::Calvendy, sim->address());
  }
  // Parsed afresh on each call, so a stored result is a snapshot; take it after the operation
  // whose effect is being checked.
  base::Json state() const { return base::Json::parse(sim->state()); }
  std::string stateBytes(const base::Json& b64) const { return base::base64Decode(b64.get<std::string>()).value(); }
  // The one XWS request of the test that passed the login.
  testsupport::SimRequest lastXwsRequest() const { return sim->requestsOn("xws").back(); }

  // Declared before the simulator, so the settings are in place before it starts and are put back
  // only after it is destroyed.
  testsupport::ScopedDeviceSettings settings{testsupport::defaultDeviceSettings};
  std::unique_ptr<testsupport::SimMfp> sim;
  MFPDevice device = testing::webPlatformDevice(MFPFamily::Calvendy, "");
  ServiceComm credentials = WebAPIComm{"Admin", "xws-secret", 8091};
  // As the installer passes it: the WebDAV account, whose password the
  // device also takes for the web service.
  ServiceComm davCredentials = DavComm{"webdav", "xws-secret", 443, true};
};

// The last value, the kiosk text, does not appear in the AppInfo that InstallApp sends, as the
// expected body below shows.
const AppPackageInfo storeInfo{"com.bazaro.store", "Bazaro Store", "1.2.0", "1", "Bazaro", "0"};

TEST_F(SimXwsApps, InstallSendsThePackageByteForByte) {
  // Holds the 256 byte values in order, followed by the first seven characters of a delimiter
  // line. NUL, line ends and an incomplete boundary must all pass through unchanged.
  std::string package;
  for (int i = 0; i < 256; ++i) package += static_cast<char>(i);
  package += std::string("\r\n--MIME", 7);
  const auto result = installApp(device, credentials, package, storeInfo);
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(*result, "install completed.");
  const auto s = state();
  EXPECT_EQ(stateBytes(s["xws_packages"]["com.bazaro.store"]), package);
  EXPECT_EQ(s["xws_apps"][0]["Name"], "Bazaro Store");

  const auto request = lastXwsRequest();
  EXPECT_EQ(request.operation, "InstallApp");
  EXPECT_EQ(request.header("Content-Type"), "multipart/mixed, boundary=MIME_boundary");
  EXPECT_EQ(request.header("SOAPAction"), "http://www.deskra.example/XWS/WebAPI/InstallApp");
  // The SOAP envelope is the first part and the raw package the second. No length is sent for the
  // package, so only the boundary marks its end.
  EXPECT_EQ(request.body,
            "--MIME_boundary\r\nContent-Type: text/xml;charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<InstallApp xmlns=\"http://www.deskra.example/XWS/WebAPI\"><AppInfo><AppID>com.bazaro.store</AppID>"
            "<Name>Bazaro Store</Name><Version>1.2.0</Version><AppType>1</AppType><VendorName>Bazaro</VendorName>"
            "</AppInfo></InstallApp></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n\r\n"
            "--MIME_boundary\r\nContent-Type: application/octet-stream\r\n\r\n" +
                package + "\r\n--MIME_boundary--");
}

TEST_F(SimXwsApps, AttachmentHoldingTheBoundaryIsRefusedUnsent) {
  // A package with the boundary inside would seem to end early. The call must return an error with
  // code -1 before anything reaches the simulator.
  const auto result = installApp(device, credentials, "abc\r\n--MIME_boundary--\r\n", storeInfo);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, -1);
  // The delimiter alone is enough for a refusal, without a line break before it or closing dashes
  // after it.
  const auto restore = restoreBackupData(device, credentials, "a", "--MIME_boundary");
  ASSERT_FALSE(restore.has_value());
  EXPECT_TRUE(sim->requestsOn("xws").empty());
}

TEST_F(SimXwsApps, ListInstallUninstall) {
  sim->setState(R"({"xws_remain_hdd": "4096", "xws_apps": [
      {"AppID": "a1", "Name": "Saver", "Version": "1", "AppType": "4", "State": "Running", "VendorName": "V"}]})");
  // Uses the WebDAV account on purpose, to show that installing also works with the credentials
  // the installer hands over.
  ASSERT_TRUE(installApp(device, davCredentials, "PK", storeInfo).has_value());

  const auto apps = getAppList(device, credentials);
  ASSERT_TRUE(apps.has_value()) << apps.error().text;
  EXPECT_EQ(apps->remainingSpace.get(), 4096);
  // One entry was seeded and one installed. The seeded one stays first, and its AppType "4" reads
  // as a background application.
  ASSERT_EQ(apps->installedApps.size(), 2u);
  EXPECT_EQ(apps->installedApps[0], (InstalledApp{"a1", "Saver", "1", AppType::AppTypeBackground, "Running", "V"}));
  EXPECT_TRUE(isAppInstalled(*apps, "com.bazaro.store"));

  EXPECT_EQ(uninstallApp(device, credentials, "com.bazaro.store").value(), "remove completed.");
  EXPECT_FALSE(isAppInstalled(getAppList(device, credentials).value(), "com.bazaro.store"));
  // Removing the application a second time is an answer from the device, so it comes back as an
  // ErrorPair and not as an exception.
  EXPECT_EQ(uninstallApp(device, credentials, "com.bazaro.store").error(), (ErrorPair{3, "Application not found"}));

  // This is the refused second removal. Without an attachment the body is the bare envelope and
  // the type is text/xml, not multipart.
  const auto request = sim->requestsOn("xws").back();
  EXPECT_EQ(request.header("SOAPAction"), "http://www.deskra.example/XWS/WebAPI/UninstallApp");
  EXPECT_EQ(request.header("Content-Type"), "text/xml");
  EXPECT_EQ(request.body,
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<UninstallApp xmlns=\"http://www.deskra.example/XWS/WebAPI\"><AppID>com.bazaro.store</AppID>"
            "</UninstallApp></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST_F(SimXwsApps, RestoreHandsTheArchiveToTheApplication) {
  sim->setState(R"({"xws_apps": [{"AppID": "com.bazaro.store", "Name": "S", "Version": "1", "AppType": "1",
                    "State": "Running", "VendorName": "B"}]})");
  // The explicit length of 10 is needed because the data holds NUL bytes; without it the string
  // would end after the first three bytes.
  const std::string archive("\x1f\x8b\x08\x00\x80\xff\x00tar", 10);
  EXPECT_EQ(restoreBackupData(device, credentials, "com.bazaro.store", archive).value(), "Restore Complete.");
  // An empty ID matches no application. The refused call must leave no trace, which is why exactly
  // one restore is expected below.
  EXPECT_EQ(restoreBackupData(device, credentials, "", "").error(), (ErrorPair{3, "Application not found"}));
  const auto s = state();
  ASSERT_EQ(s["xws_restores"].size(), 1u);
  EXPECT_EQ(stateBytes(s["xws_restores"][0]["archive_b64"]), archive);
  EXPECT_EQ(sim->requestsOn("xws").back().header("SOAPAction"),
            "http://www.deskra.example/XWS/WebAPI/RestoreBackupData");
}

TEST_F(SimXwsApps, DebugModeOnAndOff) {
  EXPECT_EQ(setDebugMode(device, credentials, true).value(), "Debug mode set");
  EXPECT_EQ(state()["xws_debug_mode"], "1");
  EXPECT_EQ(setDebugMode(device, credentials, false).value(), "Debug mode set");
  EXPECT_EQ(state()["xws_debug_mode"], "0");
  // The flag travels as a digit, 1 for on and 0 for off, and not as the words true and false.
  EXPECT_NE(sim->requestsOn("xws").back().body.find("<Mode>0</Mode>"), std::string::npos);
}

TEST_F(SimXwsApps, FailuresComeBackAsErrorPairs) {
  // Sets up two kinds of failure: a result code with details, which keeps its number (7 and 4),
  // and a SOAP fault, which comes back as 500.
  sim->setState(R"({"xws_failures": {
      "InstallApp": {"code": 7, "details": "Not enough space"},
      "SetDebugMode": {"fault": "Busy"},
      "GetAppList": {"code": 4, "details": "Platform stopped"}}})");
  EXPECT_EQ(installApp(device, credentials, "PK", storeInfo).error(), (ErrorPair{7, "Not enough space"}));
  EXPECT_EQ(setDebugMode(device, credentials, true).error(), (ErrorPair{500, "Busy"}));
  EXPECT_EQ(getAppList(device, credentials).error(), (ErrorPair{4, "Platform stopped"}));
}

TEST_F(SimXwsApps, ListReplyWithoutAListRaises) {
  // ResultCode 1 gets this reply past the success check, but without RemainHDD no list can be
  // read. That raises an exception instead of giving an ErrorPair, and its message names AppList,
  // not MessageHelpers.
  sim->script({.listener = "xws",
               .operation = "GetAppList",
               .body = "<r><Result><ResultCode>1</ResultCode></Result><AppList/></r>"});
  try {
    getAppList(device, credentials);
    ADD_FAILURE() << "no exception";
  } catch (const base::UserError& e) {
    EXPECT_STREQ(e.what(), "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\AppList:116:5-14");
  }
}

}  // namespace
}  // namespace zell
