// The start-up worker when the store service cannot be reached: an attended
// start shows the network error; an unattended run with a command ends the
// program with status 1.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/Log.hpp"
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
  base::ScopedLogCapture capture;

  void SetUp() override {
    GuiBuilderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    frontEnd.builder = builder;
    frontEnd.mainWindow = lookupObject(builder, windowCast, "window1");
    frontEnd.state = &state;
    frontEnd.actions.postNetworkErrorDialog = [this] { ++networkErrors; };
    frontEnd.actions.fetchBundle = [this] { bundleWork = true; };
    frontEnd.actions.loadStoreBundle = [this] { bundleWork = true; };
    frontEnd.actions.runCommand = [this](bool) { bundleWork = true; };
  }
  void TearDown() override {
    quitMainLoop(0);  // the recorded exit status back to 0 (no loop runs here)
    GuiBuilderTest::TearDown();
  }
  StartupInputs install(bool unattended) const {
    StartupInputs in;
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
  const auto errors = capture.messages("gzell");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "Start-up failed, the command cannot run: the store service could not be reached"),
            errors.end())
      << ::testing::PrintToString(errors);
}

TEST_F(GuiStartupWorker, AnAttendedStartShowsTheNetworkError) {
  const ProgressWindow progress = showProgressWindow(frontEnd.mainWindow, "Checking");
  std::thread worker([&] { startupWorker(frontEnd, install(false), progress); });
  worker.join();
  testsupport::drainMainLoop();  // the worker's last posted step has run
  EXPECT_EQ(networkErrors, 1);
  EXPECT_EQ(requestedExitStatus(), 0);
  EXPECT_FALSE(bundleWork);
  EXPECT_FALSE(dzb::readAppState(state).storeReachable);
  EXPECT_FALSE(dzb::readAppState(state).initializing);
  // The box says nothing of the address and the cause: the log does.
  const std::string server = "https://" + refusing.hostAndPort();
  EXPECT_EQ(capture.messages("gzell"),
            std::vector<std::string>{"Start-up failed: the store service " + server + "/ could not be reached"});
  EXPECT_EQ(capture.messages("Network.HttpClient"),
            std::vector<std::string>{"Connection failed: GET " + server + "/region/sites: connection refused"});
}

}  // namespace
