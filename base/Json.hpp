#pragma once
// The one JSON writer of the program.  JSON is read with nlohmann-json and
// written here, in one exact compact form:
//   - no whitespace between tokens, no line end, UTF-8 without byte-order mark;
//   - strings: \" and \\, \n \r \t, other characters below U+0020 as \u00xx
//     (lower-case hex); everything else as its UTF-8 bytes (solidus, DEL and
//     non-ASCII characters unescaped); a surrogate code point or a byte that
//     is not part of valid UTF-8 becomes U+FFFD;
//   - integers in plain decimal; true, false, null.
// Object members come in the order the value keeps them: by key for Json,
// as inserted for OrderedJson (for wire forms that fix the member order).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string writeJson(const Json& value);
std::string writeJson(const OrderedJson& value);

// A text as a JSON string, quotes included.
std::string jsonStringLiteral(std::string_view text);

}  // namespace base
