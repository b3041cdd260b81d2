#pragma once
// Masks secrets in a text bound for the log: the contents of the XML elements
// that carry passwords, keys and the device certificate's subject (whatever
// their prefix and letter case, also as escaped markup inside a text:
// "&lt;Password&gt;"), the values of the Authorization and
// Proxy-Authorization headers, the values of JSON members that carry
// passwords and keys (any value, not only texts), and a URL's user
// information, where the parse of the URL's transfer ends it (also when it
// holds blanks, quotes or line ends), and "user:password@host" without a
// scheme, whose password holds no blank, line end or markup and whose user
// name is not digits and dots alone: plain text (a time, an address and its
// port, markup, prose) stays whole.  Every log line passes through it, so
// it runs in time linear in the text's length.

#include <string>
#include <string_view>

namespace base {

inline constexpr std::string_view redactedText = "***";

std::string redactSecrets(std::string_view text);

}  // namespace base
