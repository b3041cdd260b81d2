// The installer's device operations against an in-process device library.

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "src/config/Settings.hpp"
#include "src/device/ZellWithErrors.hpp"
#include "tests/src/device/FakeDevice.hpp"

namespace {

using namespace gzell;
using testsupport::FakeDevice;
using zell::ErrorPair;
using K = ZellErrorKind;
using Calls = std::vector<std::string>;

zell::MFPDevice makeDevice(zell::MFPFamily family = zell::MFPFamily::Orvo,
                           std::vector<zell::FunctionVersion> fvs = {{6, 3, 8}, {10, 1, 0}, {11, 3, 5}},
                           zell::XWSSupport xws = zell::XWSv20{{2, 0, 1}},
                           zell::SSLSupport ssl = zell::SSLSupport::SSLNone) {
  zell::MFPDevice d{"MFP", family, "", "192.0.2.7", std::string("00:11:22:33:44:55"), {}, {true, false, 80, ssl},
                    std::move(fvs), {}, std::move(xws), {}};
  return d;
}

// A session that already holds a lock key. The kiosk tests also use a plain login in its place,
// which must not get as far as the write.
const zell::ApiInfo locked{{6, 3, 8}, zell::Lock{"key-9"}, std::nullopt};

using testsupport::raisedKind;

// The type is the first number of the triple, and the device operations pick applications by it:
// the saver tests expect questions about type 10 only, the store launcher tests about type 11
// only.
zell::App app(int no, int type, std::string name = "app") { return zell::App{std::move(name), no, {type, 1, 0}}; }

// Only the URL matters to the callers, since the rules under test compare the launcher's URL with
// an application ID or an expected address.
zell::AppInfo launcherAt(std::string url) {
  return zell::AppInfo{"launcher", 1, {11, 3, 5}, zell::BrowserLauncher{std::move(url), false, false, 300}};
}

// --- Session -------------------------------------------------------------------

TEST(DeviceSession, LoginErrorMap) {
  struct Case {
    int code;
    std::string text;
    K kind;
  };
  // Code and text decide together, and the text is matched with its case: 14 with "fail login" is
  // a wrong password, while 14 with "Fail login" falls through to DeviceLockFailure. In the same
  // way 9 with "Error" means a jammed device but 9 with "error" does not. Codes outside the map
  // also end as DeviceLockFailure.
  const Case cases[] = {
      {14, "fail login", K::InvalidAdminPassword}, {14, "Fail login", K::DeviceLockFailure},
      {14, "other", K::DeviceLockFailure},         {9, "DuringAdminMode", K::DevicePanelAdmin},
      {9, "DuringDeviceLock", K::DevicePanelAdmin}, {9, "DuringServiceMode", K::DevicePanelAdmin},
      {9, "Error", K::DeviceJammed},               {9, "fail DeviceLock", K::DevicePanelUser},
      {9, "error", K::DeviceLockFailure},          {500, "fault", K::DeviceLockFailure},
      {999, "MFP not locked.", K::DeviceLockFailure},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.onApiLogin = [&](const zell::ApiInfo&) { return gzell::DeviceResult<std::string>(std::unexpected(ErrorPair{c.code, c.text})); };
    // The cell starts with a key so that the check after the failed login can tell an untouched
    // cell from one that was emptied or overwritten.
    LockKeyCell cell(std::string("old"));
    EXPECT_EQ(raisedKind([&] { loginWithLock(dev, makeDevice(), "pw", cell); }), c.kind) << c.code << " " << c.text;
    EXPECT_EQ(cell.read(), "old");
  }
}

TEST(DeviceSession, LoginTakesTheGreatestSetupVersionAndKeepsTheKeyOutOfTheLog) {
  base::ScopedLogCapture capture;
  FakeDevice dev;
  dev.onApiLogin = [](const zell::ApiInfo& a) {
    EXPECT_EQ(std::get<zell::UserLogin>(a.operator_), (zell::UserLogin{"Admin", "pw"}));
    return gzell::DeviceResult<std::string>("SECRETKEY");
  };
  LockKeyCell cell;
  // The setup version is the greatest one within 6.x, not the greatest of the list: 6.3.8 wins
  // over 6.3.7, and 11.4.0 is passed over although it is higher.
  const auto session = loginWithLock(dev, makeDevice(zell::MFPFamily::Orvo, {{6, 3, 7}, {6, 3, 8}, {11, 4, 0}}), "pw", cell);
  EXPECT_EQ(session.fv, (zell::FunctionVersion{6, 3, 8}));
  EXPECT_EQ(dev.sessions.at(0).fv, (zell::FunctionVersion{6, 3, 8}));
  // The session that comes back carries the lock key instead of the user login that was sent, so
  // later calls run under the lock. The cell holds the same key for the logout.
  EXPECT_EQ(session.operator_, zell::Login(zell::Lock{"SECRETKEY"}));
  EXPECT_FALSE(session.apiauth);
  EXPECT_EQ(cell.read(), "SECRETKEY");
  // The log line stops after the equals signs. Comparing the whole list of messages also proves
  // that no other line of this logger shows the key.
  EXPECT_EQ(capture.messages("ZellWrapper"), Calls{"Lock Password == "});
}

// With only 11.3.5 on offer there is no version to log in with. The refusal must come before the
// request, so the device sees no call and the cell stays empty.
TEST(DeviceSession, NoSetupVersionSendsNoLogin) {
  FakeDevice dev;
  LockKeyCell cell;
  EXPECT_EQ(raisedKind([&] { loginWithLock(dev, makeDevice(zell::MFPFamily::Orvo, {{11, 3, 5}}), "pw", cell); }),
            K::OrbitAPIThirtySevenMissing);
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_FALSE(cell.read());
}

TEST(DeviceSession, LogoutUsesTheCellsKeyAndEmptiesItOnlyWhenConfirmed) {
  FakeDevice dev;
  const zell::ApiInfo plain{{6, 3, 8}, zell::UserLogin{"admin", "pw"}, std::nullopt};
  // The session below has a plain user login while the cell holds a key, so the operator that the
  // fake records shows which of the two the logout used.
  LockKeyCell cell(std::string("K1"));
  dev.onApiLogout = [](const zell::ApiInfo&) { return gzell::DeviceResult<std::string>(std::unexpected(ErrorPair{5, "busy"})); };
  // A refused logout is reported as false and not raised. The key must survive it, because the
  // device may still be locked and a second attempt needs the same key.
  EXPECT_FALSE(logoutDevice(dev, makeDevice(), plain, cell));
  EXPECT_EQ(dev.sessions.back().operator_, zell::Login(zell::Lock{"K1"}));
  EXPECT_EQ(cell.read(), "K1");

  // Once the device confirms, the key is spent and the cell is emptied. The next logout therefore
  // falls back to the operator of the session it is given.
  dev.onApiLogout = [](const zell::ApiInfo&) { return gzell::DeviceResult<std::string>("logout successful"); };
  EXPECT_TRUE(logoutDevice(dev, makeDevice(), plain, cell));
  EXPECT_FALSE(cell.read());

  // An empty cell: the session's own operator.
  EXPECT_TRUE(logoutDevice(dev, makeDevice(), plain, cell));
  EXPECT_EQ(dev.sessions.back().operator_, plain.operator_);
}

TEST(DeviceSession, QueryMfpTurnsOnlyPlainInputOutputErrorsIntoHostNotAvailable) {
  base::ScopedLogCapture capture;
  FakeDevice dev;
  // Three kinds of failure are tried in turn: base::IOError is logged and becomes
  // HostNotAvailable, while HttpClientError and UserError leave queryMfp unchanged and without a
  // log line.
  dev.onQueryDeviceDescription = [](const std::string&) -> std::optional<zell::MFPDevice> {
    throw base::IOError("socket closed");
  };
  EXPECT_EQ(raisedKind([&] { queryMfp(dev, "10.0.0.9"); }), K::HostNotAvailable);
  EXPECT_EQ(capture.messages("ZellWrapper"), Calls{"Error connecting to 10.0.0.9 - socket closed"});

  // Drops the line of the first failure, so that the later check for an empty log speaks only of
  // the two failures that pass through.
  capture.handler().clear();
  dev.onQueryDeviceDescription = [](const std::string& a) -> std::optional<zell::MFPDevice> {
    throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Connection, "http://" + a, "refused");
  };
  EXPECT_THROW(queryMfp(dev, "10.0.0.9"), zell::http::HttpClientError);
  dev.onQueryDeviceDescription = [](const std::string&) -> std::optional<zell::MFPDevice> {
    throw base::UserError("Pattern match failure");
  };
  EXPECT_THROW(queryMfp(dev, "10.0.0.9"), base::UserError);
  EXPECT_TRUE(capture.messages("ZellWrapper").empty());

