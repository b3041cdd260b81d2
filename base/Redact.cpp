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
constexpr std::array<std::string_view, 9> secretElements = {
    "Password", "UserPassword", "AuthKey",  "SolutionKey", "DAVAdminPassword", "StoreKey",
    "CertificateDetail", "IssuerDN", "SubjectDN"};

// Header names whose value is secret (compared without regard to case).
constexpr std::array<std::string_view, 2> secretHeaders = {"authorization", "proxy-authorization"};

// JSON member names whose string value is secret.
constexpr std::array<std::string_view, 7> secretJsonMembers = {
    "password", "pass", "proxy_pass", "store_key", "storekey", "key", "dzb_key"};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
}

// <prefix:Name ...>content</prefix:Name>  ->  <prefix:Name ...>***</prefix:Name>
std::string maskXmlElements(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    std::size_t j = lt + 1;
    while (j < text.size() && isNameChar(text[j])) ++j;
    const std::string_view qname = text.substr(lt + 1, j - lt - 1);
    const std::size_t colon = qname.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    const std::size_t gt = text.find('>', j);
    if (qname.empty() || gt == std::string_view::npos || text[gt - 1] == '/' ||
        !contains(secretElements, local)) {
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    const std::string closing = "</" + std::string(qname);
    const std::size_t end = text.find(closing, gt + 1);
    out.append(text.substr(i, gt + 1 - i));
    if (end == std::string_view::npos) {  // cut off: mask the rest
      out.append(redactedText);
      return out;
    }
    if (end > gt + 1) out.append(redactedText);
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

// "name" : "value" -> "name" : "***" for the secret member names.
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
    if (k >= text.size() || text[k] != ':' || !contains(secretJsonMembers, name)) {
      out.append(text.substr(i, q2 - i));
      i = q2;
      continue;
    }
    ++k;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    if (k >= text.size() || text[k] != '"') {
      out.append(text.substr(i, k - i));
      i = k;
      continue;
    }
    std::size_t v = k + 1;  // end of the string value, honouring escapes
    while (v < text.size() && text[v] != '"') v += text[v] == '\\' ? 2 : 1;
    out.append(text.substr(i, k + 1 - i));
    out.append(redactedText);
    if (v >= text.size()) return out;
    i = v;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string redactSecrets(std::string_view text) {
  return maskJsonMembers(maskHeaderLines(maskXmlElements(text)));
}

}  // namespace base
