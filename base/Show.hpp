#pragma once
// Text forms of values, as written to the log and to a few wire texts.
//
// Every showable type provides, findable by argument-dependent lookup,
//     std::string showsPrec(int prec, const T& value);
// where prec is the precedence of the surrounding context (0 at top level,
// 11 for the argument of a constructor).  show(x) is showsPrec(0, x).
// Records use RecordShow; constructors with arguments use showConstructor.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Precedence of a constructor's argument position.
inline constexpr int appPrec = 11;

// The string-literal form: "..." with the escapes of the text-form rules.
// The text is read as UTF-8; a byte that is not part of a valid sequence is
// taken as the character with that byte's code.
std::string showStringLiteral(std::string_view text);

// The text as it stands, but each control character (codes 0 to 31 and 127)
// that keep does not hold written as the string-literal form writes it
// ("\n", "\r", "\ESC", "\DEL"): no quotes added, nothing else escaped.
std::string escapeControls(std::string_view text, std::string_view keep = {});

std::string showsPrec(int prec, const std::string& text);
std::string showsPrec(int prec, std::string_view text);
std::string showsPrec(int prec, const char* text);
std::string showsPrec(int prec, bool value);
std::string showsPrec(int prec, std::int64_t value);
inline std::string showsPrec(int prec, int value) { return showsPrec(prec, static_cast<std::int64_t>(value)); }
inline std::string showsPrec(int prec, long long value) { return showsPrec(prec, static_cast<std::int64_t>(value)); }
inline std::string showsPrec(int prec, unsigned value) { return showsPrec(prec, static_cast<std::int64_t>(value)); }

// Wraps text in parentheses when the context's precedence exceeds limit.
std::string showParen(bool wrap, std::string text);

// "Name a1 a2 ..." with each argument already shown at appPrec; wrapped in
// parentheses at prec >= appPrec.  A constructor without arguments is bare.
std::string showConstructor(int prec, std::string_view name, const std::vector<std::string>& shownArgs);

template <typename T>
concept Showable = requires(const T& v) {
  { showsPrec(0, v) } -> std::convertible_to<std::string>;
};

// Containers; declared before any is defined so that they nest.
template <typename T>
std::string showsPrec(int prec, const std::optional<T>& value);
template <typename T>
std::string showsPrec(int prec, const std::vector<T>& values);
template <typename A, typename B>
std::string showsPrec(int prec, const std::pair<A, B>& p);
template <typename K, typename V, typename C>
std::string showsPrec(int prec, const std::map<K, V, C>& m);

template <typename T>
std::string show(const T& value) {
  return showsPrec(0, value);
}

template <typename T>
std::string showsPrec(int prec, const std::optional<T>& value) {
  if (!value) return "Nothing";
  return showConstructor(prec, "Just", {showsPrec(appPrec, *value)});
}

template <typename T>
std::string showsPrec(int, const std::vector<T>& values) {
  std::string out = "[";
  bool first = true;
  for (const auto& v : values) {
    if (!first) out += ',';
    first = false;
    out += showsPrec(0, v);
  }
  out += ']';
  return out;
}

template <typename A, typename B>
std::string showsPrec(int, const std::pair<A, B>& p) {
  return "(" + showsPrec(0, p.first) + "," + showsPrec(0, p.second) + ")";
}

// fromList [(k,v),...] in ascending key order.
template <typename K, typename V, typename C>
std::string showsPrec(int prec, const std::map<K, V, C>& m) {
  std::vector<std::pair<K, V>> pairs(m.begin(), m.end());
  return showConstructor(prec, "fromList", {showsPrec(appPrec, pairs)});
}

// Record form: Name {field = value, field = value}.
class RecordShow {
 public:
  explicit RecordShow(std::string_view name) : text_(name) { text_ += " {"; }

  template <typename T>
  RecordShow& field(std::string_view name, const T& value) {
    return shown(name, showsPrec(0, value));
  }
  // A field whose text form was made already (a masked secret, say).
  RecordShow& shown(std::string_view name, std::string_view text);

  std::string str(int prec) const;

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace base
