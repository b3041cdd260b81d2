#include "support/Xvfb.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

// GTK+ keeps its font caches for the life of the process; in the sanitizer
// build that is no leak of ours.  Linked into every test binary that starts
// an X server.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libpango\n"; }

namespace testsupport {

Xvfb::Xvfb(const std::string& program) : display_(100 + ::getpid() % 20000) {
  pid_ = ::fork();
  if (pid_ == 0) {
    const auto name = ":" + std::to_string(display_);
    ::execl(program.c_str(), program.c_str(), name.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto socket = "/tmp/.X11-unix/X" + std::to_string(display_);
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ::setenv("DISPLAY", (":" + std::to_string(display_)).c_str(), 1);
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace testsupport