  // A device without a description is a normal empty result for queryMfp. reachMfp below turns the
  // same answer into HostNotAvailable.
  dev.onQueryDeviceDescription = [](const std::string&) { return std::optional<zell::MFPDevice>{}; };
  EXPECT_FALSE(queryMfp(dev, "10.0.0.9"));
  // The compatibility check's reach step: every failure and no description.
  EXPECT_EQ(raisedKind([&] { reachMfp(dev, "10.0.0.9"); }), K::HostNotAvailable);
  // The same class of exception that passed through queryMfp above is turned into HostNotAvailable
  // by reachMfp, so callers of the reach step have one error kind to handle.
  dev.onQueryDeviceDescription = [](const std::string& a) -> std::optional<zell::MFPDevice> {
    throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Timeout, a, "timeout");
  };
  EXPECT_EQ(raisedKind([&] { reachMfp(dev, "10.0.0.9"); }), K::HostNotAvailable);
}

// An address that is no host name or address (a URL, a path, a blank)
// reaches no MFP; the log says what was given, without a password, and what
// an address must be.
TEST(DeviceSession, QueryMfpRefusesWhatIsNoAddressAndSaysWhy) {
  const std::string must =
      " is no host name or address: give a host name, an IPv4 address or an IPv6 address in brackets, with an "
      "optional port (\":8080\"), without a scheme, a path or spaces.";
  // Each pair is the address given and the form the log must show. User, password and query are
  // cut from a URL, a trailing blank stays visible inside the quotes, and a line break is written
  // as backslash and n. Without that escape the rest of the text would stand as a log line of its
  // own.
  const std::pair<std::string, std::string> cases[] = {
      {"http://192.0.2.7/", R"("http://192.0.2.7/")"},
      {"192.0.2.7 ", R"("192.0.2.7 ")"},
      {"https://admin:pw@192.0.2.7:8443/x?token=t", R"("https://192.0.2.7:8443/x")"},
      {"192.0.2.7\nNOTICE] forged", R"("192.0.2.7\nNOTICE] forged")"},
  };
  for (const auto& [address, shown] : cases) {
    base::ScopedLogCapture capture;
    FakeDevice dev;
    EXPECT_EQ(raisedKind([&] { queryMfp(dev, address); }), K::HostNotAvailable) << address;
    EXPECT_EQ(raisedKind([&] { reachMfp(dev, address); }), K::HostNotAvailable) << address;
    EXPECT_TRUE(dev.calls.empty()) << address;
    // Two equal lines are expected because queryMfp and reachMfp each refuse the address once.
    // Neither may send anything to the device first.
    EXPECT_EQ(capture.messages("ZellWrapper"), Calls(2, "The MFP address " + shown + must)) << address;
  }
}

// --- Compatibility checks --------------------------------------------------------

TEST(CompatibilityChecks, VersionThresholds) {
  struct Case {
    std::vector<zell::FunctionVersion> fvs;
    bool api37, api38, browser;
  };
  // The versions compare as numbers within one major version: 6.3.10 is above 6.3.8, and 6.4.0
  // passes both 6.x checks even beside 6.3.6. A high version of another major does not help, so
  // 7.9.9 leaves the 6.x checks failing. The browser check starts at 11.3.5, with 11.3.4 just
  // below it.
  const Case cases[] = {
      {{{6, 3, 6}, {11, 3, 4}}, false, false, false},
      {{{6, 3, 7}, {11, 3, 5}}, true, false, true},
      {{{6, 3, 10}, {11, 4, 0}}, true, true, true},
      {{{6, 4, 0}, {6, 3, 6}}, true, true, false},
      {{{6, 2, 9}, {7, 9, 9}, {11, 2, 9}}, false, false, false},
      {{}, false, false, false},
  };
  for (const auto& c : cases) {
    // raisedKind is empty when nothing was thrown, so the negation reads as "the check passed".
    // The exact error kinds are checked once after the loop.
    EXPECT_EQ(!raisedKind([&] { checkOrbitApi37(c.fvs); }), c.api37);
    EXPECT_EQ(!raisedKind([&] { checkOrbitApi38(c.fvs); }), c.api38);
    EXPECT_EQ(!raisedKind([&] { checkBrowserOption(c.fvs); }), c.browser);
  }
  EXPECT_EQ(raisedKind([] { checkOrbitApi37({}); }), K::OrbitAPIThirtySevenMissing);
  EXPECT_EQ(raisedKind([] { checkOrbitApi38({{6, 3, 7}}); }), K::OrbitAPIThirtyEightMissing);
  EXPECT_EQ(raisedKind([] { checkBrowserOption({{11, 3, 4}}); }), K::OrbitAPIBrowserMissing);
}

// Supported and deprecated are separate questions. Ketla passes the family check and is refused
// only by the deprecation check, while Calvendy is refused just like an unknown family.
TEST(CompatibilityChecks, Families) {
  EXPECT_FALSE(raisedKind([] { checkSupportedFamily(makeDevice(zell::MFPFamily::Ketla)); }));
  EXPECT_EQ(raisedKind([] { checkDeprecatedFamily(makeDevice(zell::MFPFamily::Ketla)); }), K::DeprecatedFamily);
  EXPECT_EQ(raisedKind([] { checkSupportedFamily(makeDevice(zell::MFPFamily::Unknown)); }), K::UnsupportedFamily);
  EXPECT_EQ(raisedKind([] { checkSupportedFamily(makeDevice(zell::MFPFamily::Calvendy)); }), K::UnsupportedFamily);
  EXPECT_FALSE(raisedKind([] { checkDeprecatedFamily(makeDevice(zell::MFPFamily::TalvoraMLK)); }));
}

TEST(CompatibilityChecks, XwsVerdictTable) {
  struct Case {
    zell::XWSSupport xws;
    std::optional<K> install, removal;
  };
  // The second column is the verdict for installing, the third for removing. They differ for
  // version 1.1 only: nothing new may be installed there, but an application can still be removed.
  // A device that needs a new ROM or a service setting is refused both ways, and one that can be
  // switched on at the control passes both.
  const Case cases[] = {
      {zell::XWSvUnknown{"9.9"}, K::XWSRomNeeded, K::XWSRomNeeded},
      {zell::XWSEnableViaService{}, K::EnableXWSViaService, K::EnableXWSViaService},
      {zell::XWSEnableViaControl{}, std::nullopt, std::nullopt},
      {zell::XWSv11{{1, 1, 0}}, K::UnsupportedXWSVersion, std::nullopt},
      {zell::XWSv12{{1, 2, 0}}, K::UnsupportedXWSVersion, K::UnsupportedXWSVersion},
      {zell::XWSv20{{2, 0, 0}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raisedKind([&] { checkXwsVersion(c.xws, true); }), c.install) << zell::describeXwsSupport(c.xws);
    EXPECT_EQ(raisedKind([&] { checkXwsVersion(c.xws, false); }), c.removal) << zell::describeXwsSupport(c.xws);
  }
}

TEST(CompatibilityChecks, ApplicationCountLimits) {
  struct Case {
    zell::XWSSupport xws;
    int count;
    bool install;
    bool passes;
  };
  // The pairs sit on both sides of each limit: 50 applications pass and 51 fail on 2.0, while 18
  // pass and 19 fail when XWS is still to be enabled. Version 1.1 fails at 19 too. The limit
  // guards installing only, so 90 applications do not stop a removal.
  const Case cases[] = {
      {zell::XWSv20{{2, 0, 0}}, 50, true, true},       {zell::XWSv20{{2, 0, 0}}, 51, true, false},
      {zell::XWSEnableViaControl{}, 18, true, true},   {zell::XWSEnableViaControl{}, 19, true, false},
      {zell::XWSEnableViaControl{}, 90, false, true},  {zell::XWSv11{{1, 1, 0}}, 19, true, false},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.onGetApplicationList = [&] {
      std::vector<zell::App> apps;
      // Types 4 and 11 alternate to show that the limit counts the whole list. With 51 entries
      // only 26 are of type 11, so a count of one type would let that case pass.
      for (int i = 0; i < c.count; ++i) apps.push_back(app(i, i % 2 ? 4 : 11));
      return apps;
    };
    std::vector<zell::App> got;
    const auto r = raisedKind([&] { got = checkAppCount(dev, makeDevice(zell::MFPFamily::Orvo, {{6, 3, 8}}, c.xws), c.install); });
    EXPECT_EQ(r, c.passes ? std::nullopt : std::optional<K>(K::TooManyApps)) << c.count;
    // The list is returned only on success. The caller gets it whole, so it need not ask the
    // device a second time.
    if (c.passes) {
      EXPECT_EQ(got.size(), static_cast<std::size_t>(c.count));
    }
    // The application list is read without a login, since this check comes with no session of its
    // own.
    EXPECT_EQ(dev.sessions.at(0).operator_, zell::Login(zell::NoLogin{}));
  }
  // A device without a 6.x version gives no session to ask with, so the check fails before the
  // first call.
  FakeDevice dev;
  EXPECT_EQ(raisedKind([&] { checkAppCount(dev, makeDevice(zell::MFPFamily::Orvo, {{11, 3, 5}}), true); }),
            K::OrbitAPIThirtySevenMissing);
  EXPECT_TRUE(dev.calls.empty());
}

TEST(CompatibilityChecks, ExistingScreenSaver) {
  // The session takes the greatest 6.x version, as the login does, but it needs no lock: it is a
  // user login with the password from the installer settings.
  const auto session = compatibilitySession({{6, 3, 7}, {6, 3, 9}});
  EXPECT_EQ(session.fv, (zell::FunctionVersion{6, 3, 9}));
  EXPECT_EQ(zell::username(session.operator_), "Admin");
  EXPECT_EQ(zell::password(session.operator_), "blank-default");  // the setting's default
  EXPECT_EQ(raisedKind([] { compatibilitySession({}); }), K::OrbitAPIThirtySevenMissing);

  // Which IDs the device answers, per application number.
  struct Case {
    std::vector<std::string> answered;
    std::optional<K> result;
  };
  // An application of the saver type is tolerated if the device answers for it under the
  // installer's own ID. An answer under the Kavro ID gives that product's own error, and no answer
  // under either gives the general one.
  const Case cases[] = {
      {{"qtdsaver"}, std::nullopt},
      {{"tobs_kavro_ss"}, K::ScreensaverKavroAlreadyExists},
      {{}, K::ScreensaverAlreadyExists},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    // An empty optional is a successful answer without details, which is enough here. Only the
    // unexpected value means that the ID does not fit the application.
    dev.onGetApplicationDetails = [&](int, const std::string& id) -> gzell::DeviceResult<std::optional<zell::AppInfo>> {
      if (std::find(c.answered.begin(), c.answered.end(), id) != c.answered.end()) return std::nullopt;
      return std::unexpected(ErrorPair{1, "no"});
    };
    EXPECT_EQ(raisedKind([&] { checkExistingSaver(dev, makeDevice(), session, {app(1, 11), app(4, 10)}); }), c.result);
  }
  FakeDevice dev;
  // Types 11 and 6 are no screen savers, so they raise nothing and the device is not even asked
  // about them.
  checkExistingSaver(dev, makeDevice(), session, {app(1, 11), app(2, 6)});
  EXPECT_TRUE(dev.calls.empty());
}

TEST(CompatibilityChecks, DavAccessCheck) {
  const zell::ServiceComm account = zell::DavComm{"Admin", "pw", 443, true};
  FakeDevice dev;
  // The same failure of the allowed-methods request gives a different error by family:
  // CannotUploadToXWS on Vorna, and on Orvo the wider one that also names XWS being off.
  dev.onDavAllowedMethods = [] { return gzell::DeviceResult<std::string>(std::unexpected(ErrorPair{0, "Allow not found."})); };
  EXPECT_EQ(raisedKind([&] { davAccessCheck(dev, makeDevice(zell::MFPFamily::Vorna), account); }), K::CannotUploadToXWS);
  EXPECT_EQ(raisedKind([&] { davAccessCheck(dev, makeDevice(zell::MFPFamily::Orvo), account); }),
            K::CannotUploadOrXWSNotEnabled);

  // The capture starts here so that the two refusals above leave no lines in it. The list at the
  // end then belongs to the connection test alone.
  base::ScopedLogCapture capture;
  FakeDevice ok;
  EXPECT_FALSE(raisedKind([&] { davAccessCheck(ok, makeDevice(), account); }));
  // The allowed methods succeed on this fake, so the check goes on to the connection test. Its
  // exceptions are translated: not authorized means a wrong password, another kind becomes
  // UnknownError, and both are logged.
  ok.onDavConnectionTest = []() -> zell::DavReply { throw zell::HttpUtilError(zell::HttpUtilErrorKind::HttpUtilNotAuthorized); };
  EXPECT_EQ(raisedKind([&] { davAccessCheck(ok, makeDevice(), account); }), K::InvalidXWSPassword);
  ok.onDavConnectionTest = []() -> zell::DavReply { throw zell::HttpUtilError(zell::HttpUtilErrorKind::HttpUtilUnknownError); };
  EXPECT_EQ(raisedKind([&] { davAccessCheck(ok, makeDevice(), account); }), K::UnknownError);
  EXPECT_EQ(capture.messages("ZellWrapper"),
            (Calls{"WebDAV Query Failed - Not Authorized.", "WebDAV Query Failed - HttpUtilUnknownError"}));
}

// --- XWS settings ------------------------------------------------------------------

zell::RyxSettings withXws(std::optional<zell::XWSSetting> xws) {
  zell::RyxSettings s;
  s.xwsSettings = std::move(xws);
  return s;
}

TEST(XwsSettings, CheckTable) {
  using Port = std::optional<base::Deferred<int>>;
  struct Case {
    std::optional<zell::XWSSetting> xws;
    std::optional<K> result;
  };
  // The order of the checks shows where several things are wrong at once. XWS missing or off wins
  // over everything else, then comes a missing port, and only then the client sockets: the fifth
  // row lacks both port and sockets and reports the port.
  const Case cases[] = {
      {zell::XWSSetting{true, 8090, true, Port(8091)}, std::nullopt},
      {std::nullopt, K::EnableXWSViaControl},
      {zell::XWSSetting{false, 8090, true, Port(8091)}, K::EnableXWSViaControl},
      {zell::XWSSetting{false, 8090, false, std::nullopt}, K::EnableXWSViaControl},
      {zell::XWSSetting{true, 8090, false, std::nullopt}, K::XWSPortNotFound},
      {zell::XWSSetting{true, 8090, false, Port(8091)}, K::XWSClientSocketsRequired},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.onGetRyxSettings = [&] { return gzell::DeviceResult<zell::RyxSettings>(withXws(c.xws)); };
    int port = 0;
    EXPECT_EQ(raisedKind([&] { port = checkXwsSettings(dev, makeDevice(), locked); }), c.result);
    if (!c.result) {
      // The result is the deferred port 8091, not the 8090 that stands beside it in the setting.
      EXPECT_EQ(port, 8091);
    }
  }
}

TEST(XwsSettings, RefusedReads) {
  base::ScopedLogCapture capture;
  FakeDevice dev;
  // checkXwsSettings and readXwsSettings answer a refused read with the same error kind, but only
  // the check writes the code and text to the log.
  dev.onGetRyxSettings = [] { return gzell::DeviceResult<zell::RyxSettings>(std::unexpected(ErrorPair{999, "MFP not locked."})); };
  EXPECT_EQ(raisedKind([&] { checkXwsSettings(dev, makeDevice(), locked); }), K::UnknownError);
  EXPECT_EQ(capture.messages("ZellWrapper"), Calls{"(999,\"MFP not locked.\")"});
  capture.handler().clear();
  EXPECT_EQ(raisedKind([&] { readXwsSettings(dev, makeDevice(), locked); }), K::UnknownError);
  EXPECT_TRUE(capture.messages("ZellWrapper").empty());

  // An exception during the read shows the other difference: readXwsSettings turns it into
  // UnknownError, whereas it leaves checkXwsSettings as it is.
  dev.onGetRyxSettings = []() -> gzell::DeviceResult<zell::RyxSettings> { throw base::UserError("unreadable"); };
  EXPECT_EQ(raisedKind([&] { readXwsSettings(dev, makeDevice(), locked); }), K::UnknownError);
  EXPECT_THROW(checkXwsSettings(dev, makeDevice(), locked), base::UserError);  // no guard around the check

  // The result has three states. No XWS section gives an empty value and a section that is
  // switched off gives false, and configXWSSettings treats the two differently.
  dev.onGetRyxSettings = [] { return gzell::DeviceResult<zell::RyxSettings>(withXws(std::nullopt)); };
  EXPECT_EQ(readXwsSettings(dev, makeDevice(), locked), std::nullopt);
  dev.onGetRyxSettings = [] { return gzell::DeviceResult<zell::RyxSettings>(withXws(zell::XWSSetting{false, 0, false, {}})); };
  EXPECT_EQ(readXwsSettings(dev, makeDevice(), locked), false);
}

TEST(XwsSettings, ConfigWritesOnlyWhenOff) {
  FakeDevice dev;
  dev.onWrite = [] { return gzell::DeviceResult<zell::RebootType>(zell::RebootType::RebootImmediately); };
  // The first argument is the state that was read before. False leads to one write that turns XWS
  // on with both ports, and the reboot the device announces is accepted as success.
  configXWSSettings(false, dev, makeDevice(), locked);
  EXPECT_EQ(dev.calls, Calls{"setXwsSettings 1 8090 8091 1"});

  dev.calls.clear();
  // True means there is nothing to do. An empty value means that the device has no such setting,
  // which is an error, and in neither case is a write sent.
  configXWSSettings(true, dev, makeDevice(), locked);
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_EQ(raisedKind([&] { configXWSSettings(std::nullopt, dev, makeDevice(), locked); }), K::CannotEnableXWS);
  EXPECT_TRUE(dev.calls.empty());

  // A refused write and a thrown one end alike. Even a ZellError of another kind is replaced, so
  // the caller sees CannotEnableXWS for each failure tried here.
  dev.onWrite = [] { return gzell::DeviceResult<zell::RebootType>(std::unexpected(ErrorPair{999, "MFP not locked."})); };
  EXPECT_EQ(raisedKind([&] { configXWSSettings(false, dev, makeDevice(), locked); }), K::CannotEnableXWS);
  dev.onWrite = []() -> gzell::DeviceResult<zell::RebootType> { throw ZellError(K::UnknownError); };
  EXPECT_EQ(raisedKind([&] { configXWSSettings(false, dev, makeDevice(), locked); }), K::CannotEnableXWS);
}

// --- SSL ---------------------------------------------------------------------------

zell::RyxSettings withCertificate() {
  zell::RyxSettings s;
  // One certificate in a web mode is enough for checkSsl to be satisfied. The configuration check
  // also looks at the modes, which is why a test there adds a second entry.
  s.certificateSettings.push_back(zell::NewCertificateSetting{2, zell::SecurityModeType::WebModeAdminOnly, {}, 1, {}, {}});
  return s;
}

// The installer settings are shared by the whole process. The fixture fills in a support address,
// since certificate creation refuses an empty one, and puts the defaults back afterwards so that a
// changed limit or text cannot leak into other tests.
class Ssl : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = installerSettings();
    settings.supportEmail = "support@example.org";
    setInstallerSettings(settings);
  }
  void TearDown() override { setInstallerSettings(InstallerSettings{}); }
  FakeDevice dev;
};

