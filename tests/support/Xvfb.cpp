#include "support/Xvfb.hpp"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/PeerProcess.hpp"

namespace testsupport {

Xvfb::Xvfb() {
  const auto program = requireProgram("Xvfb");
  if (!program) return;
  const int display = 100 + ::getpid() % 20000;
  pid_ = ::fork();
  if (pid_ == 0) {
    const auto name = ":" + std::to_string(display);
    ::execl(program->c_str(), program->c_str(), name.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto socket = "/tmp/.X11-unix/X" + std::to_string(display);
  for (int i = 0; i < 400 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!std::filesystem::exists(socket)) {
    ADD_FAILURE() << "Xvfb did not start on display :" << display;
    return;
  }
  ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  ready_ = true;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool startGtk() {
  static std::unique_ptr<Xvfb> display;
  static bool started = false;
  if (started) return true;
  if (!display) display = std::make_unique<Xvfb>();
  if (!display->ready()) return false;
  gdk_threads_init();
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
