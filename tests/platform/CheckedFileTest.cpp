// Files read and started through the one descriptor they were opened with.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "platform/TempFiles.hpp"
#include "support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;

// Runs start with this process's standard output going into a pipe and
// gives what the started program wrote there, read until every writer has
// closed it (the program has ended).
std::string outputOf(const std::function<void()>& start) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  std::fflush(stdout);
  const int savedOut = ::dup(1);
  ::dup2(pipeEnds[1], 1);
  ::close(pipeEnds[1]);
  std::string failure;
  try {
    start();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  ::dup2(savedOut, 1);
  ::close(savedOut);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  return failure.empty() ? out : "not started: " + failure;
}

TEST(CheckedFile, StartsACompiledProgramAndAScriptFromItsDescriptor) {
  testsupport::TempDir dir;
  // /usr/bin/env with no arguments prints the environment it was given.
  fs::copy_file("/usr/bin/env", dir / "compiled");
  testsupport::writeExecutable(dir / "script", "#!/bin/sh\necho \"script $# $BAZARO_START_TEST\"\n");
  ::setenv("BAZARO_START_TEST", "marker", 1);
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {{"compiled", "BAZARO_START_TEST=marker\n"}, {"script", "script 0 marker\n"}};
  for (const auto& c : cases) {
    const platform::CheckedFile file(dir / c.file);
    const std::string out = outputOf([&] { file.startProgram(); });
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.file << ": " << out;
  }
  ::unsetenv("BAZARO_START_TEST");
}

// A sealed copy runs the bytes it was made from, whatever happens to the file
// afterwards.  The script, started from the copy, tries to change the file it
// was started from (its $0 is /dev/fd/N) in place, at its end and by
// truncating it, and lists the descriptors it got beside the standard
// streams, with their modes.
TEST(CheckedFile, ASealedCopyStartsTheBytesCopiedAndNothingItStartsCanChangeThem) {
  testsupport::TempDir dir;
  fs::copy_file("/usr/bin/env", dir / "compiled");
  testsupport::writeExecutable(dir / "script",
                               "#!/bin/sh\n"
                               "( printf X 1<>\"$0\" ) 2>/dev/null && echo overwritten\n"
                               "( echo '#' >>\"$0\" ) 2>/dev/null && echo appended\n"
                               "( true >\"$0\" ) 2>/dev/null && echo truncated\n"
                               "cd /proc/$$/fd && for n in *; do\n"
                               "  [ \"$n\" -gt 2 ] && echo \"fd $(stat -c %A \"$n\") $(readlink \"$n\")\"\n"
                               "done\n"
                               "echo \"script $# $(head -c 9 \"$0\")\"\n");
  ::setenv("BAZARO_START_TEST", "marker", 1);
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {{"compiled", "BAZARO_START_TEST=marker\n"}, {"script", "script 0 #!/bin/sh\n"}};
  for (const auto& c : cases) {
    const platform::CheckedFile sealed = platform::CheckedFile(dir / c.file).sealedCopy(1 << 20);
    // The file itself changed in place after the copy.
    { std::ofstream(dir / c.file, std::ios::binary) << "#!/bin/sh\necho changed\n"; }
    // A descriptor open for writing, not closed on exec, while it starts.
    const int writable = ::open((dir / "writable").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string out = outputOf([&] { sealed.startProgram(); });
    ::close(writable);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.file << ": " << out;
    EXPECT_EQ(out.find("changed"), std::string::npos) << c.file << ": " << out;
    if (std::string(c.file) != "script") continue;
    for (const char* change : {"overwritten", "appended", "truncated"})
      EXPECT_EQ(out.find(change), std::string::npos) << change << ": " << out;
    // Only its own file, read-only (and the shell's own reading ends).
    EXPECT_NE(out.find("fd lr-x------ /memfd:script (deleted)\n"), std::string::npos) << out;
    for (const char* mode : {"fd l-w", "fd lrw"}) EXPECT_EQ(out.find(mode), std::string::npos) << out;
  }
  ::unsetenv("BAZARO_START_TEST");
}

// From now on the system calls numbered fail with ENOSYS in this process and
// in every process it starts, as on a kernel that lacks them.
void refuseSystemCalls(const std::vector<long>& calls) {
  std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::cerr << "cannot install the system call filter";
    std::exit(2);
  }
}

