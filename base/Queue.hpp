#pragma once
// A first-in first-out queue between threads whose put never waits.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

namespace base {

// Values come out of take() in the order put() took them in.  put() never
// waits: a queue that holds its limit of values refuses the new one.  take()
// waits for a value.
template <typename T>
class Queue {
 public:
  explicit Queue(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

  // Appends v and gives true; gives false, dropping v, when the queue holds
  // its limit already.
  bool put(T v) {
    {
      std::lock_guard lock(mutex_);
      if (values_.size() >= limit_) return false;
      values_.push_back(std::move(v));
    }
    added_.notify_one();
    return true;
  }

  // Waits for a value and takes the oldest.
  T take() {
    std::unique_lock lock(mutex_);
    added_.wait(lock, [&] { return !values_.empty(); });
    T v = std::move(values_.front());
    values_.pop_front();
    return v;
  }

  // Drops every value waiting and gives how many there were.
  std::size_t clear() {
    std::lock_guard lock(mutex_);
    const std::size_t dropped = values_.size();
    values_.clear();
    return dropped;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::deque<T> values_;
};

}  // namespace base
