#pragma once
// An X server of a GUI test's own (Xvfb), on a display number taken from the
// pid; DISPLAY points at it until it is stopped.

#include <string>

namespace testsupport {

class Xvfb {
 public:
  explicit Xvfb(const std::string& program);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // ":<number>"
  std::string display() const { return ":" + std::to_string(display_); }

 private:
  int display_;
  int pid_ = -1;
};

}  // namespace testsupport