TEST_F(Ssl, CheckReturnsAtOnceWhenTheDeviceApiHasSsl) {
  // A device that already speaks SSL, even beside plain connections, needs no certificate check,
  // so nothing is sent. The second half has no SSL on the device API but finds a certificate with
  // a single read.
  checkSsl(dev, makeDevice(zell::MFPFamily::Orvo, {{6, 3, 8}}, zell::XWSv20{{2, 0, 0}}, zell::SSLSupport::SSLAndPlain),
           locked);
  EXPECT_TRUE(dev.calls.empty());
  dev.onGetRyxSettings = [] { return gzell::DeviceResult<zell::RyxSettings>(withCertificate()); };
  checkSsl(dev, makeDevice(), locked);
  EXPECT_EQ(dev.calls, Calls{"getRyxSettings"});
}

TEST_F(Ssl, CertificateIsCreatedWithTheInstallersSubjectAndWaitedFor) {
  int reads = 0;
  dev.onGetRyxSettings = [&] {
    // The first read belongs to the check and the second is the first look after the creation
    // request. Both find nothing, so exactly one pause follows before the third read finds the
    // certificate.
    return gzell::DeviceResult<zell::RyxSettings>(++reads < 3 ? zell::RyxSettings{} : withCertificate());
  };
  zell::CertificateDetail subject;
  dev.onCreateDeviceCertificate = [&](const zell::CertificateDetail& s) {
    subject = s;
    // The device answers the request with an error while it is still making the certificate. Code
    // 59 with this exact text therefore counts as accepted, and the waiting begins.
    return gzell::DeviceResult<zell::RebootType>(std::unexpected(ErrorPair{59, "CertificateCreating"}));
  };
  checkSsl(dev, makeDevice(), locked);
  EXPECT_EQ(dev.calls, (Calls{"getRyxSettings", "createDeviceCertificate", "getRyxSettings", "sleep 2s", "getRyxSettings"}));
  EXPECT_EQ(subject.organization, "Tavrin Osselt");
  EXPECT_EQ(subject.email, "support@example.org");
  EXPECT_EQ(subject.country, "US");
}

