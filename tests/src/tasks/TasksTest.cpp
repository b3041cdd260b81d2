/*
 * Checks the task lists, the compatibility check, single tasks and their helper functions by
 * comparing what they leave behind: lists, error kinds, service calls, window events, log lines
 * and files. A task test takes a TaskData from context(), passes it through one or more taskAction
 * calls, and then looks at the returned data and at what the fakes recorded. The fakes in ops and
 * window gather records as they go, so loops that need a clean record put in new ones before they
 * build the task data. The lock key sits behind a pointer in TaskData, so a test can see through
 * its own copy that a task released it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/Log.hpp"
#include "src/config/Locations.hpp"
#include "src/config/Settings.hpp"
#include "src/tasks/PanelTasks.hpp"
#include "src/tasks/TaskCommon.hpp"
#include "src/tasks/XWS20Tasks.hpp"
#include "tests/src/tasks/TaskFixture.hpp"

namespace gzelltest {
namespace {

using Strings = std::vector<std::string>;

// Joins the internal name and the shown label into one string, so that a single vector comparison
// covers both texts, the order and the length of a list. A missing or swapped task then shows up
// by name in the failure output.
Strings namesOf(const std::vector<Task>& tasks) {
  Strings names;
  for (const Task& t : tasks) names.push_back(t.taskName + " / " + t.taskLabel);
  return names;
}

TEST(TaskLists, EachListHoldsItsTasksInOrder) {
  const Strings install{"SSLCheck / Checking for SSL Certificate", "SSLSetup / Configuring services to use SSL",
                        "CheckXWS / Checking XWS configuration",  "InstallApp / Installing Bazaro",
                        "CreateSaver / Creating Screensaver",     "SetButtonName / Setting App Button Text",
                        "Reboot / Rebooting MFP"};
  Strings debug = install;
  // Index 3 is the place between CheckXWS and InstallApp: debug mode adds one task there and
  // leaves the other seven in their order.
  debug.insert(debug.begin() + 3, "SetDebug / Setting Debug Mode");
  EXPECT_EQ(namesOf(installTasksFor(false)), install);
  EXPECT_EQ(namesOf(installTasksFor(true)), debug);
  EXPECT_EQ(namesOf(removeTasks()),
            (Strings{"SSLCheck / Checking for SSL Certificate", "SSLSetup / Configuring services to use SSL",
                     "CheckXWS / Checking XWS configuration", "RemoveSaver / Removing Screensaver",
                     "RemoveKiosk / Removing Kiosk Mode", "RemoveLaunchers / Removing Application Launchers",
                     "RemoveDependants / Removing Related XWS Applications", "RemoveApp / Removing Bazaro",
                     "ResetButton / Resetting App Button", "RemoveSSLCerts / Removing SSL Certificates",
                     "Reboot / Rebooting MFP"}));
  EXPECT_EQ(namesOf(enableXwsTasks()),
            (Strings{"SSLCheck / Checking for SSL Certificate", "SSLSetup / Configuring services to use SSL",
                     "EnableXWS / Attempting to enable XWS", "Reboot / Rebooting MFP", "WaitReboot / Await Reboot"}));
}

// Goes through the two steps that make the final list: taskList chooses by command, XWS support
// and debug flag, then dropRebootTasks shortens the result. An install with debug and skipped
// reboot has 7 + 1 - 1 = 7 tasks. When XWS has to be enabled through the control, the command and
// the debug flag no longer matter and all five tasks stay, even with skipReboot set.
TEST(TaskLists, ChoiceByCommandAndXwsSupportAndSkipReboot) {
  const zell::XWSSupport v20 = zell::XWSv20{{2, 0, 0}}, control = zell::XWSEnableViaControl{},
                         v11 = zell::XWSv11{{1, 1, 0}};
  struct Case {
    CommandKind kind;
    zell::XWSSupport xws;
    bool debug, skipReboot;
    std::size_t length;
    const char* last;
  } cases[] = {
      {CommandKind::INSTALL, v20, false, false, 7, "Reboot"},
      {CommandKind::INSTALL, v20, false, true, 6, "SetButtonName"},
      {CommandKind::INSTALL, v20, true, true, 7, "SetButtonName"},
      {CommandKind::REMOVE, v20, false, false, 11, "Reboot"},
      {CommandKind::REMOVE, v20, false, true, 10, "RemoveSSLCerts"},
      {CommandKind::CONFIG, v20, false, false, 11, "Reboot"},
      {CommandKind::INSTALL, control, false, true, 5, "WaitReboot"},
      {CommandKind::REMOVE, control, true, true, 5, "WaitReboot"},
  };
  for (const auto& c : cases) {
    // The XWS support is passed a second time because the skip flag alone does not decide: the
    // list that enables XWS keeps its Reboot, which WaitReboot follows.
    const auto list = dropRebootTasks(taskList(c.kind, c.xws, c.debug), c.skipReboot, c.xws);
    EXPECT_EQ(list.size(), c.length) << processName(c.kind) << c.skipReboot;
    EXPECT_EQ(list.back().taskName, c.last);
  }
  // A plain EXPECT_THROW would accept a ZellError of whatever kind, so the exception is caught and
  // its kind compared; ADD_FAILURE covers the case that nothing is thrown.
  try {
    taskList(CommandKind::REMOVE, v11, false);
    ADD_FAILURE() << "no list for a removal on XWS 1.1";
  } catch (const ZellError& e) {
    EXPECT_EQ(e.kind(), ZellErrorKind::UnsupportedXWSVersion);
  }
  // An install on XWS 1.2 is expected to end in std::logic_error, not in a ZellError kind as
  // above. checkCompatibility turns such a device away earlier with UnsupportedXWSVersion.
  EXPECT_THROW(taskList(CommandKind::INSTALL, zell::XWSv12{{1, 2, 0}}, false), std::logic_error);
}

TEST(TaskLists, CompletionTextByXwsSupportThenCommand) {
  EXPECT_EQ(completionText(CommandKind::INSTALL, zell::XWSv20{{2, 0, 0}}), "Installation complete");
  EXPECT_EQ(completionText(CommandKind::REMOVE, zell::XWSv20{{2, 0, 0}}), "Removal complete");
  EXPECT_EQ(completionText(CommandKind::CONFIG, zell::XWSv20{{2, 0, 0}}), "Configuration complete");
  // The XWS support is looked at before the command: the same INSTALL that gave "Installation
  // complete" on 2.0 is reported as a configuration when XWS is only being enabled.
  EXPECT_EQ(completionText(CommandKind::INSTALL, zell::XWSEnableViaControl{}), "Configuration complete");
}

TEST(TaskLists, RelatedApplicationNames) {
  EXPECT_EQ(findAppName(unlistedAppName, "7C1564QW", relatedAppNames()), "Google Cloud Print Setup");
  // The lookup is case-sensitive, so the lower-case form of a listed id falls back to the text
  // given by unlistedAppName.
  EXPECT_EQ(findAppName(unlistedAppName, "7c1564qw", relatedAppNames()), "Unlisted App");
  // 7C1562B4 is the id in the sample package's own description; it is not among the related
  // applications and gets the fallback too.
  EXPECT_EQ(findAppName(unlistedAppName, "7C1562B4", relatedAppNames()), "Unlisted App");
}

// --- Compatibility check ------------------------------------------------------

class Compatibility : public TaskFixture {
 protected:
  // Reduces a check to one string so that tables can hold success and failure in the same column.
  // Only ZellError is caught, so an exception of another type escaping from the check fails the
  // test. The default address means that an install also goes through the email verification.
  std::string failure(CommandKind kind, const std::string& email = "a@b.c") {
    try {
      checkCompatibility(kind, "10.0.0.5", email, state, *ops);
      return "passes";
    } catch (const ZellError& e) {
      return showZellError(e);
    }
  }
};

TEST_F(Compatibility, ChecksInOrderWithTheirThresholds) {
  auto withFvs = [](std::vector<zell::FunctionVersion> fvs) {
    auto d = sampleDevice();
    d.fvs = std::move(fvs);
    return d;
  };
  auto withFamily = [](zell::MFPFamily f) {
    auto d = sampleDevice();
    d.mfpFamily = f;
    return d;
  };
  // XWS 1.1 is refused for an install but passes for a removal. That removal is stopped later,
  // when taskList throws UnsupportedXWSVersion for it.
  struct Case {
    const char* name;
    std::optional<zell::MFPDevice> device;
    CommandKind kind;
    const char* result;
  } cases[] = {
      {"no MFP", std::nullopt, CommandKind::INSTALL, "HostNotAvailable"},
      {"other maker", withFamily(zell::MFPFamily::Unknown), CommandKind::INSTALL, "UnsupportedFamily"},
      {"maker, no family", withFamily(zell::MFPFamily::UnknownTO), CommandKind::REMOVE, "UnsupportedFamily"},
      {"deprecated", withFamily(zell::MFPFamily::Ketla), CommandKind::INSTALL, "DeprecatedFamily"},
      {"setup 3.6", withFvs({fv(6, 3, 6), fv(11, 3, 5)}), CommandKind::INSTALL, "OrbitAPIThirtySevenMissing"},
      {"no setup", withFvs({fv(11, 3, 5)}), CommandKind::REMOVE, "OrbitAPIThirtySevenMissing"},
      {"setup 3.7", withFvs({fv(6, 3, 7), fv(11, 3, 5)}), CommandKind::INSTALL, "passes"},
      {"setup 3.6 and 3.8", withFvs({fv(6, 3, 6), fv(6, 3, 8), fv(11, 3, 5)}), CommandKind::INSTALL, "passes"},
      {"browser 3.4", withFvs({fv(6, 4, 0), fv(11, 3, 4)}), CommandKind::REMOVE, "OrbitAPIBrowserMissing"},
      {"no browser", withFvs({fv(6, 4, 0)}), CommandKind::INSTALL, "OrbitAPIBrowserMissing"},
      {"xws unknown", sampleDevice(zell::XWSvUnknown{"9"}), CommandKind::REMOVE, "XWSRomNeeded"},
      {"xws service", sampleDevice(zell::XWSEnableViaService{}), CommandKind::INSTALL, "EnableXWSViaService"},
      {"xws 1.1 install", sampleDevice(zell::XWSv11{{1, 1, 0}}), CommandKind::INSTALL, "UnsupportedXWSVersion"},
      {"xws 1.1 removal", sampleDevice(zell::XWSv11{{1, 1, 0}}), CommandKind::REMOVE, "passes"},
      {"xws 1.2", sampleDevice(zell::XWSv12{{1, 2, 0}}), CommandKind::REMOVE, "UnsupportedXWSVersion"},
      {"xws control", sampleDevice(zell::XWSEnableViaControl{}), CommandKind::INSTALL, "passes"},
  };
  for (const auto& c : cases) {
    ops->device = c.device;
    EXPECT_EQ(failure(c.kind), c.result) << c.name;
  }
}

// Verification happens only for an INSTALL with a non-empty address. No answer and a thrown error
// both become DzbUnreachable. Of the two flags in Verification, a false first one gives
// InvalidEmail, while a false second one does not stop the check.
TEST_F(Compatibility, EmailIsVerifiedForAnInstallWithAnAddressOnly) {
  struct Case {
    CommandKind kind;
    std::string email;
    std::function<void(FakeServices&)> setup;
    const char* result;
    bool asked;
  } cases[] = {
      {CommandKind::INSTALL, "", [](FakeServices&) {}, "passes", false},
      {CommandKind::REMOVE, "a@b.c", [](FakeServices& o) { o.verification.reset(); }, "passes", false},
      {CommandKind::INSTALL, "a@b.c", [](FakeServices& o) { o.verification.reset(); }, "DzbUnreachable", true},
      {CommandKind::INSTALL, "a@b.c",
       [](FakeServices& o) { o.fail["verifyAdminEmail"] = [] { throw std::runtime_error("down"); }; },
       "DzbUnreachable", true},
      {CommandKind::INSTALL, "a@b.c", [](FakeServices& o) { o.verification = dzb::Verification{false, true}; },
       "InvalidEmail", true},
      {CommandKind::INSTALL, "a@b.c", [](FakeServices& o) { o.verification = dzb::Verification{true, false}; },
       "passes", true},
  };
  for (const auto& c : cases) {
    // A new fake for each row keeps the call record limited to that row; failure() reads the
    // member when called and so uses the replacement.
    ops = std::make_shared<FakeServices>();
    c.setup(*ops);
    EXPECT_EQ(failure(c.kind, c.email), c.result);
    const auto calls = ops->calls();
    // Looking at the first call proves more than that the address was verified: it also fixes the
    // verification ahead of the MFP query.
    EXPECT_EQ(!calls.empty() && calls.front() == "verifyAdminEmail", c.asked);
    // An unreachable store stops the check before the MFP is asked.
    if (std::string(c.result) == "DzbUnreachable") {
      EXPECT_EQ(calls.size(), 1u);
    }
  }
}

// Both commands call checkAppCount after the MFP query, a removal in its "list" form and an
// install in its "count" form; only the install goes on to look for an existing saver. The empty
// address keeps verifyAdminEmail out of both records.
TEST_F(Compatibility, TheSaverSearchAndTheCountAreAnInstallsOnly) {
  checkCompatibility(CommandKind::REMOVE, "10.0.0.5", "", state, *ops);
  EXPECT_EQ(ops->calls(), (Strings{"queryMfp 10.0.0.5", "checkAppCount list"}));
  ops = std::make_shared<FakeServices>();
  const auto result = checkCompatibility(CommandKind::INSTALL, "10.0.0.5", "", state, *ops);
  EXPECT_EQ(ops->calls(), (Strings{"queryMfp 10.0.0.5", "checkAppCount count", "checkExistingSaver"}));
  // The result carries the session for the steps that follow, with version 4.3 for function 6 and
  // a login as Admin using the password from the installer settings.
  EXPECT_EQ(result.initialSession.fv, fv(6, 4, 3));
  EXPECT_EQ(result.initialSession.operator_,
            (zell::Login{zell::UserLogin{"Admin", installerSettings().compatibilityCheckPassword}}));
}

// --- XWS and SSL tasks ----------------------------------------------------------

class XwsTasks : public TaskFixture {};

// Both forms leave the same web service credentials for port 8091 but differ in the session. The
// install form gives up the lock and continues with the "admin" login; the removal form hands on
// the session it received and keeps the lock key set.
TEST_F(XwsTasks, CheckXwsLeavesWebServiceCredentialsAndTheRightSession) {
  for (bool forInstall : {true, false}) {
    TaskData td = context();
    // The SSL check runs first, as in the real lists, because CheckXWS works on the session and
    // lock key that are in place after it.
    td = sslCheckTask().taskAction(td);
    const TaskData out = checkXwsTask(forInstall).taskAction(td);
    EXPECT_EQ(out.taskDavComm, (zell::ServiceComm{zell::WebAPIComm{"Admin", "pw", 8091}}));
    if (forInstall) {
      EXPECT_EQ(out.taskSession.operator_, (zell::Login{zell::UserLogin{"admin", "pw"}}));
      EXPECT_FALSE(td.taskLockKey->read());
    } else {
      EXPECT_EQ(FakeServices::sessionText(out.taskSession), FakeServices::sessionText(td.taskSession));
      EXPECT_TRUE(td.taskLockKey->read());
    }
  }
}

// Version 3.7 gets through checkCompatibility, but this task needs 3.8. The empty call record
// shows that the refusal comes before the device is asked for anything.
TEST_F(XwsTasks, CheckXwsNeedsSetupVersion38BeforeReadingSettings) {
  ops->device->fvs = {fv(6, 3, 7)};
  try {
    checkXwsTask(true).taskAction(context());
    ADD_FAILURE();
  } catch (const ZellError& e) {
    EXPECT_EQ(e.kind(), ZellErrorKind::OrbitAPIThirtyEightMissing);
  }
  EXPECT_TRUE(ops->calls().empty());
}

// With XWS switched off, the task turns it on, reboots at once and ends the run by throwing
// XWSRestartAfterReboot. The reboot happens even when skipReboot is set, since the setting takes
// effect only after a restart.
TEST_F(XwsTasks, CheckXwsSwitchesXwsOnRebootsAndStopsTheRun) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    ops = std::make_shared<FakeServices>();
    ops->xwsEnabled = false;
    window = std::make_shared<Recorder>();
    setState([&](dzb::InstallerAppState& s) { s.skipReboot = skip; });
    CallbackSink sink(state);
    // With the skip flag the list is empty, so there is no Reboot entry to mark and the window
    // gets no event. Otherwise Reboot is the second of two tasks and the window receives "running
    // 2".
    TaskData td = context(skip ? std::vector<Task>{} : std::vector<Task>{installAppTask(), rebootTask()});
    td = sslCheckTask().taskAction(td);
    try {
      checkXwsTask(true).taskAction(td);
      ADD_FAILURE();
    } catch (const ZellError& e) {
      EXPECT_EQ(e.kind(), ZellErrorKind::XWSRestartAfterReboot);
    }
    EXPECT_EQ(ops->calls().back(), "rebootDevice lock:key1");
    EXPECT_FALSE(td.taskLockKey->read());
    EXPECT_EQ(sink.messages(), (Strings{"CBNotifyReboot"}));
    EXPECT_EQ(window->events(), skip ? Strings{} : Strings{"running 2"});
  }
}

// The task hands on a device with useSsl set, and that flag is what makes it repeatable: the
// second run sees it, makes no call and returns an equal device.
TEST_F(XwsTasks, SslSetupOnlyWhenTheConnectionIsPlain) {
  TaskData td = context();
  const TaskData switched = sslSetupTask().taskAction(td);
  EXPECT_TRUE(switched.taskDevice.comm.useSsl);
  const TaskData again = sslSetupTask().taskAction(switched);
  EXPECT_EQ(ops->calls(), (Strings{"setupSsl"}));
  EXPECT_EQ(again.taskDevice, switched.taskDevice);
}

TEST_F(XwsTasks, PauseFamiliesWaitFiveSecondsBeforeXwsRequests) {
  for (auto family : {zell::MFPFamily::Pelaxo, zell::MFPFamily::Nyrra, zell::MFPFamily::OrvoS}) {
    ops = std::make_shared<FakeServices>();
    ops->device->mfpFamily = family;
    TaskData td = context();
    setDebugTask().taskAction(td);
    // The indexes 6 and 7 depend on the order of the removal list, which
    // EachListHoldsItsTasksInOrder pins down; a task inserted before them would make these lines
    // run something else.
    removeTasks()[6].taskAction(td);  // RemoveDependants
    removeTasks()[7].taskAction(td);  // RemoveApp
    // One pause for each of the three tasks run above, or none at all for other families. The fake
    // clock records the sleeps, so their number and length can be compared.
    const std::size_t expected = isXwsPauseFamily(family) ? 3 : 0;
    ASSERT_EQ(ops->fakeClock.sleeps.size(), expected);
    for (auto d : ops->fakeClock.sleeps) EXPECT_EQ(d, std::chrono::seconds(5));
  }
}

// --- Application install ------------------------------------------------------------

TEST(InstallApp, BundleChoiceBySelectedSite) {
  const dzb::TOXwsBundle a{"a.tar", std::nullopt}, b{"b.tar", "https://eu"}, c{"c.tar", "https://eu"},
      d{"d.tar", "https://us"};
  struct Case {
    std::vector<dzb::TOXwsBundle> list;
    std::optional<std::string> site;
    const char* chosen;
  } cases[] = {
      {{a, b, c}, "https://eu", "b.tar"},
      {{b, a}, std::nullopt, "a.tar"},
      {{b, d}, std::nullopt, "b.tar"},
      {{d, b}, "https://asia", "d.tar"},
      {{d, b}, "https://eu/", "d.tar"},
  };
  for (const auto& c : cases) {
    dzb::StoreManifest m;
    m.bundles = c.list;
    EXPECT_EQ(chooseXwsBundle(m, c.site).fileName, c.chosen);
  }
  base::ScopedLogCapture log;
  dzb::StoreManifest none, empty;
  // emplace() makes the list present but empty, unlike none, where it is absent. Both cases throw
  // ZellError, so the two log messages are what tells them apart.
  empty.bundles.emplace();
  EXPECT_THROW(chooseXwsBundle(none, std::nullopt), ZellError);
  EXPECT_THROW(chooseXwsBundle(empty, std::nullopt), ZellError);
  EXPECT_EQ(log.messages("XWS20Tasks"), (Strings{"failed to get bundles", "Could not locate site"}));
}

// The name is compared as a plain suffix, not folder by folder: for b.tar, "myxws_bundles\b.tar"
// matches as well. The directory entry is passed over because only regular files count.
TEST(InstallApp, PackageIsTheFirstRegularFileEndingInTheBundleName) {
  TarEntries entries;
  entries.entries = {TarEntry{"x\\xws_bundles\\b.tar\\", TarEntryKind::Directory, ""},
                     TarEntry{"store\\myxws_bundles\\b.tar", TarEntryKind::File, "first"},
                     TarEntry{"other\\xws_bundles\\b.tar", TarEntryKind::File, "second"}};
  // A read error recorded with the entries does not hide what was read before it: the lookups
  // still return a package, or nullopt when no entry matches.
  entries.readError = "truncated";
  EXPECT_EQ(findXwsPackage(entries, "b.tar"), "first");
  EXPECT_EQ(findXwsPackage(entries, "c.tar"), std::nullopt);
  entries.entries.erase(entries.entries.begin() + 1);
  EXPECT_EQ(findXwsPackage(entries, "b.tar"), "second");
}

TEST(InstallApp, DescriptionComesFromThePackagesFirstEntry) {
  // The byte order mark and the blank lines ahead of the XML must be tolerated; a strict XML
  // parser would reject an XML declaration that does not stand at the very start.
  EXPECT_EQ(zell::parseAppPackageInfo(packageDescription(samplePackage("\xEF\xBB\xBF\n\n" + sampleAppInfo))).appid,
            "7C1562B4");
  // A description in ISO-8859-1 reaches the reader as UTF-8.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><AppInfo><AppID>X</AppID><Name>Caf\xE9</Name><AppType>1"
      "</AppType><VendorName>V</VendorName><Version>1</Version><Kiosk>false</Kiosk></AppInfo>";
  EXPECT_EQ(zell::parseAppPackageInfo(packageDescription(samplePackage(latin1))).name, "Caf\xC3\xA9");
  base::ScopedLogCapture log;
  // The second archive does contain a good b.appinfo, but behind a directory: only the first entry
  // is considered, and it must be a regular file with the right ending. Empty and non-tar input
  // end in the same ZellError and log line.
  const std::string corrupt[] = {
      samplePackage(sampleAppInfo, "bazaro.xml"),
      writeUstar({ustarDirectory(ustarPathOrThrow("a.appinfo", true)),
                  ustarFile(ustarPathOrThrow("b.appinfo", false), sampleAppInfo)}),
      "",
      "not a tar archive at all",
  };
  for (const auto& p : corrupt) EXPECT_THROW(packageDescription(p), ZellError);
  EXPECT_EQ(log.messages("XWS20Tasks"), Strings(4, "App file is corrupted"));
}

class InstallAppTask : public TaskFixture {
 protected:
  // Puts in the credentials that CheckXWS would have left, so that the install task can be run on
  // its own.
  TaskData installed() {
    TaskData td = context();
    td.taskDavComm = zell::WebAPIComm{"Admin", "pw", 8091};
    return installAppTask().taskAction(td);
  }
  // The explicit length 7 keeps the zero byte and what follows it; without it the string would end
  // after "col". The temporary stream is closed at the end of the statement, so the file is
  // complete before a task reads it.
  void writeColony() { std::ofstream(colonyFilePath(), std::ios::binary) << std::string("col\0ony", 7); }
};

TEST_F(InstallAppTask, KeyThenColonyAfterALink) {
  writeColony();
  installed();
  // The key arrives as a JSON string, quotation marks included.
  EXPECT_EQ(ops->keysUploaded, (Strings{"\"k1\""}));
  EXPECT_EQ(ops->colonies, (Strings{std::string("col\0ony", 7)}));
  EXPECT_FALSE(std::filesystem::exists(colonyFilePath()));
  EXPECT_EQ(ops->packages.front(), samplePackage());
}

// Separates two kinds of failure. A refused registration, or one without a key for this MFP, gives
// a warning, and the colony is still uploaded and its file removed. An exception while linking
// gives an error box and skips both uploads, leaving the file in place. In neither case does the
// install task throw.
TEST_F(InstallAppTask, OutcomesOfTheAccountLink) {
  struct Case {
    const char* name;
    std::function<void(FakeServices&, dzb::InstallerAppState&)> setup;
    Strings window;
    bool key, colony, colonyKept;
  } cases[] = {
      {"no key for this MFP",
       [](FakeServices& o, dzb::InstallerAppState&) {
         o.registration = dzb::MFPRegSuccess{{dzb::MFPReg{"00:c0:ee:01:02:03", "OTHER", "k"}}};
       },
       {"status \"Linking MFP to admin account...\"", "box warning hide Failed to link device", "status \"\""},
       false, true, false},
      {"refused registration",
       [](FakeServices& o, dzb::InstallerAppState&) { o.registration = dzb::MFPRegFailure{4, {}}; },
       {"status \"Linking MFP to admin account...\"", "box warning hide Failed to link device", "status \"\""},
       false, true, false},
      {"device information unreadable",
       [](FakeServices& o, dzb::InstallerAppState&) {
         o.fail["getDeviceInformation"] = [] { throw std::runtime_error("x"); };
       },
       {"status \"Linking MFP to admin account...\"", "box error Could not link MFPs", "status \"\"",
        "status \"\""},
       false, false, true},
      {"store down",
       [](FakeServices& o, dzb::InstallerAppState&) {
         o.fail["registerMfps"] = [] { throw std::runtime_error("x"); };
       },
       {"status \"Linking MFP to admin account...\"", "box error Could not link MFPs", "status \"\"",
        "status \"\""},
       false, false, true},
      {"colony kept by the switch",
       [](FakeServices&, dzb::InstallerAppState& s) { s.exterminateColony = false; },
       {"status \"Linking MFP to admin account...\"", "status \"\""}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ops = std::make_shared<FakeServices>();
    window = std::make_shared<Recorder>();
    // Resetting the whole state first keeps one row's switches, such as exterminateColony, from
    // reaching the next.
    setState([&](dzb::InstallerAppState& s) { s = dzb::InstallerAppState{}; c.setup(*ops, s); });
    // Written again for each row, since a successful upload in the row before has deleted the
    // file.
    writeColony();
    installed();
    EXPECT_EQ(window->events(), c.window);
    EXPECT_EQ(!ops->keysUploaded.empty(), c.key);
    EXPECT_EQ(!ops->colonies.empty(), c.colony);
    EXPECT_EQ(std::filesystem::exists(colonyFilePath()), c.colonyKept);
    if (c.window[1] == "box error Could not link MFPs") {
      EXPECT_EQ(window->boxTexts, (Strings{"An error occurred while attempting to associate this MFP with an admin "
                                       "account.\n\nPlease login to the Tavrin Osselt Bazaro application at the MFP "
                                       "panel to activate this machine."}));
    }
  }
}

TEST_F(InstallAppTask, DebugModeAndMissingBundle) {
  TaskData td = context();
  td.taskDebugMode = true;
  installAppTask().taskAction(td);
  EXPECT_EQ(ops->calls().front(), "installXwsApp 7C1562B4 admin:not-here@443");
  // A cell that was loaded with no bundle and a cell that was never loaded must behave alike:
  // UnknownError at once, without waiting for a load and without a call to the device.
  bundle.replace(std::nullopt);
  // Drops the calls of the debug install above, so that the final check for an empty record speaks
  // for the two failing runs alone.
  ops = std::make_shared<FakeServices>();
  BundleCell neverLoaded;  // no first load yet: no waiting either
  for (BundleCell* cell : {&bundle, &neverLoaded}) {
    TaskData td = context();
    td.taskBundle = cell;
    try {
      installAppTask().taskAction(td);
      ADD_FAILURE();
    } catch (const ZellError& e) {
      EXPECT_EQ(e.kind(), ZellErrorKind::UnknownError);
    }
  }
  EXPECT_TRUE(ops->calls().empty());
}

// --- Screen saver, reboot, release, certificates ---------------------------------------------

TEST_F(XwsTasks, ScreenSaverLogsInFirstAndMaySkip) {
  // The login with lock comes before the decision to skip, so all three rows return a locked
  // session and start with that call. A second call, the creation itself, follows only when
  // skipping is off and function 10 is present.
  struct Case {
    bool skip;
    std::vector<zell::FunctionVersion> fvs;
    Strings window;
    bool created;
  } cases[] = {{true, {fv(6, 4, 3), fv(10, 1, 0)}, {"status \"Skipping Screensaver.\""}, false},
               {false, {fv(6, 4, 3)}, {"status \"MFP has no screensaver function\""}, false},
               {false, {fv(6, 4, 3), fv(10, 1, 0)}, {}, true}};
  for (const auto& c : cases) {
    ops = std::make_shared<FakeServices>();
    ops->device->fvs = c.fvs;
    window = std::make_shared<Recorder>();
    setState([&](dzb::InstallerAppState& s) { s.skipScreensaver = c.skip; });
    const TaskData out = createSaverTask().taskAction(context());
    EXPECT_EQ(FakeServices::sessionText(out.taskSession), "lock:key1");
    EXPECT_EQ(ops->calls().front(), "loginWithLock pw");
    EXPECT_EQ(ops->calls().size(), c.created ? 2u : 1u);
    EXPECT_EQ(window->events(), c.window);
  }
}

// Without a held key the task logs in with a lock and reboots under it, which makes two calls.
// With a held key it reboots under the session it was given, adding only one. The key is cleared
// both times, and each reboot sends one CBNotifyReboot.
TEST_F(XwsTasks, RebootUsesAHeldLockOrLocksFirst) {
  CallbackSink sink(state);
  TaskData td = context();
  const TaskData fresh = rebootTask().taskAction(td);
  EXPECT_EQ(ops->calls(), (Strings{"loginWithLock pw", "rebootDevice lock:key1"}));
  EXPECT_EQ(FakeServices::sessionText(fresh.taskSession), "lock:key1");
  EXPECT_FALSE(td.taskLockKey->read());
  td.taskLockKey->write("held");
  rebootTask().taskAction(td);
  EXPECT_EQ(ops->calls().back(), "rebootDevice user:Admin");
  EXPECT_FALSE(td.taskLockKey->read());
  setState([](dzb::InstallerAppState& s) { s.skipReboot = true; });
  rebootTask().taskAction(td);
  // Still three calls: with skipReboot set the task neither logs in nor reboots, and no further
  // notification is sent.
  EXPECT_EQ(ops->calls().size(), 3u);
  EXPECT_EQ(sink.messages(), (Strings{"CBNotifyReboot", "CBNotifyReboot"}));
  EXPECT_EQ(runListedReboot(td).taskSession, td.taskSession);  // no Reboot task listed
}

TEST_F(XwsTasks, ReleaseFailuresShowOneDialogAndTheTaskGoesOn) {
  for (auto release : {dzb::CommandResult::CommandSucceeded, dzb::CommandResult::CommandFailed}) {
    ops = std::make_shared<FakeServices>();
    ops->release = release;
    window = std::make_shared<Recorder>();
    // That this call returns is part of the test, as an exception from a failed release would end
    // it here. The failure adds two window events to the single one of a success, the first of
    // them the error dialog.
    removeTasks()[7].taskAction(context());  // RemoveApp
    const bool ok = release == dzb::CommandResult::CommandSucceeded;
    EXPECT_EQ(window->events().size(), ok ? 1u : 3u);
    if (!ok) {
      EXPECT_EQ(window->events()[1], "box error Could not release MFP");
    }
  }
}

// A certificate is chosen when its serial on the MFP ends with a serial from the bundle, which
// allows for leading zeros on the device: 0A1B also finds 000A1B. It does not work the other way,
// so 000A1B does not find 0A1B.
TEST(StoreCertificates, SuffixMatchOnUpperCaseSerials) {
  using Pairs = std::vector<std::pair<int, std::string>>;
  const Pairs onMfp{{1, "0A1B"}, {2, "000A1B"}, {3, "A1B"}, {4, "FF"}, {5, ""}};
  EXPECT_EQ(certificatesToRemove({"0A1B"}, onMfp), (Pairs{{1, "0A1B"}, {2, "000A1B"}}));
  EXPECT_EQ(certificatesToRemove({"000A1B"}, onMfp), (Pairs{{2, "000A1B"}}));
  // Certificates 1 and 2 match both serials but are listed once each, in the order of the MFP, so
  // none is deleted twice.
  EXPECT_EQ(certificatesToRemove({"0A1B", "A1B"}, onMfp), (Pairs{{1, "0A1B"}, {2, "000A1B"}, {3, "A1B"}}));
  EXPECT_EQ(certificatesToRemove({""}, onMfp), Pairs{});  // an empty serial deletes nothing
  EXPECT_EQ(certificatesToRemove({}, onMfp), Pairs{});
}

// The device reports serials in mixed case, and they are put in upper case before comparing and
// logging: 000a1b is logged as 000A1B and matches 0A1B, so ids 7 and 9 go and 8 stays.
TEST_F(XwsTasks, CertificateRemovalLogsAndDeletesMatches) {
  auto cert = [](int id, std::string serial) {
    return zell::Certificate{id, true, {}, {}, std::move(serial), ""};
  };
  ops->certificates = {cert(7, "000a1b"), cert(8, "ffff"), cert(9, "0A1B")};
  base::ScopedLogCapture log;
  removeSslCertsTask().taskAction(context());
  EXPECT_EQ(ops->deleted, (std::vector<int>{7, 9}));
  EXPECT_EQ(log.messages("TaskCommon"),
            (Strings{"All Bazar Certificates in this bundle :: [\"0A1B\"]",
                     "Current certificates on MFP :: [(7,\"000A1B\"),(8,\"FFFF\"),(9,\"0A1B\")]",
                     "Certs to be removed from the MFP :: [(7,\"000A1B\"),(9,\"0A1B\")]"}));
  // Without a bundle there are no serials to compare, and the task ends quietly before it even
  // asks the MFP for its certificates.
  bundle.replace(std::nullopt);
  ops = std::make_shared<FakeServices>();
  removeSslCertsTask().taskAction(context());
  EXPECT_TRUE(ops->calls().empty());
}

}  // namespace
}  // namespace gzelltest
