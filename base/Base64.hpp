#pragma once
// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string base64Encode(std::string_view bytes);

// The bytes of a padded Base64 text, or nothing when the text is not one
// (a wrong length, a character outside the alphabet, misplaced padding).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace base