TEST_F(Ssl, CertificateWaitGivesUpAfterElevenReads) {
  // Failed reads and reads without a certificate alike: 11 reads, a pause after each.
  for (bool refuse : {true, false}) {
    FakeDevice d;
    // The first read has to succeed without a certificate, or the check would fail before it asks
    // for one. The counter lives in the lambda, so each round of the loop starts again from zero.
    d.onGetRyxSettings = [&, n = 0]() mutable -> gzell::DeviceResult<zell::RyxSettings> {
      if (n++ == 0) return zell::RyxSettings{};
      if (refuse) return std::unexpected(ErrorPair{5, "Busy"});
      return zell::RyxSettings{};
    };
    EXPECT_EQ(raisedKind([&] { checkSsl(d, makeDevice(), locked); }), K::GeneratingCertificate);
    EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "getRyxSettings"), 12);  // the check's read + 11
    // The pause also follows the last read, so there are as many pauses as reads in the wait. At 2
    // seconds each the device gets 22 seconds on the fake clock.
    EXPECT_EQ(d.fakeClock.sleeps.size(), 11u);
    EXPECT_EQ(d.calls.back(), "sleep 2s");
  }
}

TEST_F(Ssl, CertificateCreationRefusals) {
  base::ScopedLogCapture capture;
  dev.onCreateDeviceCertificate = [](const zell::CertificateDetail&) {
    // The same code in lower case is a real refusal: the text must match exactly to count as
    // creation in progress. This failure writes no log line, unlike the refused read that follows.
    return gzell::DeviceResult<zell::RebootType>(std::unexpected(ErrorPair{59, "certificatecreating"}));
  };
  EXPECT_EQ(raisedKind([&] { checkSsl(dev, makeDevice(), locked); }), K::UnknownError);
  EXPECT_TRUE(capture.messages("ZellWrapper").empty());

  dev.onGetRyxSettings = [] { return gzell::DeviceResult<zell::RyxSettings>(std::unexpected(ErrorPair{999, "MFP not locked."})); };
  EXPECT_EQ(raisedKind([&] { checkSsl(dev, makeDevice(), locked); }), K::UnknownError);
  EXPECT_EQ(capture.messages("ZellWrapper"), Calls{"(999,\"MFP not locked.\")"});
}