// Where close_range is refused (a kernel before 5.11, a sandbox), the
// program still gets no descriptor of this process beyond the standard
// streams and its own file; where no other way to close them is left either,
// it is not started.  Each case runs in a child process of its own, which
// ends with status 0 when the start went as expected.
TEST(CheckedFile, StartsWithOnlyTheStandardStreamsWhereCloseRangeIsRefused) {
  testsupport::TempDir dir;
  testsupport::writeExecutable(dir / "script",
                               "#!/bin/sh\n"
                               "cd /proc/$$/fd && for n in *; do\n"
                               "  [ \"$n\" -gt 2 ] && echo \"fd $(readlink \"$n\")\"\n"
                               "done\n"
                               "echo RAN\n");
  const platform::CheckedFile file(dir / "script");
  // Open across exec unless the start closes it.
  const int writable = ::open((dir / "writable").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(writable, 0);
  const std::string refusal = "not started: cannot start " + (dir / "script").string() +
                              ": cannot close the descriptors it must not inherit: Function not implemented";
  struct Case {
    std::vector<long> refused;
    bool started;
  } cases[] = {{{SYS_close_range}, true}, {{SYS_close_range, SYS_getdents64}, false}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          refuseSystemCalls(c.refused);
          const std::string out = outputOf([&] { file.startProgram(); });
          const bool asExpected = c.started ? out.find("RAN\n") != std::string::npos &&
                                                  out.find("writable") == std::string::npos
                                            : out == refusal;
          std::cerr << out;
          std::exit(asExpected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.refused.size();
  }
  ::close(writable);
}

// A signal bit of a mask line of /proc/<pid>/status ("SigBlk:\t0000...").
bool inMask(const std::string& status, const std::string& field, int signal) {
  const auto at = status.find(field + ":\t");
  if (at == std::string::npos) return false;
  return (std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16) >> (signal - 1) & 1) != 0;
}

extern "C" void takeNothing(int) {}

// The program started gets the termination signals as a program started
// from a shell does, whatever this process does with them: not blocked even
// where the starting thread blocks them, not caught, and not ignored unless
// this process ignores them (as nohup's SIGHUP), so that it can be ended as
// any other and a signal meant for it never reaches this process's
// handler.
TEST(CheckedFile, TheProgramStartedGetsTheTerminationSignalsByDefault) {
  testsupport::TempDir dir;
  testsupport::writeExecutable(dir / "script", "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign|Cgt):' /proc/self/status\n");
  const platform::CheckedFile file(dir / "script");
  struct sigaction caught{}, before[3]{};
  caught.sa_handler = &takeNothing;
  struct sigaction ignored{};
  ignored.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &caught, &before[0]);
  ::sigaction(SIGINT, &caught, &before[1]);
  ::sigaction(SIGHUP, &ignored, &before[2]);
  sigset_t blocked, mask;
  sigemptyset(&blocked);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, signal);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &mask);
  const std::string status = outputOf([&] { file.startProgram(); });
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGTERM, &before[0], nullptr);
  ::sigaction(SIGINT, &before[1], nullptr);
  ::sigaction(SIGHUP, &before[2], nullptr);
  ASSERT_NE(status.find("SigBlk:"), std::string::npos) << status;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_FALSE(inMask(status, "SigBlk", signal)) << status;
    EXPECT_FALSE(inMask(status, "SigCgt", signal)) << status;
    EXPECT_EQ(inMask(status, "SigIgn", signal), signal == SIGHUP) << status;
  }
}

TEST(CheckedFile, ReadsThroughItsDescriptorWithinALimit) {
  testsupport::TempDir dir;
  { std::ofstream(dir / "file", std::ios::binary) << "0123456789"; }
  const platform::CheckedFile file(dir / "file");
  // The path now names another file: the opened one is read.
  fs::remove(dir / "file");
  { std::ofstream(dir / "file", std::ios::binary) << "other"; }
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file.readAll(10), "0123456789");
  EXPECT_THROW(file.readAll(9), base::IOError);
  char buffer[8];
  EXPECT_EQ(file.readAt(6, buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.readAt(10, buffer, sizeof buffer), 0u);
  EXPECT_EQ(file.sealedCopy(10).readAll(10), "0123456789");
  EXPECT_THROW(file.sealedCopy(9), base::IOError);
  EXPECT_THROW(platform::CheckedFile(dir.path()), base::IOError);  // a folder
}

}  // namespace
