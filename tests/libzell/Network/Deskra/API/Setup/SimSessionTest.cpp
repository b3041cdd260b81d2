// Session and application administration against the simulated MFP, over
// loopback.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"
#include "libzell/Network/Deskra/API/Setup/DeleteApplication.hpp"
#include "libzell/Network/Deskra/API/Setup/Login.hpp"
#include "libzell/Network/Deskra/API/Setup/Reboot.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "support/SimMfp.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace zell;

// The simulator's failures (tests/sim/mfp/operations/session.py).
const ErrorPair loginFailed{14, "fail login"};  // the device's answer to a wrong password
// The answer to any key that is not the current session's: one that was never issued, or one whose
// session a logout or a reboot has already ended.
const ErrorPair keyRefused{2, "Invalid AuthKey."};
const ErrorPair unknownApp{4, "Application not registered."};

// GoogleTest constructs a new fixture object for each test, so sim_ is built anew and no test sees
// another's SimMfp object. The helpers are split by role: device() says where to connect, as()
// says who is calling, and state() and force() go round the API to look at the simulator or to
// steer it.
class SimSession : public ::testing::Test {
 protected:
  // The useSsl flag, the port and the SSLSupport value are all chosen from the same argument. They
  // have to agree, because the simulator listens for http and https on different ports.
  MFPDevice device(bool ssl = false) const {
    return zell::testing::webPlatformDevice(
        MFPFamily::Calvendy, sim_.address(),
        Comm{true, ssl, ssl ? sim_.httpsPort() : sim_.httpPort(), ssl ? SSLSupport::SSLOnly : SSLSupport::SSLNone});
  }
  // Only the operator varies between the tests. The function version is always 6, 3, 7 and no API
  // credentials are given.
  static ApiInfo as(Login op) { return ApiInfo{FunctionVersion{6, 3, 7}, std::move(op), std::nullopt}; }

  // Logs in as the administrator and answers the session identity.
  ApiInfo lockedSession() {
    // The check is an EXPECT because ASSERT macros can only be used in functions returning void.
    // After a failed login value_or supplies an empty key, so the test runs on with its failure
    // recorded.
    auto key = apiLogin(device(), as(UserLogin{"Admin", "admin"}));
    EXPECT_TRUE(key.has_value());
    return as(Lock{key.value_or("")});
  }

  // Every call fetches and parses a new snapshot, so it has to come after the operation whose
  // effect it checks.
  nlohmann::json state() const { return nlohmann::json::parse(sim_.state()); }

  // Makes the device answer the operation with a fault (or, with a code,
  // a failing result) until the next call.
  void force(const std::string& operation, const nlohmann::json& outcome) {
    // A braced list of pairs that start with a string becomes a JSON object, hence the doubled
    // braces. With AppReqExtLogin and busyFault the text sent is
    // {"orbit_outcomes":{"AppReqExtLogin":{"fault":"Busy"}}}.
    sim_.setState(nlohmann::json{{"orbit_outcomes", {{operation, outcome}}}}.dump());
  }
  const nlohmann::json busyFault{{"fault", "Busy"}};
  const nlohmann::json busyResult{{"code", 12}, {"description", "Device busy"}};

  testsupport::SimMfp sim_;
};