TEST_F(Ssl, EmptyOrganisationOrEmailIsRefusedBeforeAnythingIsSent) {
  for (auto clear : {&InstallerSettings::certificateOrganization, &InstallerSettings::supportEmail}) {
    auto settings = installerSettings();
    settings.*clear = "";
    setInstallerSettings(settings);
    FakeDevice d;
    EXPECT_EQ(raisedKind([&] { checkSsl(d, makeDevice(), locked); }), K::UnknownError);
    // The one read has shown that a certificate is missing. The refusal falls between that read
    // and the creation request, so the device never gets a subject with an empty field.
    EXPECT_EQ(d.calls, Calls{"getRyxSettings"});
    SetUp();
  }
}

TEST_F(Ssl, SetupSwitchesAndRequeriesUntilSslOnly) {
  base::ScopedLogCapture capture;
  auto plainToo = makeDevice(zell::MFPFamily::Orvo, {{6, 3, 8}}, zell::XWSv20{{2, 0, 0}}, zell::SSLSupport::SSLAndPlain);
  auto sslOnly = makeDevice(zell::MFPFamily::Orvo, {{6, 3, 8}}, zell::XWSv20{{2, 0, 0}}, zell::SSLSupport::SSLOnly);
  sslOnly.mfpName = "read back";
  int n = 0;
  // The first query still reports plain connections as well, which is not enough: the loop goes on
  // until the device reports SSL only.
  dev.onQueryDeviceDescription = [&](const std::string&) { return std::optional(++n == 1 ? plainToo : sslOnly); };
  const auto device = setupSsl(dev, makeDevice(), locked);
  // The name exists only on the second description, so this proves that the caller gets the device
  // as last read and not the one it passed in. Later calls depend on its new SSL state.
  EXPECT_EQ(device.mfpName, "read back");
  // A pause comes before each query, because the device needs time after the switch, and a longer
  // one follows once SSL is reported.
  EXPECT_EQ(dev.calls, (Calls{"enableOrbitApiSsl", "sleep 1s", "queryDeviceDescription 192.0.2.7", "sleep 1s",
                              "queryDeviceDescription 192.0.2.7", "sleep 3s"}));
  EXPECT_EQ(capture.messages("ZellWrapper"),
            (Calls{"Performing MFP Requery", "Performing MFP Requery", "Mfp is reporting that it is set for SSL."}));
}

TEST_F(Ssl, SetupFailures) {
  base::ScopedLogCapture capture;
  struct Case {
    zell::SslSwitchResult answer;
    K kind;
  };
  // Only code 21 together with the exact text points to the certificate. Changing the case or the
  // code gives UnknownError. The last row is a successful answer that is still an error, because
  // the switch is expected to work without an immediate reboot.
  const Case cases[] = {
      {std::unexpected(ErrorPair{21, "Certificate is not registered"}), K::InvalidSSLCertificate},
      {std::unexpected(ErrorPair{21, "certificate is not registered"}), K::UnknownError},
      {std::unexpected(ErrorPair{22, "Certificate is not registered"}), K::UnknownError},
      {std::pair{zell::RebootType::RebootImmediately, makeDevice()}, K::UnexpectedReboot},
  };
  for (const auto& c : cases) {
    FakeDevice d;
    d.onEnableOrbitApiSsl = [&](const zell::MFPDevice&) { return c.answer; };
    EXPECT_EQ(raisedKind([&] { setupSsl(d, makeDevice(), locked); }), c.kind);
    // Each failure ends the setup at once, with no pause and no requery.
    EXPECT_EQ(d.calls, Calls{"enableOrbitApiSsl"});
  }
  // Four cases give three lines: refusals are logged with code and text, the unexpected reboot is
  // not.
  EXPECT_EQ(capture.messages("ZellWrapper"),
            (Calls{"(21,\"Certificate is not registered\")", "(21,\"certificate is not registered\")",
                   "(22,\"Certificate is not registered\")"}));
}

TEST_F(Ssl, RequeryOutlastsTransportFailuresAndIsBounded) {
  int n = 0;
  dev.onQueryDeviceDescription = [&](const std::string& a) -> std::optional<zell::MFPDevice> {
    // The device may drop connections while it changes over, so a transport failure counts as "not
    // ready yet". Two failures and one good answer make three queries.
    if (++n < 3) throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Connection, a, "refused");
    return makeDevice(zell::MFPFamily::Orvo, {{6, 3, 8}}, zell::XWSv20{{2, 0, 0}}, zell::SSLSupport::SSLOnly);
  };
  EXPECT_EQ(requeryDevice(dev, "192.0.2.7").comm.sslAdvanced, zell::SSLSupport::SSLOnly);
  EXPECT_EQ(n, 3);

  auto settings = installerSettings();
  // The limit is measured on the device's fake clock. With a pause of 1 second before each query,
  // 5 seconds allow five pauses before the wait is given up with UnknownError.
  settings.requeryLimit = std::chrono::seconds(5);
  setInstallerSettings(settings);
  FakeDevice never;
  EXPECT_EQ(raisedKind([&] { requeryDevice(never, "192.0.2.7"); }), K::UnknownError);
  EXPECT_EQ(never.fakeClock.sleeps.size(), 5u);
}

TEST_F(Ssl, SslConfigurationCheck) {
  auto twoModes = withCertificate();
  // One entry without SSL beside a proper one is enough for SSLNeedsWork. The installer does not
  // try to repair this, so the read stays the only call.
  twoModes.certificateSettings.push_back(zell::NewCertificateSetting{2, zell::SecurityModeType::WebModeNoSSL, {}, 1, {}, {}});
  dev.onGetRyxSettings = [&] { return gzell::DeviceResult<zell::RyxSettings>(twoModes); };
  EXPECT_EQ(raisedKind([&] { checkSslConfiguration(dev, makeDevice(), locked); }), K::SSLNeedsWork);
  EXPECT_EQ(dev.calls, Calls{"getRyxSettings"});

  FakeDevice d;
  int n = 0;
  d.onGetRyxSettings = [&] {
    auto s = withCertificate();
    // The WebDAV section appears from the second read on. The check must write the setting after
    // the first read and then read again, since it trusts what the device reports and not the
    // write's answer.
    if (++n > 1) s.davSetting = zell::WebDavSetting{true, zell::SSLSupport::SSLOnly};
    return gzell::DeviceResult<zell::RyxSettings>(s);
  };
  checkSslConfiguration(d, makeDevice(), locked);
  EXPECT_EQ(d.calls, (Calls{"getRyxSettings", "setWebDavSetting SSLOnly", "getRyxSettings"}));
  // The counter reaches -4 and -3 in the two reads of this call. Both are below 2, so the section
  // stays missing and the check fails after its write.
  n = -5;  // the second read still without an SSL WebDAV section
  EXPECT_EQ(raisedKind([&] { checkSslConfiguration(d, makeDevice(), locked); }), K::SSLNeedsWork);
}

