#include "libzell/Network/Url.hpp"

#include <algorithm>
#include <cctype>

#include "base/Errors.hpp"
#include "libzell/Network/Curl.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace zell::http {
namespace {

// Characters that may stand in a URI as they are (RFC 3986: unreserved,
// reserved and "%").
bool uriChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// Writes every character that keep() refuses as %XX.
template <typename Keep>
std::string encodeExcept(std::string_view text, Keep keep) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string encodeUriText(std::string_view text) { return encodeExcept(text, uriChar); }

// Whether host is labels parted by dots, each of 1 to 63 characters that
// labelChar takes, none with a hyphen at either end.
template <typename LabelChar>
bool labelsAre(std::string_view host, LabelChar labelChar) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), labelChar))
      return false;
    if (dot == host.size()) return true;
    start = dot + 1;
  }
}

HttpClientError invalidUrl(std::string_view url) {
  return HttpClientError(HttpClientError::Kind::InvalidUrl, std::string(url), "Invalid URL");
}

// libcurl for a parse of url: a library that cannot be loaded fails it.
const curl::Library& libraryFor(std::string_view url) {
  try {
    return curl::library();
  } catch (const base::IOError& e) {
    throw HttpClientError(HttpClientError::Kind::Other, std::string(url), e.what());
  }
}

std::string urlPart(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl::library().curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  curl::CurlString owned(raw);
  return owned.get();
}

// libcurl's reading of a text made ready to send.
struct Parse {
  curl::Url handle;
  PreparedUrl url;
  std::string zone;  // of an IPv6 address
  std::string port;  // as the text names it; empty when it names none
};

// Nothing for what is no http or https URL with a host.  libcurl must be
// loaded.
std::optional<Parse> parse(std::string encoded) {
  const curl::Library& lib = curl::library();
  Parse p{curl::Url(lib.curl_url()), {}, {}, {}};
  if (!p.handle || lib.curl_url_set(p.handle.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  CURLU* u = p.handle.get();
  p.url.url = std::move(encoded);
  p.url.scheme = urlPart(u, CURLUPART_SCHEME);
  if (p.url.scheme != "http" && p.url.scheme != "https") return std::nullopt;
  p.url.host = urlPart(u, CURLUPART_HOST);
  if (p.url.host.empty()) return std::nullopt;
  p.port = urlPart(u, CURLUPART_PORT);
  p.url.port = p.port.empty() ? (p.url.scheme == "https" ? 443 : 80) : std::stol(p.port);
  p.url.path = urlPart(u, CURLUPART_PATH);
  if (p.url.path.empty()) p.url.path = "/";
  p.url.query = urlPart(u, CURLUPART_QUERY);
  p.zone = urlPart(u, CURLUPART_ZONEID);
  return p;
}

// The text's parse, or nothing where it is no URL or libcurl is missing.
std::optional<Parse> parseIfLoaded(std::string_view text) {
  try {
    (void)curl::library();
  } catch (const base::IOError&) {
    return std::nullopt;
  }
  return parse(encodeUriText(text));
}

bool sameEndpoint(const Parse& a, const Parse& b) {
  return a.url.scheme == b.url.scheme && a.url.host == b.url.host && a.url.port == b.url.port && a.zone == b.zone;
}

bool schemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// The end of "scheme://" at the text's start, or 0 when it starts otherwise.
std::size_t afterSchemeSeparator(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return 0;
  std::size_t i = 1;
  while (i < text.size() && schemeChar(text[i])) ++i;
  return text.substr(i).starts_with("://") ? i + 3 : 0;
}

const std::string_view hiddenPath = "/\xE2\x80\xA6";  // "/…"

// A text that does not parse: nothing from its first "?" or "#" on, and
// nothing between the "://" of its scheme (or its start) and its last "@".
// Where that "@" stands in what would be the query or fragment, what stood
// before it may be a password or a host never contacted: only the scheme
// is kept, as "scheme://…".
LoggedUrl unparsedForLog(std::string_view url) {
  const std::size_t from = afterSchemeSeparator(url);
  const std::size_t cut = std::min(url.find_first_of("?#", from), url.size());
  const std::size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < from) return {std::string(url.substr(0, cut)), false};
  if (at > cut) return {std::string(url.substr(0, from)) + std::string(hiddenPath.substr(1)), false};
  return {std::string(url.substr(0, from)) + std::string(url.substr(at + 1, cut - at - 1)), true};
}

// Where the parts of a text that parses stand in it, as the parse puts
// them: the authority after the scheme's slashes, up to "/", "?" or "#";
// its user information up to its first "@"; the path up to "?" or "#".
// Whoever cuts the text so parses the cut text again: it must name what
// the whole names.
struct Pieces {
  std::size_t authority;  // its start
  std::size_t host;       // after the user information
  std::size_t path;       // its start, the authority's end
  std::size_t pathEnd;
  bool userInfo() const { return host != authority; }
};

Pieces piecesOf(std::string_view e) {
  Pieces p{};
  p.authority = e.find(':') + 1;
  while (p.authority < e.size() && e[p.authority] == '/') ++p.authority;
  p.path = std::min(e.find_first_of("/?#", p.authority), e.size());
  const std::size_t at = e.substr(p.authority, p.path - p.authority).find('@');
  p.host = at == std::string_view::npos ? p.authority : p.authority + at + 1;
  p.pathEnd = std::min(e.find_first_of("?#", p.path), e.size());
  return p;
}

// The logged form of a text that parses, cut from the encoded text; built
// from the parse's parts where the cut text names another host, port or
// path than the whole.
LoggedUrl parsedForLog(const Parse& whole) {
  const std::string& e = whole.url.url;
  const Pieces at = piecesOf(e);
  const std::string_view path = std::string_view(e).substr(at.path, at.pathEnd - at.path);
  // An "@" after the authority may end a password written unencoded that
  // held a "/", "?" or "#": the path before it may be part of that password.
  const bool hidePath = e.find('@', at.path) != std::string::npos;
  const std::string endpoint = e.substr(0, at.authority) + e.substr(at.host, at.path - at.host);
  const std::optional<Parse> again = parse(endpoint + (hidePath ? "" : std::string(path)));
  const bool userInfo = at.userInfo();
  if (again && sameEndpoint(*again, whole) && (hidePath || again->url.path == whole.url.path))
    return {endpoint + std::string(hidePath ? hiddenPath : path), userInfo};
  std::string host = whole.url.host;
  if (!whole.zone.empty()) host.insert(host.size() - 1, "%25" + whole.zone);
  return {whole.url.scheme + "://" + host + (whole.port.empty() ? "" : ":" + whole.port) +
              (hidePath ? std::string(hiddenPath) : whole.url.path),
          userInfo};
}

}  // namespace

