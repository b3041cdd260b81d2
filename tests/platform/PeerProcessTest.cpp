#include "support/PeerProcess.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <thread>

#include "support/TempDir.hpp"

namespace {

// A server that never starts listening: its start gives up, and the process
// must not be left running (it would hold its ports and files for the rest
// of the run).
TEST(PeerProcessStart, AServerThatNeverAnswersIsStopped) {
  if (!testsupport::requireProgram("python3")) GTEST_SKIP();
  testsupport::TempDir dir;
  const auto pidFile = dir / "pid";
  testsupport::PeerSpec spec;
  spec.argv = {"python3", "-c",
               "import os, sys, time\n"
               "open(sys.argv[1] + '.tmp', 'w').write(str(os.getpid()))\n"
               "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
               "time.sleep(60)\n",
               pidFile.string()};
  spec.port = testsupport::freePort();
  spec.startTimeout = std::chrono::seconds(1);
  EXPECT_THROW(testsupport::PeerProcess{spec}, std::runtime_error);

  int pid = 0;
  for (int i = 0; i < 250 && !(std::ifstream(pidFile) >> pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(pid, 0);
  const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
  if (!gone) ::kill(pid, SIGKILL);  // leave nothing behind either way
  EXPECT_TRUE(gone) << "the server was left running";
}

}  // namespace

namespace {

// Tests running at the same time bind the device's fixed ports on their own
// addresses: two pids must never share one.
TEST(LoopbackAddress, EveryPidHasItsOwn) {
  std::set<std::string> seen;
  for (unsigned pid : {1u, 2u, 255u, 256u, 4194304u})
    EXPECT_TRUE(testsupport::loopbackAddressFor(pid).starts_with("127.")) << pid;
  for (unsigned pid = 0x12300; pid < 0x12300 + 1024; ++pid)
    EXPECT_TRUE(seen.insert(testsupport::loopbackAddressFor(pid)).second) << pid;
  EXPECT_NE(testsupport::loopbackAddressFor(0x4500), testsupport::loopbackAddressFor(0x45FE));
  EXPECT_EQ(testsupport::processLoopbackAddress(), testsupport::loopbackAddressFor(static_cast<unsigned>(::getpid())));
}

}  // namespace
