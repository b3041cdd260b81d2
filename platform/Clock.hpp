#pragma once
// The clock and the pauses of the program.  Code that waits or reads the time
// takes a Clock&, so tests can hand in a fake one and never wait.

#include <chrono>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual void sleepFor(std::chrono::microseconds d) = 0;
};

// The real clock; sleeps for real.
Clock& systemClock();

}  // namespace platform
