#include "base/Redact.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>

namespace base {
namespace {

// Local names of XML elements whose content is secret: passwords and keys,
// and the elements that carry the subject of the device certificate (the
// request that creates it, and the device's report of it in either shape).
// Compared without regard to case.
constexpr std::array<std::string_view, 9> secretElements = {
    "Password", "UserPassword", "AuthKey",  "SolutionKey", "DAVAdminPassword", "StoreKey",
    "CertificateDetail", "IssuerDN", "SubjectDN"};

// Header names whose value is secret (compared without regard to case).
constexpr std::array<std::string_view, 2> secretHeaders = {"authorization", "proxy-authorization"};

// JSON member names whose value is secret, compared without regard to case:
// those of proxy.conf ("pass"), the registration reply ("dzb_key"), the text
// forms of the records that hold them and the store's settings.
constexpr std::array<std::string_view, 11> secretJsonMembers = {
    "password", "pass",    "proxy_pass", "proxyServerPass", "storePassword", "store_key",
    "storekey", "key",     "dzb_key",    "dzbKey",          "authKey"};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <std::size_t N>
bool containsNoCase(const std::array<std::string_view, N>& names, std::string_view n) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view x) { return iequals(x, n); });
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
}

// <prefix:Name ...>content</prefix:Name>  ->  <prefix:Name ...>***</prefix:Name>,
// with the markup written as open and close ("<" and ">", or "&lt;" and
// "&gt;" for XML escaped inside a text).  One pass: every search starts where
// the last one ended, or reuses its result.
std::string maskXmlElements(std::string_view text, std::string_view open, std::string_view close) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  std::size_t nextClose = 0;  // the first close at or after some earlier position
  bool closeSearched = false;
  while (i < text.size()) {
    const std::size_t lt = text.find(open, i);
    if (lt == std::string_view::npos) break;
    std::size_t j = lt + open.size();
    while (j < text.size() && isNameChar(text[j])) ++j;
    const std::string_view qname = text.substr(lt + open.size(), j - lt - open.size());
    const std::size_t colon = qname.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    if (qname.empty() || !containsNoCase(secretElements, local)) {
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    if (!closeSearched || (nextClose != std::string_view::npos && nextClose < j)) {
      nextClose = text.find(close, j);
      closeSearched = true;
    }
    const std::size_t gt = nextClose;
    if (gt == std::string_view::npos || text[gt - 1] == '/') {
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    const std::string closing = std::string(open) + "/" + std::string(qname);
    const std::size_t end = text.find(closing, gt + close.size());
    out.append(text.substr(i, gt + close.size() - i));
    if (end == std::string_view::npos) {  // cut off: mask the rest
      out.append(redactedText);
      return out;
    }
    if (end > gt + close.size()) out.append(redactedText);
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

// The position just after "Authorization:" (any letter case, also the end
// of "Proxy-Authorization:") in a line, or npos.
std::size_t findAuthorization(std::string_view line) {
  constexpr std::string_view name = "authorization:";
  for (std::size_t i = 0; i + name.size() <= line.size(); ++i)
    if (iequals(line.substr(i, name.size()), name)) return i + name.size();
  return std::string_view::npos;
}

// Header lines "Name: value" -> "Name: ***".
std::string maskHeaderLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t eol = text.find('\n', i);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(i, eol - i);
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    const std::size_t colon = line.find(':', start);
    bool masked = false;
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(start, colon - start);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (std::any_of(secretHeaders.begin(), secretHeaders.end(),
                      [&](std::string_view h) { return iequals(h, name); })) {
        out.append(line.substr(0, colon + 1));
        out.append(" ");
        out.append(redactedText);
        if (!line.empty() && line.back() == '\r') out.push_back('\r');
        masked = true;
      }
    }
    if (!masked) {
      // A header quoted inside a longer line (an error text): masked to the line's end.
      const std::size_t at = findAuthorization(line);
      if (at != std::string_view::npos) {
        out.append(line.substr(0, at));
        out.append(" ");
        out.append(redactedText);
        if (!line.empty() && line.back() == '\r') out.push_back('\r');
        masked = true;
      }
    }
    if (!masked) out.append(line);
    if (eol == text.size()) break;
    out.push_back('\n');
    i = eol + 1;
  }
  return out;
}