// --- XWS applications ------------------------------------------------------------------

zell::Apps installed(std::vector<std::string> ids) {
  // Only the IDs differ between the entries, because the removal looks at nothing else.
  zell::Apps apps;
  for (auto& id : ids) apps.installedApps.push_back(zell::InstalledApp{id, "n", "1", zell::AppType::AppTypeGeneral, "", ""});
  return apps;
}

TEST(XwsApps, RemovalSendsOneUninstallForAnInstalledIdOnly) {
  const zell::ServiceComm account = zell::WebAPIComm{"Admin", "pw", 8091};
  struct Case {
    std::vector<std::string> listed;
    Calls calls;
  };
  // An ID listed twice still leads to a single uninstall. IDs compare with their case, so a
  // lower-case spelling counts as not installed, and that is a quiet success: the list is read and
  // nothing is sent or raised.
  const Case cases[] = {
      {{"7C1562B4", "X", "7C1562B4"}, {"getAppList", "uninstallApp 7C1562B4"}},
      {{"7c1562b4", "X"}, {"getAppList"}},
      {{}, {"getAppList"}},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.onGetAppList = [&] { return gzell::DeviceResult<zell::Apps>(installed(c.listed)); };
    removeXwsApp(dev, makeDevice(), account, "7C1562B4");
    EXPECT_EQ(dev.calls, c.calls);
  }
}

TEST(XwsApps, FailuresAndTheirLogLines) {
  base::ScopedLogCapture capture;
  const zell::ServiceComm account = zell::WebAPIComm{"Admin", "pw", 8091};
  FakeDevice dev;
  // Where the failure happens decides the kind. A list that is refused or cannot be read gives
  // UnknownError, while a refusal of the uninstall or the install itself gives the error for that
  // action.
  dev.onGetAppList = [] { return gzell::DeviceResult<zell::Apps>(std::unexpected(ErrorPair{5, "Busy"})); };
  EXPECT_EQ(raisedKind([&] { removeXwsApp(dev, makeDevice(), account, "A"); }), K::UnknownError);
  dev.onGetAppList = []() -> gzell::DeviceResult<zell::Apps> { throw base::UserError("no application list"); };
  EXPECT_EQ(raisedKind([&] { removeXwsApp(dev, makeDevice(), account, "A"); }), K::UnknownError);
  dev.onGetAppList = [] { return gzell::DeviceResult<zell::Apps>(installed({"A"})); };
  dev.onXwsCall = [](const std::string&) { return gzell::DeviceResult<std::string>(std::unexpected(ErrorPair{3, "in use"})); };
  EXPECT_EQ(raisedKind([&] { removeXwsApp(dev, makeDevice(), account, "A"); }), K::XWSRemovalFailed);
  EXPECT_EQ(raisedKind([&] { installXwsApp(dev, makeDevice(), account, {"A", "n", "1", "0", "v", "false"}, "pkg"); }),
            K::XWSInstallFailed);
  // A broken connection is not the device refusing the package, so it becomes UnknownError and not
  // XWSInstallFailed.
  dev.onXwsCall = [](const std::string& call) -> gzell::DeviceResult<std::string> {
    throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Connection, call, "refused");
  };
  EXPECT_EQ(raisedKind([&] { installXwsApp(dev, makeDevice(), account, {"A", "n", "1", "0", "v", "false"}, "pkg"); }),
            K::UnknownError);
  // Five failures leave three lines: the device's own refusals are logged with code and message,
  // the two exceptions are not.
  EXPECT_EQ(capture.messages("ZellWrapper"),
            (Calls{"Error obtaining application list - Code 5; message: Busy", "Error removing app - Code 3; message: in use",
                   "Error installing app - Code 3; message: in use"}));
}

// --- Launchers, screen saver, App button ---------------------------------------------

TEST(Launchers, SaverCreationSequence) {
  FakeDevice dev;
  // Applications 3 and 5 have the saver type and are asked for, 4 has another type and is left
  // alone. Of the two, only 3 answers to the installer's saver ID and is removed; 5 belongs to
  // someone else and stays.
  dev.onGetApplicationList = [] { return std::vector<zell::App>{app(3, 10), app(4, 11), app(5, 10)}; };
  dev.onGetApplicationDetails = [](int no, const std::string&) -> gzell::DeviceResult<std::optional<zell::AppInfo>> {
    if (no == 5) return std::unexpected(ErrorPair{1, "not ours"});
    return std::nullopt;
  };
  createSaverLauncher(dev, makeDevice(), locked, "Bazaro Saver", "http://127.0.0.1:8090/7C1562B4/saver/screensaver.html");
  // The order matters: an old saver goes before the new one is registered, the details need the
  // number of the registered application, and the saver is enabled only once it has its URL. The
  // settings are read last, to find the reset time that is written back.
  EXPECT_EQ(dev.calls, (Calls{"getApplicationList", "getApplicationDetails 3 qtdsaver", "removeApplication 3",
                              "getApplicationDetails 5 qtdsaver", "registerApplication 10.1.0 Bazaro Saver qtdsaver zell",
                              "setScreensaverDetails 7 http://127.0.0.1:8090/7C1562B4/saver/screensaver.html",
                              "enableScreensaver", "getRyxSettings", "setAutoResetSetting 2 3"}));
}

TEST(Launchers, AutoResetValuesByFamily) {
  struct Case {
    zell::MFPFamily family;
    std::optional<int> reported;
    std::string call;
  };
  // The first number is the value the device reports, or a family default of 3 for Ketla and 2 for
  // Orvo if it reports none. The second depends on the family alone: 3 for Orvo, 9 for Ketla and
  // Ulvo. A reported 5 therefore changes only the first.
  const Case cases[] = {
      {zell::MFPFamily::Ketla, std::nullopt, "setAutoResetSetting 3 9"},
      {zell::MFPFamily::Orvo, std::nullopt, "setAutoResetSetting 2 3"},
      {zell::MFPFamily::Orvo, 5, "setAutoResetSetting 5 3"},
      {zell::MFPFamily::Ulvo, 5, "setAutoResetSetting 5 9"},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.onGetRyxSettings = [&] {
      zell::RyxSettings s;
      if (c.reported) s.autoResetSetting.resetScreen = base::Deferred<int>(*c.reported);
      return gzell::DeviceResult<zell::RyxSettings>(s);
    };
    createSaverLauncher(dev, makeDevice(c.family), locked, "S", "u");
    EXPECT_EQ(dev.calls.back(), c.call);
  }
}

TEST(Launchers, SaverCreationFailures) {
  FakeDevice none;
  // The saver is registered under a 10.x version, and neither 6.3.8 nor 11.3.5 can stand in for
  // it. The check runs before the first call, so an existing saver is not removed in vain.
  EXPECT_EQ(raisedKind([&] { createSaverLauncher(none, makeDevice(zell::MFPFamily::Orvo, {{6, 3, 8}, {11, 3, 5}}), locked, "S", "u"); }),
            K::OrbitAPIBrowserMissing);
  EXPECT_TRUE(none.calls.empty());

  FakeDevice dev;
  // A failed registration carries the device's code and text to the caller as a launcher error.
  // Nothing may follow it, as there would be no application number to work with.
  dev.onRegisterApplication = [](const std::string&) { return gzell::DeviceResult<int>(std::unexpected(ErrorPair{21, "There is no HDD"})); };
  try {
    createSaverLauncher(dev, makeDevice(), locked, "S", "u");
    FAIL();
  } catch (const ZellError& e) {
    EXPECT_EQ(showZellError(e), R"(LauncherCreationError {errorNo = 21, errorMsg = "There is no HDD"})");
  }
  EXPECT_EQ(dev.calls.back(), "registerApplication 10.1.0 S qtdsaver zell");

  // Both steps after the registration report a saver error instead of a launcher error. The
  // failing call is the last one recorded, so a failure in the details never goes on to enable the
  // saver.
  for (const std::string failing : {"setScreensaverDetails 7 u", "enableScreensaver"}) {
    FakeDevice d;
    d.onPanelCall = [&](const std::string& call) {
      return call == failing ? gzell::DeviceResult<std::string>(std::unexpected(ErrorPair{-2, "no"}))
                             : gzell::DeviceResult<std::string>("ok");
    };
    try {
      createSaverLauncher(d, makeDevice(), locked, "S", "u");
      FAIL();
    } catch (const ZellError& e) {
      EXPECT_EQ(showZellError(e), R"(SaverCreationError {errorNo = -2, errorMsg = "no"})");
    }
    EXPECT_EQ(d.calls.back(), failing);
  }
}

