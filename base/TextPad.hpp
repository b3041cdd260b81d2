#pragma once
// Fixed-width columns of report texts.  Widths count characters (UTF-8 code
// points), fill with spaces and never cut a longer text.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The number of characters of a UTF-8 text (every byte that does not continue
// a sequence counts as one).
std::size_t characterCount(std::string_view text);

// Spaces in front of text up to width characters.
std::string padLeft(std::string_view text, std::size_t width);
// Spaces after text up to width characters.
std::string padRight(std::string_view text, std::size_t width);

}  // namespace base
