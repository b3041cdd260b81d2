// The start-up worker when the store service cannot be reached: an attended
// start shows the network error; an unattended run with a command ends the
// program with status 1, and one with --exit and the window shown does so
// once the box is answered; once the store answers again, the start's
// remaining steps run once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/Log.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"
#include "src/config/Locations.hpp"
#include "src/program/StartupWorker.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"
#include "support/PeerProcess.hpp"
#include "tests/src/window/GuiBuilder.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;

class GuiStartupWorker : public gzelltest::GuiBuilderTest {
 protected:
  const testsupport::HeldPort refusing;  // the store's address: nothing answers
  dzb::AppStateCell state{dzb::defaultAppState()};
  FrontEnd frontEnd;
  std::atomic<int> networkErrors = 0;
  std::atomic<bool> bundleWork = false;
  std::function<void()> answerNetworkError;  // what answering the box does besides closing it
  base::ScopedLogCapture capture;

  void SetUp() override {
    GuiBuilderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    frontEnd.builder = builder;
    frontEnd.mainWindow = lookupObject(builder, windowCast, "window1");
    frontEnd.state = &state;
    frontEnd.actions.postNetworkErrorDialog = [this](std::function<void()> afterAnswer) {
      ++networkErrors;
      answerNetworkError = std::move(afterAnswer);
    };
    frontEnd.actions.fetchBundle = [this] {
      bundleWork = true;
      return std::nullopt;
    };
    frontEnd.actions.loadStoreBundle = [this] { bundleWork = true; };
    frontEnd.actions.runCommand = [this](bool) { bundleWork = true; };
  }
  void TearDown() override {
    quitMainLoop(0);  // the recorded exit status back to 0 (no loop runs here)
    GuiBuilderTest::TearDown();
  }
  // The worker's whole run, then the steps it posted.
  void runWorker(const StartupInputs& in) {
    const ProgressWindow progress = showProgressWindow(frontEnd.mainWindow, "Checking");
    std::thread worker([&] { startupWorker(frontEnd, in, progress); });
    worker.join();
    testsupport::drainMainLoop();
  }
  // The start's remaining steps resumed, and their thread's end awaited (the
  // bundle loaded as often as loads counts, bundleUpdating cleared).
  void resumeAndWait(StartupStepsLeft& left, const std::atomic<int>& loads) {
    resumeStartup(frontEnd, left);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((loads == 0 || dzb::readAppState(state).bundleUpdating) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    testsupport::drainMainLoop();
  }
  StartupInputs install(bool unattended, bool exit = false) const {
    StartupInputs in;
    in.exitAfterCommand = exit;
    in.cmdServerMaster = "https://ops:s3cret@" + refusing.hostAndPort();  // logged without its user information
    in.cmdInstall = true;
    in.unattendedExit = unattended;
    in.bundleLoaded = [] { return true; };
    return in;
  }
};

TEST_F(GuiStartupWorker, AnUnattendedRunEndsWithStatusOne) {
  const ProgressWindow progress = showProgressWindow(frontEnd.mainWindow, "Checking");
  std::thread worker([&] { startupWorker(frontEnd, install(true), progress); });
  EXPECT_TRUE(gzelltest::runLoopUntilLeft());
  worker.join();
  testsupport::drainMainLoop();
  EXPECT_EQ(requestedExitStatus(), 1);
  EXPECT_EQ(networkErrors, 0);
  EXPECT_FALSE(bundleWork);
  EXPECT_FALSE(dzb::readAppState(state).storeReachable);
  // The store named as the window's line names it: the URL in its logged form.
  const auto errors = capture.messages("gzell");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "Start-up failed, the command cannot run: the store service https://" + refusing.hostAndPort() +
                          " could not be reached"),
            errors.end())
      << ::testing::PrintToString(errors);
  for (const auto& line : errors) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(GuiStartupWorker, AnAttendedStartShowsTheNetworkError) {
  runWorker(install(false));
  EXPECT_EQ(networkErrors, 1);
  EXPECT_FALSE(answerNetworkError);  // without --exit the window stays after the box
  EXPECT_EQ(requestedExitStatus(), 0);
  EXPECT_FALSE(bundleWork);
  EXPECT_FALSE(dzb::readAppState(state).storeReachable);
  EXPECT_FALSE(dzb::readAppState(state).initializing);
  // The box says nothing of the address and the cause: the log does.
  const std::string server = "https://" + refusing.hostAndPort();
  EXPECT_EQ(capture.messages("gzell"),
            (std::vector<std::string>{"The store service URL " + server +
                                          " (--server-master) carries a user name or password: they are not used, "
                                          "store requests are sent without them.",
                                      "Start-up failed: the store service " + server + " could not be reached"}));
  EXPECT_EQ(capture.messages("Network.HttpClient"),
            std::vector<std::string>{"Connection failed: GET " + server + "/region/sites: connection refused"});
}

