/*
 * Pads by characters, not bytes: both padders measure with the UTF-8 counter and add only the
 * missing spaces.
 */
#include "base/TextPad.hpp"

namespace base {

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string padLeft(std::string_view text, std::size_t width) {
  const std::size_t n = characterCount(text);
  // Sizes are unsigned, so width - n may only be computed when n is smaller.
  return std::string(n < width ? width - n : 0, ' ') + std::string(text);
}

std::string padRight(std::string_view text, std::size_t width) {
  const std::size_t n = characterCount(text);
  return std::string(text) + std::string(n < width ? width - n : 0, ' ');
}

}  // namespace base
