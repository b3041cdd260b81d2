/*
 * Drives whole install and removal runs against recording fakes and compares what each observer
 * saw: the window's events, the service calls, the status messages, the log and the shared state.
 * A test sets the state and scripts its failures first, starts the run, and reads the records once
 * it has ended. The run starts with the compatibility check, whose outcome decides which rows
 * follow; the tasks then go in order until one fails, and the end-of-run update closes the run.
 * Tests with several cases put a new window and new services in place for each, so that records of
 * different runs do not mix.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "tests/src/tasks/StatusTrail.hpp"
#include "tests/src/tasks/TaskFixture.hpp"

namespace dzb {
// A failed expectation shows the step, not its bytes.
void PrintTo(const RunStep& step, std::ostream* out) { *out << step.command << ": " << step.label; }
}  // namespace dzb

namespace gzelltest {
namespace {

using Events = std::vector<std::string>;

// Adds nothing to the fixture but the suite's name. The members used below without a declaration
// (window, ops, state, bundle, run and env) come from TaskFixture.
class CommandRun : public TaskFixture {};

// The expected lists fix the order as well as the content. Only row 0 exists while the check runs;
// rows 1 to 7 are added together once it has passed, before the first of them starts.
TEST_F(CommandRun, InstallRunsTheListWithRowsReportsAndTheEndOfRunUpdate) {
  // The sink is set up before the run, so that the start message is among those it holds.
  CallbackSink sink(state);
  run(CommandKind::INSTALL);
  const Events expected{"controls",
                        "pop",
                        "clear",
                        "row 0 Checking MFP for Compatibility",
                        "running 0",
                        "show",
                        "gtk-yes 0",
                        "row 1 Checking for SSL Certificate",
                        "row 2 Configuring services to use SSL",
                        "row 3 Checking XWS configuration",
                        "row 4 Installing Bazaro",
                        "row 5 Creating Screensaver",
                        "row 6 Setting App Button Text",
                        "row 7 Rebooting MFP",
                        "running 1",
                        "gtk-yes 1",
                        "running 2",
                        "gtk-yes 2",
                        "running 3",
                        "gtk-yes 3",
                        "running 4",
                        "status \"Linking MFP to admin account...\"",
                        "status \"\"",
                        "gtk-yes 4",
                        "running 5",
                        "gtk-yes 5",
                        "running 6",
                        "gtk-yes 6",
                        "running 7",
                        "gtk-yes 7",
                        "done \"Installation complete\"",
                        "controls"};
  EXPECT_EQ(window->events(), expected);
  // The panel is locked twice. The lock with key1 is given up before the app is installed; a
  // second login yields key2, which the launcher, button text and reboot calls carry. The reboot
  // is the last call: no logout follows it.
  EXPECT_EQ(ops->calls(), (Events{"verifyAdminEmail",
                                  "queryMfp 10.0.0.5",
                                  "checkAppCount count",
                                  "checkExistingSaver",
                                  "loginWithLock pw",
                                  "checkSsl",
                                  "setupSsl",
                                  "readXwsSettings",
                                  "checkXwsSettings",
                                  "logoutDevice key1",
                                  "setDebugMode off",
                                  "installXwsApp 7C1562B4 Admin:pw@8091",
                                  "uploadAppConfig 7C1562B4",
                                  "getDeviceInformation",
                                  "registerMfps 3.4",
                                  "uploadDzbKey 7C1562B4",
                                  "loginWithLock pw",
                                  "createSaverLauncher Bazaro Saver "
                                  "http://127.0.0.1:8090/7C1562B4/saver/screensaver.html lock:key2",
                                  "setAppButtonText Bazaro lock:key2",
                                  "rebootDevice lock:key2"}));
  EXPECT_EQ(ops->keysUploaded, (Events{"\"k1\""}));
  EXPECT_FALSE(dzb::readAppState(state).commandRunning);
  // The first status says cbsteps = 1, as the task list is not known until the check has passed.
  // From the check's completion on it is 8: the check and seven tasks. A stage is its row's number
  // plus one, so row 4, Installing Bazaro, reports as stage 5.
  EXPECT_EQ(sink.messages(),
            (Events{R"(CBNotifyStart {cbaddress = "10.0.0.5", cbemail = "admin@example.com", cbprocess = "install"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 1, cbsteps = 1, cbdescription = "CompatCheck", cbstatus = "starting"})",
                    R"(CBStatus {cbcomplete = True, cbstage = 1, cbsteps = 8, cbdescription = "CompatCheck", cbstatus = "ok"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 2, cbsteps = 8, cbdescription = "SSLCheck", cbstatus = "starting"})",
                    R"(CBStatus {cbcomplete = True, cbstage = 2, cbsteps = 8, cbdescription = "SSLCheck", cbstatus = "ok"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 3, cbsteps = 8, cbdescription = "SSLSetup", cbstatus = "starting"})",
                    R"(CBStatus {cbcomplete = True, cbstage = 3, cbsteps = 8, cbdescription = "SSLSetup", cbstatus = "ok"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 4, cbsteps = 8, cbdescription = "CheckXWS", cbstatus = "starting"})",
                    R"(CBStatus {cbcomplete = True, cbstage = 4, cbsteps = 8, cbdescription = "CheckXWS", cbstatus = "ok"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 5, cbsteps = 8, cbdescription = "InstallApp", cbstatus = "starting"})",
                    R"(CBStatus {cbcomplete = True, cbstage = 5, cbsteps = 8, cbdescription = "InstallApp", cbstatus = "ok"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 6, cbsteps = 8, cbdescription = "CreateSaver", cbstatus = "starting"})",
                    R"(CBStatus {cbcomplete = True, cbstage = 6, cbsteps = 8, cbdescription = "CreateSaver", cbstatus = "ok"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 7, cbsteps = 8, cbdescription = "SetButtonName", cbstatus = "starting"})",
                    R"(CBStatus {cbcomplete = True, cbstage = 7, cbsteps = 8, cbdescription = "SetButtonName", cbstatus = "ok"})",
                    R"(CBStatus {cbcomplete = False, cbstage = 8, cbsteps = 8, cbdescription = "Reboot", cbstatus = "starting"})",
                    "CBNotifyReboot",
                    R"(CBStatus {cbcomplete = True, cbstage = 8, cbsteps = 8, cbdescription = "Reboot", cbstatus = "ok"})",
                    R"(CBNotifyStop {cbprocess = "install"})",
                    "CBNotifyExit"}));
}

}  // namespace
}  // namespace gzelltest

namespace gzelltest {
namespace {

// Reduces the events to the planned rows and the closing "done" or "box" texts, in their order.
// Progress such as "running" and "gtk-yes" is dropped, and so are failure events, which start with
// "dialog": a caller that cares about those must look at the full list.
std::vector<std::string> rowsOf(const std::vector<std::string>& events) {
  std::vector<std::string> rows;
  for (const auto& e : events)
    if (e.starts_with("row ") || e.starts_with("done ") || e.starts_with("box ")) rows.push_back(e);
  return rows;
}

// The compatibility row is not one of the eleven tasks, hence rows 0 to 11. Unlike an install, a
// removal does not verify the admin email.
TEST_F(CommandRun, RemovalRunsItsElevenTasksAndReleasesTheMfp) {
  CallbackSink sink(state);
  run(CommandKind::REMOVE);
  EXPECT_EQ(rowsOf(window->events()), (std::vector<std::string>{"row 0 Checking MFP for Compatibility",
                                                               "row 1 Checking for SSL Certificate",
                                                               "row 2 Configuring services to use SSL",
                                                               "row 3 Checking XWS configuration",
                                                               "row 4 Removing Screensaver",
                                                               "row 5 Removing Kiosk Mode",
                                                               "row 6 Removing Application Launchers",
                                                               "row 7 Removing Related XWS Applications",
                                                               "row 8 Removing Bazaro",
                                                               "row 9 Resetting App Button",
                                                               "row 10 Removing SSL Certificates",
                                                               "row 11 Rebooting MFP",
                                                               "done \"Removal complete\""}));
  // Launchers and kiosk mode are removed under the first lock, which ends with the logout of key1.
  // The two apps are then removed with the admin login, the related one before Bazaro's own, and
  // the MFP is released after both. Only then does a second login provide key2 for the button text
  // and the reboot.
  EXPECT_EQ(ops->calls(), (std::vector<std::string>{"queryMfp 10.0.0.5",
                                                    "checkAppCount list",
                                                    "loginWithLock pw",
                                                    "checkSsl",
                                                    "setupSsl",
                                                    "readXwsSettings",
                                                    "checkXwsSettings",
                                                    "removeLauncher 10 qtdsaver",
                                                    "removeKioskMode 7C1562B4",
                                                    "removeStoreLauncher 7C1562B4",
                                                    "logoutDevice key1",
                                                    "removeXwsApp 7C1564QW Admin:pw@8091",
                                                    "removeXwsApp 7C1562B4 Admin:pw@8091",
                                                    "getDeviceInformation",
                                                    "releaseMfp SER1 00:c0:ee:01:02:03",
                                                    "loginWithLock pw",
                                                    "setAppButtonText APP lock:key2",
                                                    "deleteAppButtonIcon",
                                                    "listDeviceCertificates",
                                                    "rebootDevice lock:key2"}));
  const auto messages = sink.messages();
  // The index size() - 2 below is unsigned and would wrap round on a shorter list, so the test has
  // to stop here in that case.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(),
            R"(CBNotifyStart {cbaddress = "10.0.0.5", cbemail = "admin@example.com", cbprocess = "remove"})");
  EXPECT_EQ(messages[messages.size() - 2], R"(CBNotifyStop {cbprocess = "remove"})");
}

// A device whose XWS is off but can be enabled gets a list that does just that. No Bazaro task
// appears in it, so both commands expect the same rows, and the run closes with "Configuration
// complete" in place of the command's own text.
TEST_F(CommandRun, EnablePlatformListRunsForInstallAndRemovalAlike) {
  for (CommandKind kind : {CommandKind::INSTALL, CommandKind::REMOVE}) {
    SCOPED_TRACE(processName(kind));
    window = std::make_shared<Recorder>();
    ops = std::make_shared<FakeServices>();
    ops->device = sampleDevice(zell::XWSEnableViaControl{});
    ops->xwsEnabled = false;
    // In the ordinary install list this flag takes the reboot step out; in this list both reboot
    // rows stay.
    setState([](dzb::InstallerAppState& s) { s.skipReboot = true; });
    run(kind);
    EXPECT_EQ(rowsOf(window->events()),
              (std::vector<std::string>{"row 0 Checking MFP for Compatibility", "row 1 Checking for SSL Certificate",
                                        "row 2 Configuring services to use SSL", "row 3 Attempting to enable XWS",
                                        "row 4 Rebooting MFP", "row 5 Await Reboot", "box info Rebooting MFP to enable XWS",
                                        "done \"Configuration complete\""}));
    // With skip-reboot the Reboot row runs and does nothing; the lock is ended after the list.
    const auto calls = ops->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rebootDevice lock:key1"), 0);
    // The login's lock is ended with the same key1 that configXWSSettings was called with, as no
    // reboot has ended it.
    EXPECT_EQ(calls.back(), "logoutDevice key1");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "configXWSSettings lock:key1"), calls.end());
  }
}

// One way for a task to fail. raise is run inside a service call and throws; errorText is what the
// status receiver gets, before it is quoted; dialog is the whole event the window should record.
struct FailureCase {
  const char* name;
  std::function<void()> raise;
  const char* errorText;
  const char* dialog;
};

TEST_F(CommandRun, EachFailureKindEndsInOneDialogAndOneErrorMessage) {
  // The cases cover the three ways an exception is named. A ZellError keeps its own name, with its
  // fields if it has them; a Tls client error turns into SSLNotEnabled; a timeout and a foreign
  // exception both end as UnknownError.
  const FailureCase cases[] = {
      {"zell", [] { throw ZellError(ZellErrorKind::GeneratingCertificate); }, "GeneratingCertificate",
       "dialog GeneratingCertificate"},
      {"zellFields", [] { throw ZellError::saverCreationError(3, "no \"saver\""); },
       R"(SaverCreationError {errorNo = 3, errorMsg = "no \"saver\""})",
       R"(dialog SaverCreationError {errorNo = 3, errorMsg = "no \"saver\""})"},
      {"tls",
       [] { throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Tls, "https://x/", "handshake"); },
       "SSLNotEnabled", "dialog SSLNotEnabled"},
      {"timeout",
       [] { throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Timeout, "https://x/", "slow"); },
       "UnknownError", "dialog UnknownError"},
      {"other", [] { throw std::runtime_error("boom"); }, "UnknownError", "dialog UnknownError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window = std::make_shared<Recorder>();
    ops = std::make_shared<FakeServices>();
    // The function is run when the named service is called. If it throws, the call fails with that
    // exception; if it returns, the call goes on, which later tests use to look at the state or to
    // hold the run in the middle.
    ops->fail["checkSsl"] = c.raise;
    // Set so that the check for a cleared exitWhenDone further down means something; from a false
    // start it would hold without the run doing anything.
    setState([](dzb::InstallerAppState& s) { s.exitWhenDone = true; });
    CallbackSink sink(state);
    run(CommandKind::INSTALL);
    const auto events = window->events();
    const auto failedRow = std::find(events.begin(), events.end(), "running 1");
    // The event after this one is read next, so a missing row has to end the test before the
    // iterator is moved past the end.
    ASSERT_NE(failedRow, events.end());
    // Whatever failed it, the row ends as failed, once (--no-gui: its "Failed:" line).
    EXPECT_EQ(*(failedRow + 1), "gtk-no 1");
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("gtk-no"); }), 1);
    EXPECT_NE(std::find(events.begin(), events.end(), c.dialog), events.end());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("dialog"); }), 1);
    EXPECT_EQ(std::find(events.begin(), events.end(), "running 2"), events.end());  // later rows stay pending
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("done"); }), 0);
    EXPECT_EQ(ops->calls().back(), "logoutDevice key1");  // the lock taken by SSLCheck is ended
    const auto messages = sink.messages();
    ASSERT_GE(messages.size(), 3u);
    // The last three messages of a failed run are the error, the stop and the exit. The error text
    // stands as a string literal inside the message, so the expected text is put through
    // showStringLiteral first.
    EXPECT_EQ(messages[messages.size() - 3], "CBNotifyError {cberror = " + base::showStringLiteral(c.errorText) + "}");
    EXPECT_EQ(messages[messages.size() - 2], R"(CBNotifyStop {cbprocess = "install"})");
    EXPECT_EQ(messages.back(), "CBNotifyExit");
    // A failed run does not quit, and later runs do not either.
    EXPECT_FALSE(dzb::readAppState(state).exitWhenDone);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("quit"); }), 0);
  }
}

TEST_F(CommandRun, ExitAfterTheCommandQuitsWithTheRunsOutcome) {
  struct Case {
    // A success quits with 0 whether or not somebody attends. A failure quits with 1 if
    // exitOnError is set or the window is unattended; with neither, as in the second row, the
    // program stays open.
    bool fail, exitOnError, unattended;
    const char* quit;  // nullptr: no quit
  } cases[] = {{false, false, false, "quit 0"},
               {true, false, false, nullptr},
               {true, true, false, "quit 1"},
               {true, false, true, "quit 1"},
               {false, false, true, "quit 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fail << c.exitOnError << c.unattended);
    window = std::make_shared<Recorder>();
    window->isUnattended = c.unattended;
    ops = std::make_shared<FakeServices>();
    // With no device in the fake the run fails without any scripted exception.
    if (c.fail) ops->device.reset();
    setState([&](dzb::InstallerAppState& s) {
      s.exitWhenDone = true;
      s.exitOnError = c.exitOnError;
    });
    run(CommandKind::INSTALL);
    const auto events = window->events();
    const auto quits = std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("quit"); });
    if (c.quit) {
      // The quit has to be the last event, not just one of them: anything recorded after it would
      // come from a run that went on.
      EXPECT_EQ(events.back(), c.quit);
    } else {
      EXPECT_EQ(quits, 0);
    }
  }
}

// The wait is for the network: it runs outside the GUI thread, whose
// end-of-run update returns while it goes on (the update starts the wait's
// thread, so the first look may come before the update has returned), and
// the quit comes after it.
TEST_F(CommandRun, ExitWaitsForPendingPostsOutsideTheGuiThreadBeforeQuitting) {
  setState([](dzb::InstallerAppState& s) {
    s.exitWhenDone = true;
    s.pendingPosts = 1;  // a post still under way
  });
  bool guiWorkDoneDuringTheWait = false;
  bool endMarkedBeforeTheWait = false;  // a post that fails now gives up the rest
  ops->fakeClock.onSleep = [&](std::chrono::microseconds) {
    // Looked at in the first sleep, while the wait is surely going on. If the wait ran on the GUI
    // thread, the end-of-run update could not return during this sleep and waitFinished could not
    // report it.
    if (ops->fakeClock.sleeps.size() == 1) {
      guiWorkDoneDuringTheWait = window->waitFinished();
      endMarkedBeforeTheWait = dzb::readAppState(state).endOfRunWait;
    }
    // The count is cleared during the third sleep, so the next look finds nothing pending and the
    // wait ends. That is why exactly three sleeps are expected below.
    if (ops->fakeClock.sleeps.size() == 3)
      dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.pendingPosts = 0; });
  };
  run(CommandKind::REMOVE);
  EXPECT_TRUE(guiWorkDoneDuringTheWait);
  EXPECT_TRUE(endMarkedBeforeTheWait);
  EXPECT_EQ(window->events().back(), "quit 0");
  EXPECT_EQ(ops->fakeClock.sleeps.size(), 3u);
  EXPECT_EQ(ops->fakeClock.sleeps.front(), std::chrono::microseconds(500));
  EXPECT_FALSE(dzb::readAppState(state).commandRunning);
}

// Nobody takes the status messages while the run goes (a receiver that holds
// every reply): handing them over never waits, so the run starts and ends,
// and its messages wait in the queue, counted, in the order handed over.
TEST_F(CommandRun, ARunEndsWhileNoStatusMessageIsTaken) {
  // The queue stands in for a running poster. Messages go into it and raise pendingPosts, and
  // since nothing takes them, nothing lowers the count again.
  auto queue = std::make_shared<dzb::CallbackQueue>();
  setState([&](dzb::InstallerAppState& s) { s.callbackQueue = queue; });
  std::atomic<bool> started{false};
  // The call has a thread of its own. Should a hand-over block after all, this thread can still
  // take messages below and let the run finish, so the test fails and does not hang.
  std::thread caller([&] { started = runCommand(CommandKind::INSTALL, env()); });
  // This and the count have to be read before the first take(); afterwards they would no longer
  // show a run that ended with nothing taken.
  const bool endedWithNothingTaken = window->waitFinished();
  const int counted = dzb::readAppState(state).pendingPosts;
  // Taken now (which would also free a hand-over that waits for room).
  std::vector<std::string> trail;
  for (std::size_t i = 0; i < installTrail.size(); ++i) trail.push_back(trailEntry(dzb::callbackToJson(queue->take())));
  caller.join();
  EXPECT_TRUE(started);
  EXPECT_TRUE(endedWithNothingTaken);
  EXPECT_EQ(counted, static_cast<int>(installTrail.size()));
  EXPECT_EQ(trail, installTrail);
}

// The state names the step a run is in (what a quit that cuts the run short
// reports) and, once the run is over, whether the command line's command has
// succeeded (what the program's end status says).
TEST_F(CommandRun, TheStateFollowsTheRunningStepAndTheCommandLinesOutcome) {
  std::vector<std::optional<dzb::RunStep>> seen;
  // Called from inside the service calls, so each entry holds the step that was making the call at
  // that moment.
  const auto note = [&] { seen.push_back(dzb::readAppState(state).runStep); };
  // note returns normally, so these calls go through and the run still succeeds, as the check of
  // lineCommandSucceeded requires.
  for (const char* call : {"queryMfp", "setupSsl", "installXwsApp"}) ops->fail[call] = note;
  setState([](dzb::InstallerAppState& s) { s.lineCommand = "install"; });
  run(CommandKind::INSTALL);
  EXPECT_EQ(seen, (std::vector<std::optional<dzb::RunStep>>{{{"install", "Checking MFP for Compatibility"}},
                                                            {{"install", "Configuring services to use SSL"}},
                                                            {{"install", "Installing Bazaro"}}}));
  EXPECT_EQ(dzb::readAppState(state).runStep, std::nullopt);
  EXPECT_TRUE(dzb::readAppState(state).lineCommandSucceeded);

  // Success is recorded only if the finished command is the one the command line named. An install
  // that succeeds with no lineCommand set leaves the answer at false, as does a removal when
  // "install" was asked for.
  struct Case {
    std::optional<std::string> lineCommand;
    CommandKind kind;
    bool fail;
    bool succeeded;
  } cases[] = {{"install", CommandKind::INSTALL, true, false},
               {"install", CommandKind::REMOVE, false, false},  // another command's success is not the one asked for
               {"remove", CommandKind::REMOVE, false, true},
               {"remove", CommandKind::REMOVE, true, false},
               {std::nullopt, CommandKind::INSTALL, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lineCommand.value_or("-") << " " << processName(c.kind) << " " << c.fail);
    window = std::make_shared<Recorder>();
    ops = std::make_shared<FakeServices>();
    if (c.fail) ops->device.reset();
    setState([&](dzb::InstallerAppState& s) {
      s.lineCommand = c.lineCommand;
      // The flag starts as the opposite of what is expected, so a run that never wrote it would be
      // caught. The rows that expect false thus also show that a true left from before is taken
      // back.
      s.lineCommandSucceeded = !c.succeeded;
    });
    run(c.kind);
    EXPECT_EQ(dzb::readAppState(state).lineCommandSucceeded, c.succeeded);
    EXPECT_EQ(dzb::readAppState(state).runStep, std::nullopt);
  }
}

TEST_F(CommandRun, ASecondRunWhileOneIsGoingIsRefused) {
  // Two signals hold the run still: entered says that it has reached queryMfp, release lets it go
  // on. The refused calls are made between the two, so they meet a run that is surely under way.
  std::promise<void> entered, release;
  auto releaseFuture = release.get_future().share();
  ops->fail["queryMfp"] = [&] {
    // A promise can be set only once: a second run reaching this call would throw here and not
    // pass unnoticed.
    entered.set_value();
    releaseFuture.wait();
  };
  ASSERT_TRUE(runCommand(CommandKind::INSTALL, env()));
  entered.get_future().wait();
  // Capture starts after the accepted call, and the count below looks for "already running", one
  // line for each of the two refused calls.
  base::ScopedLogCapture log;
  EXPECT_FALSE(runCommand(CommandKind::INSTALL, env()));
  EXPECT_FALSE(runCommand(CommandKind::REMOVE, env()));
  // Until this is set the run stays inside queryMfp, so waiting for its end any earlier could not
  // succeed.
  release.set_value();
  ASSERT_TRUE(window->waitFinished());
  const auto calls = ops->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "queryMfp 10.0.0.5"), 1);
  const auto lines = log.messages("gzell");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("already running") != std::string::npos; }),
            2);
  EXPECT_FALSE(dzb::readAppState(state).commandRunning);
}

TEST_F(CommandRun, TwoConcurrentCallsStartOneRun) {
  // The run is held until both calls are made: a run that ended before the
  // second call would let that call start a second one, rightly.
  std::promise<void> release;
  // A shared future can be copied, so the hook below owns its copy and does not refer to a local
  // variable.
  auto held = release.get_future().share();
  ops->fail["queryMfp"] = [held] { held.wait(); };
  std::atomic<int> started{0};
  // runCommand returns whether it started a run, so adding the results counts the runs started.
  // Which thread wins is open; only the sum is fixed, and it is atomic because both threads add to
  // it.
  std::thread a([&] { started += runCommand(CommandKind::INSTALL, env()); });
  std::thread b([&] { started += runCommand(CommandKind::INSTALL, env()); });
  // Both joins return while the run is still held, because runCommand starts the run and does not
  // wait for its end. If it did wait, the test would stop here for good, as release is set only
  // afterwards.
  a.join();
  b.join();
  release.set_value();
  ASSERT_TRUE(window->waitFinished());
  EXPECT_EQ(started.load(), 1);
}

TEST_F(CommandRun, EntryBytesThatAreNotUtf8CarryReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit that follows it, and "b" is
  // one. The closing \xc3 opens a two-byte sequence whose second byte never comes.
  window->entries["mfpAdminEmail"] = "a\xff" "b\xc3";
  CallbackSink sink(state);
  ops->verification = dzb::Verification{false, false};
  run(CommandKind::INSTALL);
  // 65533 is the decimal number of U+FFFD, the replacement character, which the shown message
  // writes as an escape. The stray \xff and the cut \xc3 give one each, and the "b" between them
  // is kept.
  EXPECT_EQ(sink.messages().front(),
            "CBNotifyStart {cbaddress = \"10.0.0.5\", cbemail = \"a\\65533b\\65533\", cbprocess = \"install\"}");
}

TEST(Utf8Decoding, MalformedSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  // A sequence that is valid as far as it goes is replaced as a whole: e2 82 lacks its third byte
  // and gives one character. Bytes that cannot belong together are replaced singly: a0 may not
  // follow ed, so ed, a0 and 80 give three, and c0 af gives two because c0 never starts a valid
  // sequence.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", r},
      {"a\xe2\x82", "a" + r},                    // a cut sequence: one replacement
      {"\xed\xa0\x80", r + r + r},               // a surrogate is not UTF-8
      {"\xc0\xaf", r + r},                       // an overlong form
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeUtf8Lossy(in), out) << in;
}

TEST_F(CommandRun, SecretsInAFailedLoginNeverReachTheLog) {
  // The exception text carries its secrets in two forms, as a quoted field of a Digest header and
  // as the content of XML elements, so both kinds of masking are put to the test by one failure.
  ops->fail["loginWithLock"] = [] {
    throw std::runtime_error(
        "POST failed: Authorization: Digest username=\"admin\", response=\"d41d8cd98f00\"\n"
        "<AuthKey>sess-key-1</AuthKey><Password>hunter2</Password>");
  };
  base::ScopedLogCapture log;
  run(CommandKind::INSTALL);
  const auto lines = log.messages("gzell");
  ASSERT_FALSE(lines.empty());
  bool sawFailure = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("d41d8cd98f00"), std::string::npos) << line;
    EXPECT_EQ(line.find("sess-key-1"), std::string::npos) << line;
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    // Shows that the failure's text was logged at all. Without it, a run that dropped the whole
    // message would pass the searches above.
    sawFailure |= line.starts_with("POST failed");
  }
  EXPECT_TRUE(sawFailure);
}

}  // namespace
}  // namespace gzelltest

namespace gzelltest {
namespace {

// At DEBUG every step's start and end is logged, the compatibility check,
// the first, as the tasks.
TEST_F(CommandRun, EveryStepIsLoggedAtItsStartAndEnd) {
  base::ScopedLogCapture capture;
  run(CommandKind::INSTALL);
  std::vector<std::string> steps;
  for (const auto& line : capture.messages("gzell"))
    if (line.starts_with("Starting Task (") || line.starts_with("Task Completed (")) steps.push_back(line);
  // The check and the seven tasks make eight steps, each with a line at its start and one at its
  // end: 8 * 2 = 16.
  ASSERT_EQ(steps.size(), 16u) << ::testing::PrintToString(steps);
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 3),
            (std::vector<std::string>{"Starting Task (CompatCheck) Checking MFP for Compatibility",
                                      "Task Completed (CompatCheck) Checking MFP for Compatibility",
                                      "Starting Task (SSLCheck) Checking for SSL Certificate"}));
  EXPECT_EQ(steps.back(), "Task Completed (Reboot) Rebooting MFP");
}

TEST_F(CommandRun, AFailedCheckMarksTheCompatibilityRowFailedAndAddsNoRows) {
  CallbackSink sink(state);
  // The check refuses this family, and the receiver is told DeprecatedFamily.
  ops->device->mfpFamily = zell::MFPFamily::Vorna;
  run(CommandKind::INSTALL);
  const auto events = window->events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("row "); }), 1);
  EXPECT_EQ(std::find(events.begin(), events.end(), "gtk-yes 0"), events.end());
  EXPECT_EQ(std::count(events.begin(), events.end(), "gtk-no 0"), 1);
  // No completed status is sent for the failed check; the error message takes its place. cbsteps
  // never gets beyond 1, as no task list was made.
  EXPECT_EQ(sink.messages(),
            (std::vector<std::string>{
                R"(CBNotifyStart {cbaddress = "10.0.0.5", cbemail = "admin@example.com", cbprocess = "install"})",
                R"(CBStatus {cbcomplete = False, cbstage = 1, cbsteps = 1, cbdescription = "CompatCheck", cbstatus = "starting"})",
                R"(CBNotifyError {cberror = "DeprecatedFamily"})", R"(CBNotifyStop {cbprocess = "install"})",
                "CBNotifyExit"}));
}

// A run without an MFP address (--install without --mfp, or an empty entry)
// fails as a missing address before the store or the MFP is asked, and an
// unattended --exit run ends with status 1.  The status receiver gets the
// name it always had for a run it could not reach, HostNotAvailable.
TEST_F(CommandRun, WithoutAnAddressTheRunFailsAsAMissingAddressAndAsksNobody) {
  // Blanks alone count as no address, just like an empty entry.
  for (const char* address : {"", "  "}) {
    SCOPED_TRACE(std::string("address \"") + address + "\"");
    window = std::make_shared<Recorder>();
    window->entries["mfpAddress"] = address;
    window->isUnattended = true;
    ops = std::make_shared<FakeServices>();
    setState([](dzb::InstallerAppState& s) { s.exitWhenDone = true; });
    CallbackSink sink(state);
    run(CommandKind::INSTALL);
    const auto events = window->events();
    EXPECT_NE(std::find(events.begin(), events.end(), "dialog MissingAddress"), events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "gtk-no 0"), 1);  // the check's row ends as failed
    EXPECT_EQ(events.back(), "quit 1");
    EXPECT_EQ(ops->calls(), std::vector<std::string>{});
    const auto messages = sink.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), R"(CBNotifyError {cberror = "HostNotAvailable"})"),
              messages.end());
  }
}

// An install without a loaded store bundle (none loaded yet, or a load
// that left the cell empty) is refused before anything is asked of the store
// or the MFP: a box and an ERROR line say why, the receiver gets the name it
// has always had for a failed install, and an unattended --exit run ends
// with status 1.
TEST_F(CommandRun, AnInstallWithoutALoadedBundleIsRefusedBeforeTheMfpIsAsked) {
  // Two ways to an empty cell: the bundle is taken out and dropped, or it is replaced by nothing.
  // The refusal has to be the same for both.
  const std::function<void(BundleCell&)> emptyCells[] = {[](BundleCell& c) { c.tryTake(); },
                                                          [](BundleCell& c) { c.replace(std::nullopt); }};
  for (const auto& empty : emptyCells) {
    window = std::make_shared<Recorder>();
    window->isUnattended = true;
    ops = std::make_shared<FakeServices>();
    empty(bundle);
    setState([](dzb::InstallerAppState& s) { s.exitWhenDone = true; });
    base::ScopedLogCapture capture;
    CallbackSink sink(state);
    run(CommandKind::INSTALL);
    // An empty list shows that the refusal comes before verifyAdminEmail and queryMfp, the first
    // calls of an ordinary install.
    EXPECT_EQ(ops->calls(), std::vector<std::string>{});
    const auto events = window->events();
    EXPECT_NE(std::find(events.begin(), events.end(), "dialog BundleNotLoaded"), events.end());
    EXPECT_EQ(events.back(), "quit 1");
    const auto messages = sink.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), R"(CBNotifyError {cberror = "UnknownError"})"),
              messages.end());
    const auto errors = capture.messages(mainLoggerName);
    // Only the beginning of the line is compared, so text that follows the reason does not matter
    // here.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& m) {
      return m.starts_with("The install was refused before anything was sent to the MFP: the store bundle is not "
                           "loaded");
    })) << ::testing::PrintToString(errors);
  }
  // A removal needs no bundle to start.
  window = std::make_shared<Recorder>();
  ops = std::make_shared<FakeServices>();
  setState([](dzb::InstallerAppState& s) { s.exitWhenDone = false; });
  // The bundle cell is still empty from the loop above, so any call recorded here was made without
  // a bundle.
  run(CommandKind::REMOVE);
  EXPECT_FALSE(ops->calls().empty());
}

TEST_F(CommandRun, SkipRebootRunsOneStepFewerAndTheDebugFlagIsReadOnce) {
  CallbackSink sink(state);
  setState([](dzb::InstallerAppState& s) {
    s.skipReboot = true;
    s.mfpDebugMode = true;
  });
  // The switch changes while the run goes: the run keeps what it read.
  ops->fail["loginWithLock"] = [&] { setState([](dzb::InstallerAppState& s) { s.mfpDebugMode = false; }); };
  run(CommandKind::INSTALL);
  const auto events = window->events();
  // Debug mode puts a row of its own at 4 and moves the later ones down by one, so a reboot would
  // have been row 8, not row 7 as in the plain install.
  EXPECT_EQ(std::find(events.begin(), events.end(), "row 8 Rebooting MFP"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "row 4 Setting Debug Mode"), events.end());
  const auto calls = ops->calls();
  // The flag was switched off during the login, which comes before this call. "on" can therefore
  // only be the value the run read earlier.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "setDebugMode on"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "setDebugMode off"), calls.end());
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("rebootDevice"); }), 0);
  const auto messages = sink.messages();
  // The total is 8, as in a plain install, because one step more and one fewer cancel out: Setting
  // Debug Mode is added and the reboot is left out. The last stage is thus SetButtonName.
  EXPECT_EQ(messages[2],
            R"(CBStatus {cbcomplete = True, cbstage = 1, cbsteps = 8, cbdescription = "CompatCheck", cbstatus = "ok"})");
  EXPECT_EQ(messages[messages.size() - 3],
            R"(CBStatus {cbcomplete = True, cbstage = 8, cbsteps = 8, cbdescription = "SetButtonName", cbstatus = "ok"})");
}

}  // namespace
}  // namespace gzelltest

namespace gzelltest {
namespace {

// With skip-reboot the list ends while the panel is still locked; the logout
// that follows may fail without turning the finished run into a failed one.
TEST_F(CommandRun, AFailedLogoutAfterAFinishedListChangesNothing) {
  // The kinds match those of the failure test above, where a Tls error or a foreign exception in a
  // task ends in a dialog. Here none of them may produce one.
  struct Case {
    const char* name;
    std::function<void()> raise;
  } cases[] = {
      {"transport",
       [] { throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Connection, "http://x/", "reset"); }},
      {"tls", [] { throw zell::http::HttpClientError(zell::http::HttpClientError::Kind::Tls, "https://x/", "bad"); }},
      {"other", [] { throw std::runtime_error("boom"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window = std::make_shared<Recorder>();
    window->isUnattended = true;  // a failure would quit with 1
    ops = std::make_shared<FakeServices>();
    int logouts = 0;
    // Only the second logout may throw. The first happens within a task, where an exception would
    // fail the run itself and leave nothing of this case to test.
    ops->fail["logoutDevice"] = [&] {
      if (++logouts == 2) c.raise();  // the first is the XWS check's own
    };
    setState([](dzb::InstallerAppState& s) {
      s.skipReboot = true;
      s.exitWhenDone = true;
    });
    CallbackSink sink(state);
    base::ScopedLogCapture log;
    run(CommandKind::INSTALL);
    EXPECT_EQ(logouts, 2);
    // key2 belongs to the second login. With the reboot skipped nothing else has ended that lock,
    // so the logout comes as the last call after the finished list.
    EXPECT_EQ(ops->calls().back(), "logoutDevice key2");
    const auto events = window->events();
    EXPECT_NE(std::find(events.begin(), events.end(), "done \"Installation complete\""), events.end());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("dialog"); }), 0);
    EXPECT_EQ(events.back(), "quit 0");
    for (const auto& m : sink.messages()) EXPECT_FALSE(m.starts_with("CBNotifyError")) << m;
    EXPECT_EQ(sink.messages().back(), "CBNotifyExit");
    const auto lines = log.messages("gzell");
    // The log is the one place where the lost logout shows: a single line, while the window and
    // the status receiver see a successful run.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return l.starts_with("The logout after the tasks failed: "); }),
              1);
  }
}

// A task's failure is the one reported, whatever the logout after it does.
TEST_F(CommandRun, AFailedLogoutAfterAFailedTaskKeepsTheTasksFailure) {
  // This call is made under the second lock, so the logout that follows the failed task is the
  // second one, which the hook below makes fail too.
  ops->fail["setAppButtonText"] = [] { throw ZellError(ZellErrorKind::UnexpectedReboot); };
  int logouts = 0;
  ops->fail["logoutDevice"] = [&] {
    if (++logouts == 2) throw std::runtime_error("logout lost");
  };
  CallbackSink sink(state);
  run(CommandKind::INSTALL);
  const auto events = window->events();
  // A single dialog means that the logout's exception adds none. Reported by itself, a
  // runtime_error would have shown as UnknownError.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("dialog"); }), 1);
  EXPECT_NE(std::find(events.begin(), events.end(), "dialog UnexpectedReboot"), events.end());
  const auto messages = sink.messages();
  ASSERT_GE(messages.size(), 3u);
  // The error stands third from the end, before the stop and exit messages, and names the task's
  // ZellError, although the logout's exception came later.
  EXPECT_EQ(messages[messages.size() - 3], R"(CBNotifyError {cberror = "UnexpectedReboot"})");
}

}  // namespace
}  // namespace gzelltest
