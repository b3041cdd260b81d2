#pragma once
// The forms of a URL the program works with, each worked out from the one
// parse that the transfer uses (libcurl's URL parser, on the text made ready
// to send): the text sent, its parts, its logged form, the plain form read
// without libcurl, and the check of a host and port typed by a user.

#include <optional>
#include <string>
#include <string_view>

namespace zell::http {

// A URL text made ready to send: characters that may not stand in a URI are
// percent-encoded (a space becomes %20), then it is parsed as an absolute
// http or https URI.  Throws HttpClientError(InvalidUrl, url, "Invalid URL").
struct PreparedUrl {
  std::string url;    // the encoded text that is sent
  std::string scheme;
  std::string host;
  long port = 0;      // 80 or 443 when the text names none
  std::string path;   // as sent, percent-encoded, without the query
  std::string query;  // without "?"; empty when none
  friend bool operator==(const PreparedUrl&, const PreparedUrl&) = default;
};
PreparedUrl prepareUrl(std::string_view url);

// prepareUrl takes the text (as far as its parse can say: true where
// libcurl cannot be loaded, and the request will say why it failed).
bool isHttpUrl(std::string_view url);

// The URL without the user name and password libcurl would send with it as
// Basic authentication; nothing when it has none.  Throws as prepareUrl.
std::optional<std::string> urlWithoutUserInfo(std::string_view url);

// A URL as log lines name it.  A text that parses: the text made ready to
// send, less the user information (where the parse ends it), the query and
// the fragment; scheme, host, port and path as written (a path holding an
// "@", which may be a password written unencoded, as "/…").  A text that
// does not parse: nothing between the "://" after a scheme at its start (or
// its start, without one) and its last "@", and nothing from its query on.
struct LoggedUrl {
  std::string text;
  bool userInfoLeftOut = false;  // the text held user information
};
LoggedUrl loggedUrl(std::string_view url);
std::string urlForLog(std::string_view url);

// "<logged form> (its user name and password not shown)" where the logged
// form left user information out, else the logged form: for a line that
// says the URL is of no use, whose fault may lie in what is not shown.
std::string urlForLogNamingHidden(std::string_view url);

// prepareUrl's result for a URL of the plain form: "http://" or "https://",
// a host name whose last label starts with a letter, an optional port (1 to
// 65535, no leading zero), an optional path of letters, digits and "-._~/"
// without "." or ".." segments, and nothing more.  Taken apart here, without
// loading libcurl (for the site file, read before the window shows); nothing
// for any other text, which only prepareUrl can judge.
std::optional<PreparedUrl> preparePlainUrl(std::string_view url);

// Host names (a final dot allowed), IPv4 addresses and bracketed IPv6
// addresses (with a zone, "%25eth0" or "%eth0"), each with an optional
// ":port" (1 to 65535), are valid hosts for a URL built from user input;
// libcurl's parser must read the address as the whole host and port.
bool isValidHostAndPort(std::string_view address);

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percentEncode(std::string_view text);

// The text with each %XX escape decoded once, as a server reads a path (a
// "%" without two hex digits stays).
std::string percentDecode(std::string_view text);

}  // namespace zell::http