PreparedUrl prepareUrl(std::string_view url) {
  (void)libraryFor(url);
  auto parsed = parse(encodeUriText(url));
  if (!parsed) throw invalidUrl(url);
  return std::move(parsed->url);
}

bool isHttpUrl(std::string_view url) {
  try {
    (void)curl::library();
  } catch (const base::IOError&) {
    return true;
  }
  return parse(encodeUriText(url)).has_value();
}

std::optional<std::string> urlWithoutUserInfo(std::string_view url) {
  (void)libraryFor(url);
  auto parsed = parse(encodeUriText(url));
  if (!parsed) throw invalidUrl(url);
  // The text less its user information, where the parse takes that text
  // for the same URL without it; else libcurl's own form of the URL.
  const std::string& e = parsed->url.url;
  const Pieces at = piecesOf(e);
  if (!at.userInfo()) return std::nullopt;
  const std::string cut = e.substr(0, at.authority) + e.substr(at.host);
  const std::optional<Parse> again = parse(cut);
  if (again && sameEndpoint(*again, *parsed) && again->url.path == parsed->url.path &&
      again->url.query == parsed->url.query && !piecesOf(cut).userInfo())
    return cut;
  const curl::Library& lib = curl::library();
  CURLU* u = parsed->handle.get();
  bool userInfo = false;
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    if (urlPart(u, part).empty()) continue;
    userInfo = true;
    lib.curl_url_set(u, part, nullptr, 0);
  }
  if (!userInfo) return std::nullopt;
  return urlPart(u, CURLUPART_URL);
}

LoggedUrl loggedUrl(std::string_view url) {
  const std::optional<Parse> parsed = parseIfLoaded(url);
  return parsed ? parsedForLog(*parsed) : unparsedForLog(url);
}

std::string urlForLog(std::string_view url) { return loggedUrl(url).text; }

std::string urlForLogNamingHidden(std::string_view url) {
  const LoggedUrl logged = loggedUrl(url);
  return logged.userInfoLeftOut ? logged.text + " (its user name and password not shown)" : logged.text;
}

bool hasQueryOrFragment(std::string_view url) {
  const std::optional<Parse> parsed = parseIfLoaded(url);
  if (!parsed) return false;
  const std::string& e = parsed->url.url;
  return piecesOf(e).pathEnd < e.size();
}

