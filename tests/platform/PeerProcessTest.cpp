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
// of the run).  The helper is tried with sh, so this is no peer test.
TEST(ServerStart, AServerThatNeverAnswersIsStopped) {
  testsupport::TempDir dir;
  const auto pidFile = dir / "pid";
  const testsupport::HeldPort refusing;  // nobody answers there, whatever runs beside
  testsupport::PeerSpec spec;
  spec.argv = {"sh", "-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 60", pidFile.string()};
  spec.port = refusing.port();
  spec.startTimeout = std::chrono::seconds(3);
  EXPECT_THROW(testsupport::PeerProcess{spec}, std::runtime_error);

  // The server is stopped and reaped before the throw, so the pid file is
  // final now; the shell writes it at once, well within the start time.
  int pid = 0;
  ASSERT_TRUE(std::ifstream(pidFile) >> pid) << "the server never wrote its pid: nothing to check";
  ASSERT_GT(pid, 0);
  const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
  if (!gone) ::kill(pid, SIGKILL);  // leave nothing behind either way
  EXPECT_TRUE(gone) << "the server was left running";
}

// Another program listening on the server's port answers there, but the
// server is not up: the start fails as a taken port (and may be tried on
// another), never as a server that answers.
TEST(ServerStart, AnotherProgramOnThePortIsNoStart) {
  const testsupport::HeldPort other(testsupport::HeldPort::Mode::Listening);
  testsupport::PeerSpec spec;
  spec.argv = {"sh", "-c", "exec sleep 60"};
  spec.port = other.port();
  spec.startTimeout = std::chrono::seconds(2);
  EXPECT_THROW(testsupport::PeerProcess{spec}, testsupport::PortTaken);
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
