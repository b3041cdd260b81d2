#pragma once
// A field converted when the record is built but whose failure is raised only
// where the field is read: get() returns the value or throws the stored error.

#include <exception>
#include <utility>
#include <variant>

#include "base/Show.hpp"

namespace base {

template <typename T>
class Deferred {
 public:
  Deferred(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
  static Deferred failed(std::exception_ptr error) { return Deferred(error); }

  // Runs f now; a throw is kept and raised by get().
  template <typename F>
  static Deferred from(F&& f) {
    try {
      return Deferred(T(f()));
    } catch (...) {
      return failed(std::current_exception());
    }
  }

  const T& get() const {
    if (const auto* e = std::get_if<std::exception_ptr>(&state_)) std::rethrow_exception(*e);
    return std::get<T>(state_);
  }
  bool ok() const { return std::holds_alternative<T>(state_); }

  // Two deferred fields compare by value; a stored failure is raised, as
  // reading the field would.
  friend bool operator==(const Deferred& a, const Deferred& b) { return a.get() == b.get(); }

 private:
  explicit Deferred(std::exception_ptr e) : state_(e) {}
  std::variant<T, std::exception_ptr> state_;
};

// Text form: the value's own; a stored failure is raised.
template <typename T>
auto showsPrec(int prec, const Deferred<T>& d) -> decltype(showsPrec(prec, d.get())) {
  return showsPrec(prec, d.get());
}

}  // namespace base