// The end of the JSON value that starts at text[k]: after the closing quote
// of a string (escapes honoured), after the bracket that closes an object or
// array (strings inside honoured), or at the delimiter after a number or
// literal.  text.size() when the text ends first.
std::size_t jsonValueEnd(std::string_view text, std::size_t k) {
  if (text[k] == '"') {
    std::size_t v = k + 1;
    while (v < text.size() && text[v] != '"') v += text[v] == '\\' ? 2 : 1;
    return std::min(v + 1, text.size());
  }
  if (text[k] == '{' || text[k] == '[') {
    int depth = 0;
    for (std::size_t v = k; v < text.size(); ++v) {
      const char c = text[v];
      if (c == '"') {
        ++v;
        while (v < text.size() && text[v] != '"') v += text[v] == '\\' ? 2 : 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return v + 1;
      }
    }
    return text.size();
  }
  std::size_t v = k;
  while (v < text.size() && std::string_view(",}]\r\n").find(text[v]) == std::string_view::npos) ++v;
  while (v > k && (text[v - 1] == ' ' || text[v - 1] == '\t')) --v;
  return v;
}

// "name" : value -> "name" : "***" for the secret member names, whatever the
// value (a string keeps its quotes).
std::string maskJsonMembers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t q = text.find('"', i);
    if (q == std::string_view::npos) break;
    const std::size_t q2 = text.find('"', q + 1);
    if (q2 == std::string_view::npos) break;
    const std::string_view name = text.substr(q + 1, q2 - q - 1);
    std::size_t k = q2 + 1;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    if (k >= text.size() || text[k] != ':' || !containsNoCase(secretJsonMembers, name)) {
      out.append(text.substr(i, q2 - i));
      i = q2;
      continue;
    }
    ++k;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    if (k >= text.size()) break;
    const std::size_t end = jsonValueEnd(text, k);
    if (end == k) {  // no value
      out.append(text.substr(i, k - i));
      i = k;
      continue;
    }
    out.append(text.substr(i, k - i));
    if (text[k] == '"') {
      out.push_back('"');
      out.append(redactedText);
      if (end > k + 1 && text[end - 1] == '"' && end - 1 > k) out.push_back('"');
    } else {
      out.append(redactedText);
    }
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

// A URL's user information, as the transfer's parse reads the URL it is
// part of.  The transfer percent-encodes blanks, quotes, "<", ">", "\\",
// tabs and line ends, so none of them ends the user information; the
// authority runs from "://" to the first "/", "?" or "#", and its user
// information to its "@".  Where no "@" stands there and the authority's
// first word is no host with an optional port, or other words follow it
// and the word that the authority's end starts holds an "@" (a "/", "?" or
// "#" inside a password ended it early), the URL does not parse: as for
// the URL's logged form, nothing up to the last "@" before the next URL
// is kept, and where that "@" stands after the first "?" or "#", nothing
// after the scheme's "://" up to the end of the word it ends
// ("scheme://…").  A path, query or fragment that holds an "@" (a password
// written unencoded, where the parse took what stood before it for the
// host) is left out as "/…", the path with it.  A scheme is letters,
// digits, "+", "-" and "." after the text's start or a character that
// cannot stand in user information: "admin:pw://x@host" holds none.  A
// URL without a scheme, "user:password@host", loses all up to the "@" that
// ends it (see maskBareUserInfo).

constexpr std::string_view hiddenText = "\xE2\x80\xA6";  // "…"

bool isBlankOrQuote(char c) { return std::string_view("\"'<>\\ \t\r\n").find(c) != std::string_view::npos; }

bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Characters that stand unencoded in a user name or password as typed.
bool isUserInfoChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80 ||
         std::string_view("-._~!$&*+%:@").find(c) != std::string_view::npos;
}

// Whether the "://" at sep follows a scheme.
bool isSchemeSeparator(std::string_view text, std::size_t sep) {
  std::size_t b = sep;
  while (b > 0 && isSchemeChar(text[b - 1])) --b;
  return b < sep && std::isalpha(static_cast<unsigned char>(text[b])) && (b == 0 || !isUserInfoChar(text[b - 1]));
}