// A master server that is no URL ("/" in its password): nothing is tried,
// and the log says so instead of "could not be reached".
TEST_F(GuiStartupWorker, AMasterServerThatIsNoUrlIsSaidToBeNone) {
  StartupInputs in = install(false);
  in.cmdServerMaster = "https://ops:s3/cret@" + refusing.hostAndPort();
  runWorker(in);
  EXPECT_EQ(networkErrors, 1);
  EXPECT_EQ(capture.messages("gzell"),
            std::vector<std::string>{"Start-up failed: the store service URL is no valid http or https URL"});
  EXPECT_EQ(capture.messages("Deskra.Bazaro"),
            std::vector<std::string>{"Region query not made: the store service URL https://" + refusing.hostAndPort() +
                                     " (its user name and password not shown) is no valid http or https URL."});
  EXPECT_TRUE(capture.messages("Network.HttpClient").empty());  // no connection tried
}

// A store URL with a query or a fragment, also an empty one, would take in
// every request path ("https://host/?x=1/region/sites"): it is refused at
// the start, with the line that says why and where it was given, and nothing
// is tried.  So is a --server-local URL, and one that is no URL.
TEST_F(GuiStartupWorker, AStoreUrlWithAQueryOrAFragmentIsRefused) {
  const std::string store = "https://" + refusing.hostAndPort();
  const std::string why = " has a query or a fragment (\"?\" or \"#\"): the store's request paths cannot follow it";
  struct Case {
    std::optional<std::string> master, local, dev;
    std::string line;
  } cases[] = {
      {store + "/?x=t0k3n", std::nullopt, std::nullopt, "the store service URL " + store + "/ (--server-master)" + why},
      {store + "?", std::nullopt, std::nullopt, "the store service URL " + store + " (--server-master)" + why},
      {store + "/#t0k3n", std::nullopt, std::nullopt, "the store service URL " + store + "/ (--server-master)" + why},
      {std::nullopt, std::nullopt, store + "/?x=t0k3n",
       "the store service URL " + store + "/ (main_server in dev.conf)" + why},
      {store + "/", store + "/?x=t0k3n", std::nullopt, "the store site URL " + store + "/ (--server-local)" + why},
      {store + "/", "https://bad_host!/?x=t0k3n", std::nullopt,
       "the store site URL https://bad_host!/ (--server-local) is no valid http or https URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    for (const bool unattended : {false, true}) {
      capture.handler().clear();
      networkErrors = 0;
      StartupInputs in = install(unattended);
      in.cmdServerMaster = c.master;
      in.cmdServerLocal = c.local;
      in.devMainServer = c.dev;
      runWorker(in);
      EXPECT_EQ(networkErrors, unattended ? 0 : 1);
      EXPECT_EQ(capture.messages("gzell"),
                std::vector<std::string>{(unattended ? "Start-up failed, the command cannot run: " : "Start-up failed: ") +
                                         c.line});
      EXPECT_TRUE(capture.messages("Network.HttpClient").empty());  // no connection tried
      EXPECT_TRUE(capture.messages("Deskra.Bazaro").empty());
      EXPECT_FALSE(dzb::readAppState(state).storeReachable);
      EXPECT_EQ(dzb::readAppState(state).localServer, std::nullopt);
      quitMainLoop(0);
    }
  }
}

