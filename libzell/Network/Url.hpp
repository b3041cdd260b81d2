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
// the fragment; scheme, host, port and path as written, the host and port
// those contacted (a path, or a query or fragment, holding an "@", which
// may end a password written unencoded, leaves the path out as "/…").  A
// text that does not parse: nothing from its first "?" or "#" on, and
// nothing between the "://" after a scheme at its start (or its start,
// without one) and its last "@"; where that "@" stands after the first "?"
// or "#", only the scheme, as "scheme://…" ("…" without one).
struct LoggedUrl {
  std::string text;
  bool userInfoLeftOut = false;  // text before an "@" that can only be user information was left out
};
LoggedUrl loggedUrl(std::string_view url);
std::string urlForLog(std::string_view url);

// "<logged form> (its user name and password not shown)" where the logged
// form left user information out, else the logged form: for a line that
// says the URL is of no use, whose fault may lie in what is not shown.
std::string urlForLogNamingHidden(std::string_view url);

// Whether the URL, as the transfer parses it, holds a query or a fragment
// (also an empty one: a "?" or "#" after its host and path), after which a
// request path joined to its end would stand.  False for a text that does
// not parse.
bool hasQueryOrFragment(std::string_view url);

// prepareUrl's result for a URL of the plain form: "http://" or "https://",
// a host name whose last label starts with a letter, an optional port (1 to
// 65535, no leading zero), an optional path of letters, digits and "-._~/"
// without "." or ".." segments, and nothing more.  Taken apart here, without
// loading libcurl (for the site file, read before the window shows); nothing
// for any other text, which only prepareUrl can judge.
std::optional<PreparedUrl> preparePlainUrl(std::string_view url);

// Host names whose last label starts with a letter (a final dot allowed),
// dotted IPv4 addresses (four decimal parts) and bracketed IPv6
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
