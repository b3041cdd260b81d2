// The installer's end when a library ends it: an exit() from anywhere, and
// an X protocol error outside GDK's error traps (GDK's own handler would
// call exit).  Each runs in a child process.

#include "src/window/ProgramEnd.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <fcntl.h>
#include <poll.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

// After GoogleTest: Xlib's macros (None, Bool, Status) would clash with it.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/Log.hpp"
#include "platform/Clock.hpp"
#include "platform/Folders.hpp"
#include "platform/Process.hpp"
#include "src/update/SelfUpdate.hpp"
#include "support/TempDir.hpp"
#include "support/Xvfb.hpp"

namespace gzelltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void sayAnExitHandlerRan() { std::fputs("an exit handler ran\n", stderr); }

// Run at the exit after OpenSSL's own exit handler, if it registered one.
void sayWhetherOpenSslWasCleanedUp() {
  if (OPENSSL_init_crypto(0, nullptr) == 0) std::fputs("OpenSSL was cleaned up\n", stderr);
}

// The exit handlers registered before the end's are not run; OpenSSL, used
// first after it, registers no clean-up of its own (it would run before the
// end's handler, under the threads' TLS connections).
TEST(ProgramEnd, AnExitFromALibraryEndsWithItsStatusAndRunsNoExitHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    std::atexit(&sayAnExitHandlerRan);
    gzell::endProgramOnEveryExit();
    std::atexit(&sayWhetherOpenSslWasCleanedUp);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest("x", 1, digest, &size, EVP_sha256(), nullptr) != 1) std::exit(4);
    std::exit(3);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(3),
              ::testing::AllOf(Not(HasSubstr("an exit handler ran")), Not(HasSubstr("OpenSSL was cleaned up"))));
}

// 0: the exit has not begun; 1: the exit handlers registered after the
// one below have run; 2: the thread has read after that.
std::atomic<int> exitStage{0};

// Registered before the read's object is built: runs after its destruction
// (if it is destroyed), and lets the thread read once more then.
void letTheThreadReadOnceMore() {
  exitStage = 1;
  exitStage.notify_all();
  exitStage.wait(1);
}

[[noreturn]] void exitWhileAThreadReads(const std::function<std::string()>& read) {
  gzell::endProgramOnEveryExit();
  std::atexit(&letTheThreadReadOnceMore);
  read();
  std::thread([read] {
    exitStage.wait(0);
    read();
    exitStage = 2;
    exitStage.notify_all();
  }).detach();
  std::exit(3);
}

// What threads read, built after the end's exit handler was registered, is
// still there when a thread reads it once the exit handlers registered later
// have run (in the sanitizer build: no report of a freed object).
TEST(ProgramEnd, WhatThreadsReadOutlivesAnExitFromALibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, std::function<std::string()>> reads[] = {
      {"the clock", [] { return std::to_string(platform::systemClock().now().time_since_epoch().count()); }},
      {"the file error category", [] { return platform::notRegularFileError().message(); }},
      {"a translated text", [] { return gzell::msgCannotContactUpdateServer(); }},
  };
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    EXPECT_EXIT(exitWhileAThreadReads(read), ::testing::ExitedWithCode(3),
                ::testing::AllOf(Not(HasSubstr("runtime error")), Not(HasSubstr("Sanitizer"))));
  }
}