// The store answers again after a start without a command that could not
// reach it: the first recovery runs the remaining steps once, in a thread of
// its own (the bundle loaded while bundleUpdating keeps its buttons off, then
// the update check as after a good start); a second one, at the same time or
// later, runs nothing.  Without a failed start nothing is owed.
TEST_F(GuiStartupWorker, TheStoreReachedAgainRunsTheRemainingStepsOnce) {
  StartupStepsLeft left;
  std::atomic<int> loads = 0, updateChecks = 0, commands = 0;
  std::atomic<bool> updatingDuringLoad = false;
  frontEnd.actions.loadStoreBundle = [&] {
    ++loads;
    updatingDuringLoad = dzb::readAppState(state).bundleUpdating;
  };
  frontEnd.actions.fetchBundle = [] { return std::nullopt; };
  frontEnd.actions.removeOldInstallers = [] {};
  frontEnd.actions.checkForUpdates = [&](bool manual) {
    EXPECT_FALSE(manual);
    ++updateChecks;
  };
  frontEnd.actions.runCommand = [&](bool) { ++commands; };
  resumeStartup(frontEnd, left);
  EXPECT_EQ(loads, 0);

  StartupInputs in = install(false);
  in.cmdInstall = false;
  in.stepsLeft = &left;
  runWorker(in);
  EXPECT_EQ(left.read(), StartupStepsOwed{true});
  std::thread first([&] { resumeStartup(frontEnd, left); });
  std::thread second([&] { resumeStartup(frontEnd, left); });
  first.join();
  second.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (updateChecks == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(updateChecks, 1);
  resumeStartup(frontEnd, left);
  testsupport::drainMainLoop();
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(updatingDuringLoad);
  EXPECT_EQ(updateChecks, 1);
  EXPECT_EQ(commands, 0);
  EXPECT_FALSE(dzb::readAppState(state).bundleUpdating);
}

// The load raises the open's own failure (a damaged bundle: CryptoError
// CorruptFile); the start says it in one line naming the file and what is
// wrong with it.
TEST_F(GuiStartupWorker, ADamagedBundleIsSaidInOneLineNamingTheFile) {
  StartupStepsLeft left;
  std::atomic<int> loads = 0;
  frontEnd.actions.loadStoreBundle = [&] {
    ++loads;
    throw dzb::CryptoError(dzb::CryptoError::Kind::CorruptFile);
  };
  frontEnd.actions.removeOldInstallers = [] {};
  frontEnd.actions.checkForUpdates = [](bool) {};
  StartupInputs in = install(false);
  in.cmdInstall = false;
  in.stepsLeft = &left;
  runWorker(in);
  resumeAndWait(left, loads);
  ASSERT_EQ(loads, 1);
  const std::string line = "Start-up failed: the store bundle " + storeBundlePath().string() +
                           " is damaged: its content does not match its digest; delete it to fetch it again";
  const auto lines = capture.messages("gzell");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Start-up failed: the store bundle"); }),
            1);
}

// With --install or --remove a good start runs no update check, and neither
// does the recovery of one that could not reach the store; the command is
// left to the user.
TEST_F(GuiStartupWorker, WithACommandTheStoreReachedAgainRunsNoUpdateCheck) {
  std::atomic<int> loads = 0, updateChecks = 0, commands = 0;
  frontEnd.actions.loadStoreBundle = [&] { ++loads; };
  frontEnd.actions.fetchBundle = [] { return std::nullopt; };
  frontEnd.actions.removeOldInstallers = [] {};
  frontEnd.actions.checkForUpdates = [&](bool) { ++updateChecks; };
  frontEnd.actions.runCommand = [&](bool) { ++commands; };
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "--remove" : "--install");
    StartupStepsLeft left;
    StartupInputs in = install(false);
    in.cmdInstall = !remove;
    in.cmdRemove = remove;
    in.stepsLeft = &left;
    runWorker(in);
    EXPECT_EQ(left.read(), StartupStepsOwed{false});
    loads = 0;
    resumeAndWait(left, loads);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(updateChecks, 0);
    EXPECT_EQ(commands, 0);
  }
}

// A script's --install --exit with the window shown: the program ends with
// status 1 once the user has answered the box, and the window stays until then.
TEST_F(GuiStartupWorker, WithExitTheAnsweredNetworkErrorEndsTheProgramWithStatusOne) {
  runWorker(install(false, true));
  EXPECT_EQ(networkErrors, 1);
  EXPECT_EQ(requestedExitStatus(), 0);
  ASSERT_TRUE(answerNetworkError);
  answerNetworkError();
  EXPECT_EQ(requestedExitStatus(), 1);
  EXPECT_FALSE(bundleWork);
}

}  // namespace
