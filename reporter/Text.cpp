/*
 * Converts Latin-1 and UTF-16 bytes to UTF-8, checks UTF-8 and normalizes line ends.
 * decodeTextFile picks the conversion from the leading bytes; the converters build their output
 * through appendUtf8, and sequenceLength is the one judge of well-formed UTF-8 for both the check
 * and the repair. The functions keep no state between calls.
 */
#include "reporter/Text.hpp"

namespace qlp {
namespace {

// Does not check its argument, so callers must not pass a surrogate or a value above U+10FFFF.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t replacement = 0xFFFD;

}  // namespace

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes) appendUtf8(out, static_cast<unsigned char>(b));
  return out;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // The test for i + 3 makes sure that both bytes of the second unit exist. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra step of 2 then skips the low surrogate.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? replacement : u);
  }
  if (i < bytes.size()) appendUtf8(out, replacement);
  return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at bytes[i] (no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, std::size_t i) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  std::size_t n = 0;
  // The smallest value that needs this many bytes; a smaller result is an overlong form, such as
  // C0 80 for 0.
  char32_t min = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 1, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n >= bytes.size()) return 0;
  // Here n counts the continuation bytes, so the mask keeps 5, 4 or 3 payload bits of the first
  // byte for n = 1, 2 or 3.
  char32_t value = c & (0x3F >> n);
  for (std::size_t k = 1; k <= n; ++k) {
    const auto d = static_cast<unsigned char>(bytes[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    value = value << 6 | (d & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n + 1;
}

// The bytes as UTF-8 with each byte that starts no well-formed sequence
// replaced by U+FFFD.
std::string withInvalidReplaced(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequenceLength(bytes, i);
    if (n == 0) {
      appendUtf8(out, replacement);
      // Moves on by one byte only, so that valid text right after a broken start survives: E2 41
      // gives U+FFFD and "A".
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0, n = 0; i < bytes.size(); i += n)
    if ((n = sequenceLength(bytes, i)) == 0) return false;
  return true;
}

std::string decodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return withInvalidReplaced(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16ToUtf8(bytes.substr(2), true);
  return isValidUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Takes the last line when no line end follows it; empty text gives no lines.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string joinLinesCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      out += text[i];
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    // A line end is written only when more text follows, so "a\n\nb\n" gives "a\r\n\r\nb".
    if (i + 1 < text.size()) out += "\r\n";
  }
  return out;
}

}  // namespace qlp