TEST_F(SimSession, LoginLocksAndLogoutEndsTheSession) {
  // Capturing has to begin before the login, otherwise the lines that could hold the password and
  // the new key would be missed.
  base::ScopedLogCapture capture;
  auto key = apiLogin(device(), as(UserLogin{"Admin", "admin"}));
  ASSERT_TRUE(key.has_value()) << base::show(key.error());
  EXPECT_EQ(state()["session_key"], *key);

  // Read before the logout below, which would add a second request and break the count of one.
  const auto requests = sim_.requestsOn("http");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].operation, "AppReqExtLogin");
  EXPECT_EQ(requests[0].path, "/OrbitAPI");
  // The login itself asks for the device lock, which is why its key can be used in a Lock
  // afterwards.
  EXPECT_NE(requests[0].body.find("<DeviceLock>1</DeviceLock>"), std::string::npos);
  const auto expected = orbitApiHeaders();
  for (const auto& [name, value] : expected) EXPECT_EQ(requests[0].header(name), value) << name;

  EXPECT_EQ(apiLogout(device(), as(Lock{*key})), "logout successful");
  EXPECT_TRUE(state()["session_key"].is_null());
  // The key is refused once the session is over.
  EXPECT_EQ(apiLogout(device(), as(Lock{*key})), std::unexpected(keyRefused));
  EXPECT_EQ(rebootDevice(device(), as(Lock{*key})), std::unexpected(keyRefused));

  // Neither the password nor the session key reaches the log.
  bool sawReply = false;
  for (const auto& line : capture.messages("Network.Deskra.HttpUtil")) {
    // The password is searched for as the whole text of an XML element. A bare "admin" could also
    // turn up inside other words.
    EXPECT_EQ(line.find(*key), std::string::npos) << line;
    EXPECT_EQ(line.find(">admin<"), std::string::npos) << line;
    // rfind with start position 0 tests for a prefix. The flag shows that a reply really was
    // logged; without it the loop would also pass on an empty log.
    sawReply = sawReply || line.rfind("Received OrbitAPI Response - ", 0) == 0;
  }
  EXPECT_TRUE(sawReply);
}

TEST_F(SimSession, LoginOverHttps) {
  auto key = apiLogin(device(true), as(UserLogin{"Admin", "admin"}));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(sim_.requestsOn("https").size(), 1u);
  // The logout needs device(true) as well, since a default device() would go to the http port.
  EXPECT_EQ(apiLogout(device(true), as(Lock{*key})), "logout successful");
}

TEST_F(SimSession, RefusedLoginsAndKeys) {
  EXPECT_EQ(apiLogin(device(), as(UserLogin{"Admin", "wrong"})), std::unexpected(loginFailed));
  // Here the password is right and only the case of the user name is wrong, so names are compared
  // case-sensitively.
  EXPECT_EQ(apiLogin(device(), as(UserLogin{"admin", "admin"})), std::unexpected(loginFailed));
  EXPECT_TRUE(state()["session_key"].is_null());

  // A real session is open while the wrong keys are tried, so they are refused for not matching
  // rather than for want of a session. The closing logout shows that the refusals left it intact.
  const ApiInfo session = lockedSession();
  EXPECT_EQ(rebootDevice(device(), as(Lock{"not-the-key"})), std::unexpected(keyRefused));
  EXPECT_EQ(removeApplication(device(), as(Lock{"not-the-key"}), 3), std::unexpected(keyRefused));
  EXPECT_EQ(apiLogout(device(), as(Lock{"not-the-key"})), std::unexpected(keyRefused));
  // A plain login is refused before anything is sent.
  const auto before = sim_.requests().size();
  // Error 999 is made on the client side: the request count stays the same across the call.
  EXPECT_EQ(rebootDevice(device(), as(UserLogin{"Admin", "admin"})), std::unexpected(ErrorPair{999, "MFP not locked."}));
  EXPECT_EQ(sim_.requests().size(), before);
  EXPECT_EQ(apiLogout(device(), session), "logout successful");
}

TEST_F(SimSession, RebootNeedsTheLockAndEndsTheSession) {
  const ApiInfo session = lockedSession();
  EXPECT_EQ(rebootDevice(device(), session), "The MFP will reboot in 5 seconds.");
  EXPECT_EQ(state()["reboots"], 1);
  EXPECT_EQ(sim_.requests().back().operation, "AppReqExtRebootRemoteSetup");
  // The same key that was accepted a moment ago is now refused, so a caller has to log in again
  // after a reboot.
  EXPECT_EQ(rebootDevice(device(), session), std::unexpected(keyRefused));
}