// The next "://" at or after from that follows a scheme, or npos.
std::size_t findScheme(std::string_view text, std::size_t from) {
  for (std::size_t sep = text.find("://", from); sep != std::string_view::npos; sep = text.find("://", sep + 1))
    if (isSchemeSeparator(text, sep)) return sep;
  return std::string_view::npos;
}

// The host a parse takes: a name of the characters a host name may hold,
// or an address in brackets.
bool isHost(std::string_view host) {
  if (host.starts_with('[')) {
    return host.size() > 2 && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
             return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%' ||
                    std::isalnum(static_cast<unsigned char>(c));
           });
  }
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80 || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

bool isHostAndPort(std::string_view authority) {
  const std::size_t close = authority.starts_with('[') ? authority.find(']') : 0;
  if (close == std::string_view::npos) return false;
  const std::size_t colon = authority.find(':', close);
  const std::string_view port = colon == std::string_view::npos ? "" : authority.substr(colon + 1);
  return isHost(authority.substr(0, colon)) && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t wordEndFrom(std::string_view text, std::size_t i, std::size_t limit) {
  while (i < limit && !isBlankOrQuote(text[i])) ++i;
  return i;
}

struct Authority {
  std::size_t end;       // of the authority: the first "/", "?" or "#"
  std::size_t hostFrom;  // after the user information's "@", or where it would be cut
  bool hidden = false;   // no parse, its last "@" after its first "?" or "#": all is left out
  std::size_t hiddenTo = 0;
};

// The authority of the URL whose "://" ends at start; next is where the
// next URL's scheme stands (or the text's end).  hostFrom lies beyond end
// where the URL does not parse.
Authority authorityOf(std::string_view text, std::size_t start, std::size_t next) {
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::string_view authority = text.substr(start, end - start);
  const std::size_t at = authority.find('@');
  const std::size_t host = at == std::string_view::npos ? 0 : at + 1;
  std::size_t word = host;
  while (word < authority.size() && !isBlankOrQuote(authority[word])) ++word;
  // No "@" in the authority, a blank or quote after its first word and an
  // "@" in the word its end starts: the first word began user information
  // that a "/", "?" or "#" ended early, and is no host.
  const bool userInfoCutShort =
      at == std::string_view::npos && word < authority.size() &&
      text.substr(end, wordEndFrom(text, end, next) - end).find('@') != std::string_view::npos;
  if (!userInfoCutShort && isHostAndPort(authority.substr(host, word - host))) return {end, start + host};
  // No URL: nothing up to the last "@" of the URL.
  const std::size_t last = text.substr(start, next - start).rfind('@');
  if (last == std::string_view::npos) return {end, start};
  const std::size_t cut = text.substr(start, next - start).find_first_of("?#");
  if (cut != std::string_view::npos && last > cut)
    return {end, start + last + 1, true, wordEndFrom(text, start + last + 1, next)};
  return {end, start + last + 1};
}

// scheme://user:password@host/path -> scheme://host/path; a path that
// holds an "@" as "/…", a query or fragment that holds one as "/…" with
// the path before it.
std::string maskSchemeUserInfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  std::size_t sep = findScheme(text, 0);
  while (sep != std::string_view::npos) {
    std::size_t start = sep + 3;
    while (start < text.size() && text[start] == '/') ++start;
    const std::size_t next = std::min(findScheme(text, start), text.size());
    const Authority a = authorityOf(text, start, next);
    out.append(text.substr(i, start - i));
    i = a.hostFrom;
    if (a.hidden) {
      out.append(hiddenText);
      i = a.hiddenTo;
    } else if (a.hostFrom <= a.end) {
      out.append(text.substr(a.hostFrom, a.end - a.hostFrom));
      std::size_t pathEnd = a.end;
      while (pathEnd < next && !isBlankOrQuote(text[pathEnd]) && text[pathEnd] != '?' && text[pathEnd] != '#')
        ++pathEnd;
      const std::size_t restEnd = wordEndFrom(text, pathEnd, next);
      const bool pathHidden = text.substr(a.end, pathEnd - a.end).find('@') != std::string_view::npos;
      const bool restHidden = text.substr(pathEnd, restEnd - pathEnd).find('@') != std::string_view::npos;
      if (pathHidden || restHidden) {
        out.push_back('/');
        out.append(hiddenText);
      } else {
        out.append(text.substr(a.end, pathEnd - a.end));
      }
      i = restHidden ? restEnd : pathEnd;
    }
    sep = next == text.size() ? std::string_view::npos : next;
  }
  out.append(text.substr(i));
  return out;
}

