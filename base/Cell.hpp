#pragma once
// Mutex-guarded shared state.  read() copies; update(f) hands f a copy and
// commits it only when f returns (a throw leaves the cell unchanged).

#include <mutex>
#include <type_traits>
#include <utility>

namespace base {

template <typename T>
class Cell {
 public:
  explicit Cell(T initial = T{}) : value_(std::move(initial)) {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  T read() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // f(T&) edits a copy; its result, if any, is returned.
  template <typename F>
  auto update(F&& f) {
    std::lock_guard lock(mutex_);
    T copy = value_;
    if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
      f(copy);
      value_ = std::move(copy);
    } else {
      auto result = f(copy);
      value_ = std::move(copy);
      return result;
    }
  }

  void write(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace base
