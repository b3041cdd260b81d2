#include "base/Show.hpp"

#include <array>
#include <cstddef>

namespace base {
namespace {

constexpr std::array<const char*, 32> controlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",   "b",  "t",  "n",
    "v",   "f",   "r",   "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Decodes one code point at text[i], advancing i.  Invalid or truncated
// sequences yield the single byte's value.
char32_t decodeAt(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= text.size()) return -1;
    const auto b = static_cast<unsigned char>(text[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) { ++i; return b0; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; return b0; }
  for (int k = 1; k < len; ++k) {
    const int c = cont(static_cast<std::size_t>(k));
    if (c < 0) { ++i; return b0; }
    cp = (cp << 6) | static_cast<char32_t>(c);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return b0; }
  i += static_cast<std::size_t>(len);
  return cp;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string showStringLiteral(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decodeAt(text, i);
    std::size_t peekAt = i;
    const char32_t next = i < text.size() ? decodeAt(text, peekAt) : 0;
    const bool hasNext = i < text.size();
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c >= 32 && c <= 126) out += static_cast<char>(c);
    else if (c == 127) out += "\\DEL";
    else if (c < 32) {
      out += '\\';
      out += controlNames[c];
      if (c == 14 && hasNext && next == 'H') out += "\\&";
    } else {
      out += '\\';
      out += std::to_string(static_cast<std::uint32_t>(c));
      if (hasNext && isDigit(next)) out += "\\&";
    }
  }
  out += '"';
  return out;
}

std::string escapeControls(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  // Byte by byte: no byte of a UTF-8 sequence beyond ASCII is below 128.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 32 && c != 127) || keep.find(text[i]) != std::string_view::npos) {
      out += text[i];
      continue;
    }
    out += '\\';
    out += c == 127 ? "DEL" : controlNames[c];
    if (c == 14 && i + 1 < text.size() && text[i + 1] == 'H') out += "\\&";
  }
  return out;
}

std::string showsPrec(int, const std::string& text) { return showStringLiteral(text); }
std::string showsPrec(int, std::string_view text) { return showStringLiteral(text); }
std::string showsPrec(int, const char* text) { return showStringLiteral(text); }
std::string showsPrec(int, bool value) { return value ? "True" : "False"; }

std::string showsPrec(int prec, std::int64_t value) {
  return showParen(value < 0 && prec > 6, std::to_string(value));
}

std::string showParen(bool wrap, std::string text) {
  return wrap ? "(" + text + ")" : text;
}

std::string showConstructor(int prec, std::string_view name, const std::vector<std::string>& shownArgs) {
  std::string text(name);
  for (const auto& a : shownArgs) {
    text += ' ';
    text += a;
  }
  return showParen(!shownArgs.empty() && prec >= appPrec, text);
}

RecordShow& RecordShow::shown(std::string_view name, std::string_view text) {
  if (!first_) text_ += ", ";
  first_ = false;
  text_ += name;
  text_ += " = ";
  text_ += text;
  return *this;
}

std::string RecordShow::str(int prec) const {
  return showParen(prec >= appPrec, text_ + "}");
}

}  // namespace base