// Runs body in a forked child, and meanwhile(its pid) here; gives how the
// child ended ("signal N", "status N", or "still running after 30 s", when
// it is killed).
std::string endOfChild(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(100);
  }
  if (pid < 0) return "fork failed";
  if (meanwhile) meanwhile(pid);
  int status = 0;
  for (int tenths = 0; tenths < 300; ++tenths) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                 : "status " + std::to_string(WEXITSTATUS(status));
    platform::systemClock().sleepFor(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return "still running after 30 s";
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The write end of a pipe that is full and that nobody reads (its read end
// stays open): a write to it waits for ever.
int fullPipeNobodyReads() {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  const int filler = ::open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0 || ::write(filler, "x", 1) > 0) {
  }
  ::close(filler);
  return ends[1];
}

// The line after the first one of text that holds what ("" when none).
std::string lineAfter(const std::string& text, const std::string& what) {
  const auto at = text.find(what);
  if (at == std::string::npos) return "";
  const auto start = text.find('\n', at);
  if (start == std::string::npos) return "";
  return text.substr(start + 1, text.find('\n', start + 1) - start - 1);
}

// What the ends below are told a run cut short would leave.
const std::string cutRun =
    "The install was stopped while \"Installing the application\" was running; the MFP may be left partly configured.";

// Standard error a full pipe that nobody reads, and a thread waiting for it
// with its line under way: SIGTERM still ends the process, by the signal,
// within seconds, and the log file gets its WARNING with what it drops, and
// the cut run's WARNING after it.  A library's exit() names both, too.
TEST(ProgramEnd, TheEndsOfASignalAndOfAnExitNameWhatTheyDropAndWaitForNoStream) {
  testsupport::TempDir dir;
  const std::string log = (dir / "log").string();
  const auto child = [&log](bool bySignal) {
    ::dup2(fullPipeNobodyReads(), 2);
    gzell::endProgramOnEveryExit();
    gzell::endProgramOnTerminationSignals();
    base::logging::replaceHandlers(
        {std::make_shared<base::FileLogHandler>(log, std::fopen(log.c_str(), "a"), base::Priority::NOTICE),
         std::make_shared<base::StderrLogHandler>(base::Priority::NOTICE,
                                                  [](std::string_view line) { platform::writeAtOnce(2, line); })});
    base::logging::setRootLevel(base::Priority::NOTICE);
    gzell::setDroppedAtEnd([] { return std::string("2 status messages for status receiver R not sent"); });
    gzell::setWarningAtEnd([] { return std::optional<std::string>(cutRun); });
    std::thread([] { base::Logger("gzell").notice("a line under way"); }).detach();
    while (fileText(log).find("a line under way") == std::string::npos)
      platform::systemClock().sleepFor(std::chrono::milliseconds(10));
    if (bySignal) {
      ::kill(::getpid(), SIGTERM);
      platform::waitForever();
    }
    std::exit(3);
  };
  const std::string dropped = ": 2 status messages for status receiver R not sent.\n";
  const std::string bySignal = " : gzell : WARNING] The installer was stopped by SIGTERM; it ends" + dropped;
  EXPECT_EQ(endOfChild([&] { child(true); }), "signal " + std::to_string(SIGTERM));
  EXPECT_THAT(fileText(log), HasSubstr(bySignal));
  EXPECT_THAT(lineAfter(fileText(log), bySignal), ::testing::EndsWith(" : gzell : WARNING] " + cutRun));
  const std::string byExit =
      " : gzell : ERROR] A library called exit(3); the installer ends with that status" + dropped;
  EXPECT_EQ(endOfChild([&] { child(false); }), "status 3");
  EXPECT_THAT(fileText(log), HasSubstr(byExit));
  EXPECT_THAT(lineAfter(fileText(log), byExit), ::testing::EndsWith(" : gzell : WARNING] " + cutRun));
}

// Another termination signal while the end of the first one works out what
// it says (a terminal that closes sends SIGHUP twice; a logout SIGTERM, then
// SIGHUP at once): the end still writes both its lines, and the process ends
// by the first signal.
TEST(ProgramEnd, ASecondSignalWhileTheEndRunsKeepsItsLines) {
  const struct {
    int first, second;
  } cases[] = {{SIGHUP, SIGHUP}, {SIGTERM, SIGHUP}};
  for (const auto& c : cases) {
    const std::string name = platform::signalName(c.first);
    SCOPED_TRACE(name + ", then " + platform::signalName(c.second));
    testsupport::TempDir dir;
    const std::string log = (dir / "log").string();
    // The child's end writes to saying once it is under way, then waits for
    // a byte on sent (half a second at most, so that its texts come in time).
    int saying[2], sent[2];
    ASSERT_EQ(::pipe(saying), 0);
    ASSERT_EQ(::pipe(sent), 0);
    const auto child = [&] {
      gzell::endProgramOnTerminationSignals();
      base::logging::replaceHandlers(
          {std::make_shared<base::FileLogHandler>(log, std::fopen(log.c_str(), "a"), base::Priority::NOTICE)});
      base::logging::setRootLevel(base::Priority::NOTICE);
      gzell::setDroppedAtEnd([&] {
        [[maybe_unused]] const auto said = ::write(saying[1], "x", 1);
        pollfd go{sent[0], POLLIN, 0};
        ::poll(&go, 1, 500);
        return std::string("1 status message for status receiver R not sent");
      });
      gzell::setWarningAtEnd([] { return std::optional<std::string>(cutRun); });
      ::kill(::getpid(), c.first);
      platform::waitForever();
    };
    const auto secondSignal = [&](pid_t pid) {
      pollfd said{saying[0], POLLIN, 0};
      if (::poll(&said, 1, 10000) == 1) ::kill(pid, c.second);
      [[maybe_unused]] const auto written = ::write(sent[1], "x", 1);
    };
    EXPECT_EQ(endOfChild(child, secondSignal), "signal " + std::to_string(c.first));
    for (const int fd : {saying[0], saying[1], sent[0], sent[1]}) ::close(fd);
    const std::string head = " : gzell : WARNING] The installer was stopped by " + name +
                             "; it ends: 1 status message for status receiver R not sent.\n";
    EXPECT_THAT(fileText(log), HasSubstr(head));
    EXPECT_THAT(lineAfter(fileText(log), head), ::testing::EndsWith(" : gzell : WARNING] " + cutRun));
  }
}

// Standard output a full pipe that nobody reads, with bytes left in its
// buffer: the end's last flush never finishes, and the end's bound ends the
// process, with the status of the end or by its signal.
TEST(ProgramEnd, AnEndWhoseLastFlushCannotFinishEndsByItsBound) {
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "status 7");
    const auto child = [bySignal] {
      ::dup2(fullPipeNobodyReads(), 1);
      std::fputs("a line that nobody takes", stdout);
      gzell::endProgramOnTerminationSignals();
      if (!bySignal) gzell::endProgram(7);
      ::kill(::getpid(), SIGTERM);
      platform::waitForever();
    };
    EXPECT_EQ(endOfChild(child), bySignal ? "signal " + std::to_string(SIGTERM) : "status 7");
  }
}