TEST_F(SimSession, ListAndRemoval) {
  // The whole rendered list is compared, so order matters too. Fields are separated by a comma and
  // a space, list entries by a comma alone.
  const std::string all =
      "[App {appname = \"Bazaro Saver\", appno = 3, appfv = FunctionVersion {apptype = 10, major = 1, minor = 0}},"
      "App {appname = \"Bazaro Store\", appno = 4, appfv = FunctionVersion {apptype = 11, major = 1, minor = 2}},"
      "App {appname = \"Scan to Web\", appno = 7, appfv = FunctionVersion {apptype = 8, major = 2, minor = 1}},"
      "App {appname = \"Card Login\", appno = 9, appfv = FunctionVersion {apptype = 5, major = 3, minor = 0}},"
      "App {appname = \"Scan TypeD\", appno = 12, appfv = FunctionVersion {apptype = 1, major = 3, minor = 0}}]";
  // No session needed, whatever the operator.
  EXPECT_EQ(base::show(getApplicationList(device(), as(NoLogin{}))), all);
  // The password "x" is wrong, yet the list is the same, so these credentials are not checked for
  // this operation.
  EXPECT_EQ(base::show(getApplicationList(device(), as(UserLogin{"Admin", "x"}))), all);

  const ApiInfo session = lockedSession();
  EXPECT_EQ(removeApplication(device(), session, 4), "App Removed");
  // The first removal changed the device, so number 4 is now as unknown as 99, which never
  // existed.
  EXPECT_EQ(removeApplication(device(), session, 4), std::unexpected(unknownApp));
  EXPECT_EQ(removeApplication(device(), session, 99), std::unexpected(unknownApp));
  const auto left = getApplicationList(device(), session);
  ASSERT_EQ(left.size(), 4u);
  for (const App& app : left) EXPECT_NE(app.appno.get(), 4);
  EXPECT_EQ(getApplicationDetails(device(), session, 4, "qtdstore"), std::unexpected(unknownApp));
}

TEST_F(SimSession, DetailsOfEachKind) {
  struct Case {
    int no;
    std::string id;
    std::string details;
  };
  const std::vector<Case> cases = {
      {3, "qtdsaver",
       "Screensaver {url = \"https://store.bazaro.example/saver/\", folderId = \"bazaro\", timeout = 300, "
       "showStatusbar = False, cookieSetting = 2}"},
      {4, "qtdstore",
       "BrowserLauncher {url = \"https://store.bazaro.example/store/\", showToolbar = True, showStatusbar = False, "
       "timeout = 600}"},
      {7, "scanweb",
       "BrowserSTA {serverAddress = \"10.1.2.3\", serverPort = 8080, useSSL = False, timeout = 120, jobNotification = "
       "True, authType = 0, browserSettings = BrowserApp {folder = \"scan\", browserTimeout = 60, useCookies = True, "
       "primaryUrl = \"http://10.1.2.3:8080/scan\", statusbarSetting = 2}}"},
      {9, "cardauth", "Authentication {serverAddress = \"auth.example\", serverPort = 443, useSSL = True, timeout = 30}"},
      {12, "typed", "Unsupported"},
  };
  for (const auto& c : cases) {
    const auto app = getApplicationDetails(device(), as(NoLogin{}), c.no, c.id);
    // There are two layers to unwrap: the outer one says whether the call succeeded, the inner one
    // whether an application came back. Both are asserted before the double dereference below.
    ASSERT_TRUE(app.has_value()) << c.id;
    ASSERT_TRUE(app->has_value()) << c.id;
    EXPECT_EQ((*app)->number.get(), c.no);
    EXPECT_EQ(base::show((*app)->details), c.details) << c.id;
  }
  const auto saver = getApplicationDetails(device(), as(NoLogin{}), 3, "qtdsaver");
  EXPECT_TRUE(appHasUrl(*saver, "https://store.bazaro.example/saver/"));
  // The address is compared as exact text, so a missing final slash is enough to fail the match.
  EXPECT_FALSE(appHasUrl(*saver, "https://store.bazaro.example/saver"));
  // Number 3 exists, but the identifier has to belong to it as well.
  EXPECT_EQ(getApplicationDetails(device(), as(NoLogin{}), 3, "other"), std::unexpected(unknownApp));
  // This is the request of the refused call just above. With NoLogin the OperatorInfo element is
  // left out altogether, not sent empty.
  const auto sent = sim_.requests().back().body;
  EXPECT_NE(sent.find("<ApplicationRegistration><ID>other</ID><No>3</No></ApplicationRegistration>"), std::string::npos);
  EXPECT_EQ(sent.find("OperatorInfo"), std::string::npos);
}

