/*
 * Serialises a parsed JSON tree into compact text by walking it recursively and appending to one
 * output string. Both writeJson overloads share the append template, and strings, object keys
 * included, go through appendString, which escapes ASCII and checks other bytes with utf8Sequence.
 * Bad bytes are replaced rather than reported, so malformed text does not make string output fail.
 */
#include "base/Json.hpp"

#include <cstdint>
#include <cstdio>

namespace base {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
// Sets surrogate when the sequence encodes U+D800..U+DFFF.
std::size_t utf8Sequence(std::string_view text, std::size_t i, bool& surrogate) {
  surrogate = false;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t len = 0;
  std::uint32_t cp = 0;
  // C0 and C1 could only start overlong forms, and F5 and up would pass U+10FFFF, so they fall to
  // the last branch with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // Must precede the loop, which reads up to text[i + len - 1].
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms and values past the Unicode range: E0 80 80 passes the loop but gives
  // cp 0, below 0x800.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  return len;
}

void appendString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    bool surrogate = false;
    const std::size_t len = utf8Sequence(text, i, surrogate);
    if (len == 0) {
      out += replacement;
      // Skips a single byte, so that valid text after a broken start is kept: E2 41 gives U+FFFD
      // and then A.
      ++i;
    } else {
      // A surrogate's three bytes, such as ED A0 80, become one replacement, not three.
      if (surrogate)
        out += replacement;
      else
        out.append(text.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

template <typename J>
void append(std::string& out, const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    // dump chooses the digits here and writes null for NaN and infinity, which JSON cannot
    // express.
    case nlohmann::json::value_t::number_float: out += v.dump(); break;
    case nlohmann::json::value_t::string: appendString(out, v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        append(out, e);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.items()) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        append(out, value);
      }
      out += '}';
      break;
    }
    default: out += "null"; break;  // binary and discarded values have no JSON text
  }
}

}  // namespace

std::string writeJson(const Json& value) {
  std::string out;
  append(out, value);
  return out;
}

std::string writeJson(const OrderedJson& value) {
  std::string out;
  append(out, value);
  return out;
}

std::string jsonStringLiteral(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

}  // namespace base
