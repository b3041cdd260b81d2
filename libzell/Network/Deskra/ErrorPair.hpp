#pragma once
// The expected failure of a device operation: a code and a text, as the
// device (or the operation itself) gave them.  Device operations return
// std::expected<T, ErrorPair>.

#include <string>

#include "base/Show.hpp"

namespace zell {

struct ErrorPair {
  int code = 0;
  std::string text;
  friend bool operator==(const ErrorPair&, const ErrorPair&) = default;
};

// The pair form: (code,"text").
inline std::string showsPrec(int, const ErrorPair& e) {
  return "(" + base::showsPrec(0, e.code) + "," + base::showsPrec(0, e.text) + ")";
}

}  // namespace zell