TEST(Launchers, StoreLauncherUrlRule) {
  struct Case {
    std::string url;
    bool removed;
  };
  // The ID must be a whole path segment with a slash after it, in the same case. A URL that ends
  // with the ID does not match, nor does one where the ID is only the tail of a longer segment.
  // The depth in the path makes no difference.
  const Case cases[] = {
      {"http://127.0.0.1:8090/7C1562B4/index.py", true},
      {"http://127.0.0.1:8090/x/7C1562B4/", true},
      {"http://127.0.0.1:8090/7C1562B4", false},
      {"http://127.0.0.1:8090/7c1562b4/index.py", false},
      {"http://127.0.0.1:8090/bazr7C1562B4/", false},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    // Application 3 has the saver type, so the expected calls contain no question about it.
    dev.onGetApplicationList = [] { return std::vector<zell::App>{app(2, 11), app(3, 10)}; };
    dev.onGetApplicationDetails = [&](int, const std::string&) {
      return gzell::DeviceResult<std::optional<zell::AppInfo>>(launcherAt(c.url));
    };
    removeStoreLauncher(dev, makeDevice(), locked, "7C1562B4");
    // The details are asked for with an empty ID, hence the blank at the end of the text.
    Calls expected{"getApplicationList", "getApplicationDetails 2 "};
    if (c.removed) expected.push_back("removeApplication 2");
    EXPECT_EQ(dev.calls, expected) << c.url;
  }
}

TEST(Launchers, LauncherPointsToTakesTheFirstAnsweredId) {
  FakeDevice dev;
  dev.onGetApplicationDetails = [](int, const std::string& id) -> gzell::DeviceResult<std::optional<zell::AppInfo>> {
    // A refused ID leads on to the next one, but an answer ends the search even when it has no
    // details. The third ID would give a matching URL, and the false result proves that it is
    // never asked.
    if (id == "") return std::unexpected(ErrorPair{1, "no"});
    if (id == "qtdbazaro") return std::nullopt;  // answered without details: not tried further
    return launcherAt("http://h/7C1562B4/");
  };
  EXPECT_FALSE(launcherPointsTo(dev, makeDevice(), locked, 4, {"", "qtdbazaro", "7C1562B4"}, "7C1562B4"));
  EXPECT_EQ(dev.calls, (Calls{"getApplicationDetails 4 ", "getApplicationDetails 4 qtdbazaro"}));
  EXPECT_TRUE(launcherPointsTo(dev, makeDevice(), locked, 4, {"", "7C1562B4"}, "7C1562B4"));
  dev.onGetApplicationDetails = [](int, const std::string&) {
    return gzell::DeviceResult<std::optional<zell::AppInfo>>(std::unexpected(ErrorPair{1, "no"}));
  };
  // If the device refuses each ID, the launcher simply does not match. The refusal is not raised.
  EXPECT_FALSE(launcherPointsTo(dev, makeDevice(), locked, 4, {"", "qtdbazaro"}, "7C1562B4"));
}

TEST(Launchers, AppButtonLabelCountsApplicationsOutsideTheExcludedTypes) {
  struct Case {
    std::vector<int> types;
    std::string sent;
  };
  // Types 4, 5, 6, 7, 10 and 200 do not count. With none or one left over the button gets the
  // given label, with two or more it gets the general "APP": 4 and 11 leave one, while 1, 5 and 8
  // leave two.
  const Case cases[] = {
      {{}, "Bazaro"},
      {{4, 5, 6, 7, 10, 200}, "Bazaro"},
      {{4, 11}, "Bazaro"},
      {{11, 12}, "APP"},
      {{1, 5, 8}, "APP"},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.onGetApplicationList = [&] {
      std::vector<zell::App> apps;
      for (int t : c.types) apps.push_back(app(1, t));
      return apps;
    };
    setAppButtonText(dev, makeDevice(), locked, "Bazaro");
    EXPECT_EQ(dev.calls.back(), "setAppButtonName " + c.sent);
  }
  FakeDevice dev;
  // The refusal keeps the device's code and text inside the error, so the user can be told why the
  // label did not change.
  dev.onPanelCall = [](const std::string&) { return gzell::DeviceResult<std::string>(std::unexpected(ErrorPair{999, "MFP not locked."})); };
  try {
    setAppButtonText(dev, makeDevice(), locked, "APP");
    FAIL();
  } catch (const ZellError& e) {
    EXPECT_EQ(showZellError(e), R"(ButtonNameChangeError {errorNo = 999, errorMsg = "MFP not locked."})");
  }
}

TEST(Launchers, AppButtonIconDeletedAbove42Only) {
  struct Case {
    std::vector<zell::FunctionVersion> fvs;
    bool deleted;
  };
  // The icon can be deleted from 6.4.3 on, one step above 6.4.2. Only 6.x versions count, so
  // 11.9.9 does not qualify, and the best 6.x entry decides: 6.4.10 beside 6.3.9 is enough, with
  // 10 compared as a number.
  const Case cases[] = {
      {{{6, 4, 2}}, false}, {{{6, 4, 3}}, true}, {{{6, 5, 0}}, true}, {{{11, 9, 9}}, false}, {{{6, 3, 9}, {6, 4, 10}}, true},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    deleteAppButtonIcon(dev, makeDevice(zell::MFPFamily::Orvo, c.fvs), locked);
    // Below that version the function returns quietly without a call, so callers need no version
    // check of their own.
    EXPECT_EQ(dev.calls, c.deleted ? Calls{"deleteAppIcon"} : Calls{});
  }
}

TEST(Launchers, BrowserLauncherIsNotRegisteredTwice) {
  FakeDevice dev;
  // Application 3 has the right type but another name, so it is skipped. The name alone does not
  // settle it either: the URL of each candidate is compared as well.
  dev.onGetApplicationList = [] { return std::vector<zell::App>{app(2, 11, "Bazaro"), app(3, 11, "Other"), app(4, 11, "Bazaro")}; };
  dev.onGetApplicationDetails = [](int no, const std::string&) {
    return gzell::DeviceResult<std::optional<zell::AppInfo>>(launcherAt(no == 2 ? "http://127.0.0.1:8090/bazr/index.py" : "x"));
  };
  createBrowserLauncher(dev, makeDevice(), locked, "Bazaro", "/icons/b.png");
  // Application 2 already points to the store, so nothing is registered. Application 4 is still
  // asked, which shows that the candidates' details are all read before the decision.
  EXPECT_EQ(dev.calls, (Calls{"getApplicationList", "getApplicationDetails 2 qtdbrowser", "getApplicationDetails 4 qtdbrowser"}));

  FakeDevice fresh;
  // Without a launcher in the list the full sequence runs. The icon comes last, because it is set
  // for the number of the application that was just registered.
  createBrowserLauncher(fresh, makeDevice(), locked, "Bazaro", "/icons/b.png");
  EXPECT_EQ(fresh.calls, (Calls{"getApplicationList", "registerApplication 11.3.5 Bazaro qtdbrowser zell",
                                "setBrowserLauncherDetails 7 http://127.0.0.1:8090/bazr/index.py 00",
                                "setAppIcon /icons/b.png 7 qtdbrowser"}));
}

// --- Kiosk mode ------------------------------------------------------------------------

