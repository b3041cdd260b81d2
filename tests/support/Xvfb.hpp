#pragma once
// An X server of the test's own (Xvfb on a free display it picks itself)
// and GTK+ started on it, for the Gui… suites.  A missing Xvfb, or one that
// does not come up, fails under CI and skips on a developer's machine, as
// the peers do.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // False when the test should stop (skipped or failed already).
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Starts the display once per process and GTK+ on it; with threadLock the
// GDK thread lock is initialised first (the test then holds it around its
// main loop, as the program does).  False: stop the test.
bool startGtk(bool threadLock = true);

// Runs the main loop's pending events (idle callbacks included) until none is
// left.
void drainMainLoop();

// The LSAN_OPTIONS entry ("LSAN_OPTIONS=...") for a GTK+ program the test
// starts with an environment of its own: in the sanitizer build, the
// caches of GTK+ and the libraries below it are no leak of that program's.
// Its suppression file is written into dir.
std::string guiProgramLeakOptions(const std::filesystem::path& dir);

}  // namespace testsupport