// A window id that no window has (any more).
Window goneWindow(Display* display) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, window);
  XSync(display, False);
  return window;
}

// Runs body in a child process (forked: a death test's child would start an
// X server of its own and leave it when it ends at once) with its standard
// error in a file; gives the exit status (-1: not a normal exit) and what
// the child wrote there.
std::pair<int, std::string> inChild(const std::function<void()>& body) {
  testsupport::TempDir dir;
  const std::string output = (dir / "stderr").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen(output.c_str(), "w", stderr) != nullptr) body();
    ::_exit(100);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {-1, "fork or waitpid failed"};
  std::ifstream in(output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

// The same error twice: inside an error trap GDK takes it and the program
// goes on; outside, it ends the program with status 1 and a log line,
// without the exit handlers.
TEST(GuiProgramEnd, AnXErrorOutsideGdksTrapsEndsTheProgramWithAnErrorLine) {
  const testsupport::Xvfb server;
  if (!server.ready()) return;
  const auto [status, output] = inChild([] {
    if (!gtk_init_check(nullptr, nullptr)) return;
    std::atexit(&sayAnExitHandlerRan);
    gzell::endProgramOnEveryExit();
    gzell::endProgramOnDisplayFailure();
    base::logging::addHandler(std::make_shared<base::StderrLogHandler>(base::Priority::DEBUG));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Window window = goneWindow(display);
    gdk_error_trap_push();
    XMapWindow(display, window);
    XSync(display, False);
    if (gdk_error_trap_pop() != BadWindow) return;
    std::fputs("the trapped error was let through\n", stderr);
    XMapWindow(display, window);
    XSync(display, False);
  });
  EXPECT_EQ(status, 1) << output;
  EXPECT_THAT(output, ::testing::AllOf(
                          HasSubstr("the trapped error was let through\n"),
                          ::testing::ContainsRegex("\nThe X display :[0-9]+ refused a request of "
                                                   "the installer \\(BadWindow .*, request X_MapWindow, resource "
                                                   "0x[0-9a-f]+\\); the installer ends\\.\n"),
                          Not(HasSubstr("an exit handler ran"))));
}

}  // namespace
}  // namespace gzelltest
