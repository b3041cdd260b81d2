#include "platform/Clock.hpp"

#include <thread>

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  void sleepFor(std::chrono::microseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& systemClock() {
  // Never destroyed: threads may read the clock until the process ends.
  static SystemClock& clock = *new SystemClock;
  return clock;
}

}  // namespace platform