bool startsWord(std::string_view text, std::size_t i) {
  return i == 0 || isBlankOrQuote(text[i - 1]) || std::string_view("(=,;[").find(text[i - 1]) != std::string_view::npos;
}

// The first position at or after from where pred holds, or the text's
// end; a search that starts where the last one ended, or reuses its result.
template <typename Pred>
class NextMatch {
 public:
  NextMatch(std::string_view text, Pred pred) : text_(text), pred_(pred) {}
  std::size_t from(std::size_t from) {
    if (searched_ && found_ >= from) return found_;
    found_ = std::max(from, searchedTo_);
    while (found_ < text_.size() && !pred_(found_)) ++found_;
    searchedTo_ = found_;
    searched_ = true;
    return found_;
  }

 private:
  std::string_view text_;
  Pred pred_;
  std::size_t found_ = 0, searchedTo_ = 0;
  bool searched_ = false;
};

// "user:password@host" without a scheme -> "host".  The user name, of the
// characters that stand in one unencoded and not of digits and dots alone
// (a time, an address before its port), starts a word (the text's start,
// or after a blank, a quote, "<", ">", "(", "=", ",", ";" or "[").  The
// password may hold quotes and any other character up to the first "@"
// before a host, but no blank, line end, "<" or ">": prose ("Note:see
// bob@example.com", "Name: value") and markup cannot be told from a
// password that holds them.  Where the user name followed a quote it ends
// at that quote (the quoted text's end), and it is no password where a
// URL's scheme stands in it.  Nothing up to the last "@" of the word that
// "@" is in is kept.
std::string maskBareUserInfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto at = NextMatch(text, [&](std::size_t k) {
    return text[k] == '@' && k + 1 < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[k + 1])) || text[k + 1] == '[' ||
            static_cast<unsigned char>(text[k + 1]) >= 0x80);
  });
  auto passwordEnd = NextMatch(text, [&](std::size_t k) {
    return std::string_view(" \t\r\n<>").find(text[k]) != std::string_view::npos;
  });
  auto doubleQuote = NextMatch(text, [&](std::size_t k) { return text[k] == '"'; });
  auto singleQuote = NextMatch(text, [&](std::size_t k) { return text[k] == '\''; });
  auto scheme = NextMatch(text, [&](std::size_t k) { return text.substr(k, 3) == "://" && isSchemeSeparator(text, k); });
  std::size_t i = 0;
  std::size_t colon = text.find(':');
  while (colon != std::string_view::npos) {
    std::size_t user = colon;
    while (user > i && isUserInfoChar(text[user - 1]) && text[user - 1] != ':') --user;
    const std::size_t end = at.from(colon);
    bool masked = false;
    const bool userIsNumber = std::all_of(text.begin() + user, text.begin() + colon, [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
    if (user < colon && !userIsNumber && startsWord(text, user) && end < text.size() &&
        passwordEnd.from(colon) > end && scheme.from(user) > end) {
      const char opener = user > 0 ? text[user - 1] : '\0';
      const bool closed = (opener == '"' && doubleQuote.from(colon) < end) ||
                          (opener == '\'' && singleQuote.from(colon) < end);
      if (!closed) {
        const std::size_t wordEnd = wordEndFrom(text, end, text.size());
        out.append(text.substr(i, user - i));
        i = end + text.substr(end, wordEnd - end).rfind('@') + 1;
        masked = true;
      }
    }
    colon = text.find(':', masked ? i : colon + 1);
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string redactSecrets(std::string_view text) {
  // Markup first, then the same markup escaped inside a logged text.
  const std::string xml = maskXmlElements(maskXmlElements(text, "<", ">"), "&lt;", "&gt;");
  return maskBareUserInfo(maskSchemeUserInfo(maskJsonMembers(maskHeaderLines(xml))));
}

}  // namespace base
