#pragma once
// A secret text (password, session key, store key).  Its text form is ***,
// and its memory is cleansed when it goes away.  value() unwraps it, which is
// done only where it is sent.

#include <string>
#include <string_view>

namespace base {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  Secret(const Secret&) = default;
  Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.wipe(); }
  Secret& operator=(const Secret& other);
  Secret& operator=(Secret&& other) noexcept;
  ~Secret();

  const std::string& value() const { return value_; }
  bool empty() const { return value_.empty(); }
  friend bool operator==(const Secret& a, const Secret& b) { return a.value_ == b.value_; }

 private:
  void wipe() noexcept;
  std::string value_;
};

inline std::string showsPrec(int, const Secret&) { return "***"; }

}  // namespace base