TEST_F(SimSession, FaultsAndFailingResults) {
  // busyFault carries no code, so the 500 is supplied by the client. A failing result keeps the
  // device's own code, here 12.
  const ErrorPair fault{500, "Busy"};
  const ErrorPair busy{12, "Device busy"};
  force("AppReqExtLogin", busyFault);
  EXPECT_EQ(apiLogin(device(), as(UserLogin{"Admin", "admin"})), std::unexpected(fault));
  force("AppReqExtLogin", busyResult);
  EXPECT_EQ(apiLogin(device(), as(UserLogin{"Admin", "admin"})), std::unexpected(busy));
  force("AppReqExtGetApplicationDetails", busyResult);
  EXPECT_EQ(getApplicationDetails(device(), as(NoLogin{}), 3, "qtdsaver"), std::unexpected(busy));
  force("AppReqExtGetApplicationDetails", busyFault);
  EXPECT_EQ(getApplicationDetails(device(), as(NoLogin{}), 3, "qtdsaver"), std::unexpected(fault));
  // Success without an application: nothing.
  force("AppReqExtGetApplicationDetails", {{"result", 0}});
  const auto none = getApplicationDetails(device(), as(NoLogin{}), 3, "qtdsaver");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // Set before the login on purpose: the login in between succeeds and does not use up the outcome
  // waiting for the removal.
  force("AppReqExtDeleteApplication", busyFault);
  const ApiInfo session = lockedSession();
  EXPECT_EQ(removeApplication(device(), session, 3), std::unexpected(fault));
  force("AppReqExtDeleteApplication", busyResult);
  EXPECT_EQ(removeApplication(device(), session, 3), std::unexpected(busy));
  force("AppReqExtRebootRemoteSetup", busyResult);
  EXPECT_EQ(rebootDevice(device(), session), std::unexpected(busy));
  force("AppReqExtRebootRemoteSetup", busyFault);
  EXPECT_EQ(rebootDevice(device(), session), std::unexpected(fault));
  force("AppReqExtLogout", busyFault);
  EXPECT_EQ(apiLogout(device(), session), std::unexpected(fault));
  force("AppReqExtLogout", busyResult);
  EXPECT_EQ(apiLogout(device(), session), std::unexpected(busy));

  // The list answers nothing on a refusal, and the log says why.
  base::ScopedLogCapture capture;
  // Capturing starts only after the earlier failures, so the exact comparison below covers just
  // the two list calls.
  force("AppReqExtGetApplicationList", busyFault);
  EXPECT_TRUE(getApplicationList(device(), session).empty());
  force("AppReqExtGetApplicationList", busyResult);
  EXPECT_TRUE(getApplicationList(device(), session).empty());
  // The order follows the calls. A fault is logged with its text alone, a failing result with code
  // and description.
  EXPECT_EQ(capture.messages("Network.Deskra.API.Setup.AppInfo"),
            (std::vector<std::string>{"Application list: the MFP answered with a fault: Busy",
                                      "Application list: the MFP reported an error: 12 Device busy"}));
}

}  // namespace
