#pragma once
// A clock that never waits: sleeping moves its time on and is recorded.

#include <chrono>
#include <functional>
#include <vector>

#include "platform/Clock.hpp"

namespace testsupport {

class FakeClock : public platform::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return now_; }
  void sleepFor(std::chrono::microseconds d) override {
    now_ += d;
    sleeps.push_back(d);
    if (onSleep) onSleep(d);
  }

  std::vector<std::chrono::microseconds> sleeps;
  std::function<void(std::chrono::microseconds)> onSleep;  // optional observer

 private:
  std::chrono::system_clock::time_point now_{std::chrono::sys_days{std::chrono::year{2026} / 3 / 5}};
};

}  // namespace testsupport