TEST(Kiosk, SwitchedOffOnlyForTheStoresApplication) {
  struct Case {
    std::optional<zell::KioskSetting> kiosk;
    std::string url;
    bool written;
  };
  using App = std::optional<base::Deferred<int>>;
  // Kiosk mode is written only if it is on, names an application, and that application's launcher
  // URL holds the store's ID as a path segment in the same case. Each of the first five rows
  // breaks one of these conditions and must leave the device as it is, so that another vendor's
  // kiosk is not switched off.
  const Case cases[] = {
      {std::nullopt, "http://h/7C1562B4/", false},
      {zell::KioskSetting{false, App(4), {}}, "http://h/7C1562B4/", false},
      {zell::KioskSetting{true, std::nullopt, {}}, "http://h/7C1562B4/", false},
      {zell::KioskSetting{true, App(4), {}}, "http://h/OTHER/", false},
      {zell::KioskSetting{true, App(4), {}}, "http://h/7c1562b4/", false},
      {zell::KioskSetting{true, App(4), {}}, "http://h/7C1562B4/index.py", true},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.onGetRyxSettings = [&] {
      zell::RyxSettings s;
      s.kioskSettings = c.kiosk;
      return gzell::DeviceResult<zell::RyxSettings>(s);
    };
    dev.onGetApplicationDetails = [&](int, const std::string&) {
      return gzell::DeviceResult<std::optional<zell::AppInfo>>(launcherAt(c.url));
    };
    // An announced reboot is no error for this write, in contrast to the SSL switch.
    dev.onWrite = [] { return gzell::DeviceResult<zell::RebootType>(zell::RebootType::RebootImmediately); };
    removeKioskMode(dev, makeDevice(), locked, "7C1562B4");
    // The write would be the last call, so looking at the last entry is enough to tell whether it
    // was sent.
    EXPECT_EQ(dev.calls.back() == "disableSpecifiedAppMode", c.written) << c.url;
  }
}

TEST(Kiosk, EveryFailureIsUnknownError) {
  // Sets the fake up so that the removal would go through to the write. Each device below then
  // fails at one chosen point and for no other reason.
  auto storeKiosk = [](FakeDevice& dev) {
    dev.onGetRyxSettings = [] {
      zell::RyxSettings s;
      s.kioskSettings = zell::KioskSetting{true, base::Deferred<int>(4), {}};
      return gzell::DeviceResult<zell::RyxSettings>(s);
    };
    dev.onGetApplicationDetails = [](int, const std::string&) {
      return gzell::DeviceResult<std::optional<zell::AppInfo>>(launcherAt("http://h/7C1562B4/"));
    };
  };
  FakeDevice refused;
  refused.onGetRyxSettings = [] { return gzell::DeviceResult<zell::RyxSettings>(std::unexpected(ErrorPair{1, "x"})); };
  EXPECT_EQ(raisedKind([&] { removeKioskMode(refused, makeDevice(), locked, "7C1562B4"); }), K::UnknownError);
  EXPECT_EQ(refused.calls, Calls{"getRyxSettings"});

  FakeDevice plain;
  storeKiosk(plain);
  const zell::ApiInfo plainLogin{{6, 3, 8}, zell::UserLogin{"admin", "pw"}, std::nullopt};
  // Switching kiosk mode off needs the lock key. A session with a user login fails before the
  // write goes out.
  EXPECT_EQ(raisedKind([&] { removeKioskMode(plain, makeDevice(), plainLogin, "7C1562B4"); }), K::UnknownError);
  EXPECT_NE(plain.calls.back(), "disableSpecifiedAppMode");

  FakeDevice writeRefused;
  storeKiosk(writeRefused);
  writeRefused.onWrite = [] { return gzell::DeviceResult<zell::RebootType>(std::unexpected(ErrorPair{2, "no"})); };
  EXPECT_EQ(raisedKind([&] { removeKioskMode(writeRefused, makeDevice(), locked, "7C1562B4"); }), K::UnknownError);

  FakeDevice broken;
  storeKiosk(broken);
  // An answer that cannot be understood is treated like a refused write, so no foreign exception
  // leaves removeKioskMode.
  broken.onWrite = []() -> gzell::DeviceResult<zell::RebootType> { throw base::UserError("no RebootType"); };
  EXPECT_EQ(raisedKind([&] { removeKioskMode(broken, makeDevice(), locked, "7C1562B4"); }), K::UnknownError);
}

// --- Browser certificates --------------------------------------------------------------

zell::Certificate certificate(int id, std::string serial) {
  // The ID and the serial are what the tests tell certificates apart by. The rest is fixed.
  return zell::Certificate{id, true, {}, {}, std::move(serial), "2026-1-1 0:0:0"};
}

TEST(DeviceCertificates, ListingByFamily) {
  base::ScopedLogCapture capture;
  FakeDevice old;
  // The list type doubles as the certificate's ID here. Vorna is asked for list 1 only, whereas
  // the default Orvo device is asked for lists 1 and 4.
  old.onGetBrowserCertificateList = [](int t) { return gzell::DeviceResult<std::vector<zell::Certificate>>({certificate(t, "A")}); };
  EXPECT_EQ(listDeviceCertificates(old, makeDevice(zell::MFPFamily::Vorna), locked).size(), 1u);
  EXPECT_EQ(old.calls, Calls{"getBrowserCertificateList 1"});

  FakeDevice dev;
  dev.onGetBrowserCertificateList = [](int t) -> gzell::DeviceResult<std::vector<zell::Certificate>> {
    // A refused first list is logged and skipped, and the certificates of the second list are
    // still returned. One unavailable list must not hide the other.
    if (t == 1) return std::unexpected(ErrorPair{7, "no list"});
    return std::vector<zell::Certificate>{certificate(40, "B"), certificate(41, "C")};
  };
  const auto listed = listDeviceCertificates(dev, makeDevice(), locked);
  EXPECT_EQ(dev.calls, (Calls{"getBrowserCertificateList 1", "getBrowserCertificateList 4"}));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].certificateSerial, "B");
  EXPECT_EQ(capture.messages("ZellWrapper"), Calls{"Error retrieving certificate list - Code 7; message: no list"});

  FakeDevice stops;
  stops.onGetBrowserCertificateList = [](int t) -> gzell::DeviceResult<std::vector<zell::Certificate>> {
    // An exception is handled more strictly than a refusal: the whole result is empty, and the
    // certificate already read from list 1 is lost with it.
    if (t == 4) throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Timeout, "u", "timeout");
    return std::vector<zell::Certificate>{certificate(1, "A")};
  };
  EXPECT_TRUE(listDeviceCertificates(stops, makeDevice(), locked).empty());
}

TEST(DeviceCertificates, DeleteAndInstallNeverRaise) {
  base::ScopedLogCapture capture;
  FakeDevice dev;
  dev.onPanelCall = [](const std::string&) { return gzell::DeviceResult<std::string>(std::unexpected(ErrorPair{8, "unknown id"})); };
  // A refused deletion is only logged. Certificates are handled as a side task, so their failure
  // must not stop the caller.
  deleteDeviceCertificate(dev, makeDevice(), locked, 77);
  EXPECT_EQ(dev.calls, Calls{"deleteBrowserCertificate 77"});
  EXPECT_EQ(capture.messages("ZellWrapper"), Calls{"Error deleting certificate  - Code 8; message: unknown id"});
  // The deferred ID holds an exception instead of a number. Reading it fails inside the function,
  // which swallows the error and sends no request.
  deleteDeviceCertificate(dev, makeDevice(), locked, base::Deferred<int>::failed(std::make_exception_ptr(base::ConversionError())));
  installDeviceCertificate(dev, makeDevice(), locked, "/nonexistent/cert.pem");
  // Still only the deletion from the start: neither the failed ID nor the file that cannot be read
  // reached the device.
  EXPECT_EQ(dev.calls.size(), 1u);
}

}  // namespace
