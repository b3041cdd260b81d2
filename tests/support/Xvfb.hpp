#pragma once
// An X server of the test's own (Xvfb) on a display number taken from the
// pid; DISPLAY points at it while it lives.

#include <string>

#include <sys/types.h>

namespace testsupport {

class Xvfb {
 public:
  explicit Xvfb(const std::string& program);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

 private:
  int display_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
