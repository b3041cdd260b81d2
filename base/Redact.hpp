#pragma once
// Masks secrets in a text bound for the log: the contents of the XML elements
// that carry passwords, keys and the device certificate's subject (whatever
// their prefix), the values of the
// Authorization and Proxy-Authorization headers, and the values of JSON
// members that carry passwords and keys.  Every log line passes through it.

#include <string>
#include <string_view>

namespace base {

inline constexpr std::string_view redactedText = "***";

std::string redactSecrets(std::string_view text);

}  // namespace base
