#include "support/Xvfb.hpp"

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "support/PeerProcess.hpp"

namespace {

// GTK+ and the libraries below it keep caches for the life of the process;
// in the sanitizer build that is no leak of ours.
constexpr const char* guiLeakSuppressions =
    "leak:libfontconfig.so\nleak:libpango\nleak:libgtk-x11\nleak:libgdk-x11\nleak:libglib\nleak:libgobject\n"
    "leak:libgio\nleak:libcairo\nleak:libX11\nleak:libgdk_pixbuf\n";

}  // namespace

// Linked into every test binary that starts an X server.
extern "C" const char* __lsan_default_suppressions() { return guiLeakSuppressions; }

namespace testsupport {

std::string guiProgramLeakOptions(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / "lsan.supp";
  std::ofstream(file) << guiLeakSuppressions;
  return "LSAN_OPTIONS=print_suppressions=0:suppressions=" + file.string();
}

// Xvfb takes a free display and writes its number to a pipe once it accepts
// connections; without that number within ten seconds it did not start.
// -noreset: a server left by its last client resets itself, and a client
// that connects during the reset waits for its answer for ever; a test may
// run several clients in turn (the program, then the program again).
Xvfb::Xvfb() {
  const auto program = requireProgram("Xvfb");
  if (!program) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execl(program->c_str(), program->c_str(), "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
            "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // Xvfb ended without a display
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    peerUnavailable("Xvfb did not start");
    return;
  }
  ::setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
  ready_ = true;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool startGtk(bool threadLock) {
  static std::unique_ptr<Xvfb> display;
  static bool started = false;
  if (started) return true;
  if (!display) display = std::make_unique<Xvfb>();
  if (!display->ready()) return false;
  if (threadLock) gdk_threads_init();
  if (!gtk_init_check(nullptr, nullptr)) {
    ADD_FAILURE() << "GTK+ could not open the display";
    return false;
  }
  started = true;
  return true;
}

void drainMainLoop() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace testsupport
