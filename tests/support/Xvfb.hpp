#pragma once
// An X server of a test's own (Xvfb), on a display number taken from the
// pid; DISPLAY names it while it lives.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace testsupport {

class Xvfb {
 public:
  explicit Xvfb(const std::string& program, int offset = 0) : display_(100 + (::getpid() + offset) % 20000) {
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
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

 private:
  int display_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