std::optional<PreparedUrl> preparePlainUrl(std::string_view url) {
  PreparedUrl p;
  p.scheme = url.starts_with("https://") ? "https" : url.starts_with("http://") ? "http" : "";
  if (p.scheme.empty()) return std::nullopt;
  const std::string_view rest = url.substr(p.scheme.size() + 3);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  const std::string_view path = rest.substr(authority.size());
  const std::string_view host = authority.substr(0, authority.find(':'));
  const std::string_view port = authority.substr(std::min(host.size() + 1, authority.size()));
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Labels of letters, digits and inner hyphens; a last label that starts
  // with a digit could be read as an IPv4 address.
  if (!labelsAre(host, [&](char c) { return isLetter(c) || isDigit(c) || c == '-'; }) ||
      !isLetter(host[host.rfind('.') + 1]))
    return std::nullopt;
  if (authority.size() > host.size()) {
    if (port.empty() || port.size() > 5 || port.front() == '0' || !std::all_of(port.begin(), port.end(), isDigit) ||
        std::stol(std::string(port)) > 65535)
      return std::nullopt;
    p.port = std::stol(std::string(port));
  } else {
    p.port = p.scheme == "https" ? 443 : 80;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (!isLetter(c) && !isDigit(c) && std::string_view("-._~/").find(c) == std::string_view::npos) return std::nullopt;
    if (c == '/') {
      const std::string_view segment = path.substr(i + 1, path.find('/', i + 1) - i - 1);
      if (segment == "." || segment == "..") return std::nullopt;
    }
  }
  p.url = std::string(url);
  p.host = std::string(host);
  p.path = path.empty() ? "/" : std::string(path);
  return p;
}

namespace {

bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const long n = std::stol(std::string(port));
  return n >= 1 && n <= 65535;
}

// Four decimal parts of 0 to 255 without leading zeros, which libcurl
// reads as the address they write ("010" would be octal, "8080" alone the
// address 0.0.31.144).
bool isDottedIpv4(std::string_view host) {
  if (std::count(host.begin(), host.end(), '.') != 3 ||
      !labelsAre(host, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  for (std::size_t start = 0; start <= host.size();) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.size() > 3 || (part.size() > 1 && part.front() == '0') || std::stoi(std::string(part)) > 255)
      return false;
    start = dot + 1;
  }
  return true;
}

// Labels of letters, digits, hyphens and "_", a final dot allowed: a name
// whose last label starts with a letter, or a dotted IPv4 address.
bool isHostName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.size() > 253 || !labelsAre(host, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      }))
    return false;
  return std::isalpha(static_cast<unsigned char>(host[host.rfind('.') + 1])) || isDottedIpv4(host);
}

// "[address]" or "[address%zone]" ("%25zone" as a URL writes it), of the
// characters an IPv6 address and a zone name can hold; whether it is an
// IPv6 address is the parse's to say.
bool isBracketedAddress(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  const std::size_t percent = inner.find('%');
  const std::string_view address = inner.substr(0, percent);
  if (address.empty() || !std::all_of(address.begin(), address.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
      }))
    return false;
  if (percent == std::string_view::npos) return true;
  std::string_view zone = inner.substr(percent + 1);
  if (zone.starts_with("25") && zone.size() > 2) zone.remove_prefix(2);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

}  // namespace

bool isValidHostAndPort(std::string_view address) {
  const std::size_t close = address.starts_with('[') ? address.find(']') : 0;
  if (close == std::string_view::npos) return false;
  const std::size_t colon = address.find(':', close);
  const std::string_view host = address.substr(0, colon);
  if (colon != std::string_view::npos && !isPort(address.substr(colon + 1))) return false;
  if (!(host.starts_with('[') ? isBracketedAddress(host) : isHostName(host))) return false;
  // The transfer's parse must read it as the host and port, and refuses
  // what is no IPv6 address between the brackets.
  try {
    (void)curl::library();
  } catch (const base::IOError&) {
    return true;  // no transfer can be made either; the request says why
  }
  const std::optional<Parse> parsed = parse("http://" + std::string(address) + "/");
  return parsed && parsed->url.path == "/" && parsed->url.query.empty() &&
         (colon == std::string_view::npos || parsed->url.port == std::stol(std::string(address.substr(colon + 1))));
}

std::string percentEncode(std::string_view text) {
  return encodeExcept(text, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace zell::http
