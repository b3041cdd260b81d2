#pragma once
// A box that is either full or empty, for hand-overs where blocking is the point.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

// A box that is either full or empty; take() waits for a value, put() for room.
template <typename T>
class MVar {
 public:
  MVar() = default;
  explicit MVar(T initial) : value_(std::move(initial)) {}

  T take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_.has_value(); });
    T v = std::move(*value_);
    value_.reset();
    changed_.notify_all();
    return v;
  }

  void put(T v) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !value_.has_value(); });
    value_ = std::move(v);
    changed_.notify_all();
  }

  // Waits for a value and returns a copy, leaving it in place.
  T read() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_.has_value(); });
    return *value_;
  }

  // A copy of the value, leaving it in place; nothing when empty.  Never waits.
  std::optional<T> tryRead() {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Puts v in one step, whether the box is empty or full (a value there is
  // dropped); never waits.
  void replace(T v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
    changed_.notify_all();
  }

  std::optional<T> tryTake() {
    std::lock_guard lock(mutex_);
    std::optional<T> v = std::move(value_);
    value_.reset();
    if (v) changed_.notify_all();
    return v;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
};

}  // namespace base
