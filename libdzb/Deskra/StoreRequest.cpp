/*
 * Turns a StoreRequest into one HTTP exchange. sendStoreRequest first builds the client's request,
 * which also yields the parsed host, then picks the TLS settings for that host and performs the
 * request. The settings are copied from the shared settings cell at each use, so a replaced
 * password or host list counts from the next read on.
 */
#include "libdzb/Deskra/StoreRequest.hpp"

#include <algorithm>
#include <vector>

#include "base/Base64.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/Proxy.hpp"

namespace dzb {
namespace {

// One byte per character: UTF-8 text is decoded and each code point keeps its
// low eight bits.  Version texts are ASCII, so this is the text itself.
std::string lowBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length. A byte that cannot lead a sequence
    // counts as one character of its own.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is taken byte by byte, which keeps the inner loop
    // within the text.
    if (i + len > text.size()) len = 1;
    // The mask keeps the lead byte's payload bits. For C3 A9, len is 2 and the mask 0x1F, so cp
    // starts at 3, and (3 << 6) | 0x29 gives the single byte E9.
    std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += static_cast<char>(cp & 0xFF);
    i += len;
  }
  return out;
}

}  // namespace

std::string installerUserName(std::string_view version) { return "dZBInstaller-v" + lowBytes(version); }

zell::http::Header userAgentHeader(std::string_view version) {
  return {"User-Agent", "deskra-bazaro-installer/" + lowBytes(version)};
}

zell::http::Header jsonContentType() { return {"Content-Type", "application/json"}; }

zell::http::Header storeAuthorization(std::string_view version) {
  const std::string credentials = installerUserName(version) + ":" + storeSettings().storePassword;
  return {"Authorization", "Basic " + base::base64Encode(credentials)};
}

namespace {

// The four numbers of a dotted-quad IPv4 address (decimal, 0..255), or none.
std::optional<std::vector<std::string_view>> ipv4Octets(std::string_view host) {
  std::vector<std::string_view> octets;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view octet = host.substr(start, dot - start);
    // The length check must come before std::stoi: three digits give 999 at most, so the
    // conversion cannot overflow. An empty piece, as in "10..0.1" or after a trailing dot, means
    // the host is no address.
    if (octet.empty() || octet.size() > 3 || !std::all_of(octet.begin(), octet.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return std::nullopt;
    if (std::stoi(std::string(octet)) > 255) return std::nullopt;
    octets.push_back(octet);
    if (dot == host.size()) break;
    start = dot + 1;
  }
  if (octets.size() != 4) return std::nullopt;
  return octets;
}

// An entry of whole leading octets ("192.168", "10") names an address range.
bool inRange(const std::vector<std::string_view>& address, std::string_view entry) {
  std::size_t k = 0;
  std::size_t start = 0;
  while (start <= entry.size()) {
    const std::size_t dot = std::min(entry.find('.', start), entry.size());
    if (k >= address.size() || entry.substr(start, dot - start) != address[k]) return false;
    ++k;
    start = dot + 1;
  }
  return true;
}

bool isNumericEntry(std::string_view entry) {
  return !entry.empty() && std::all_of(entry.begin(), entry.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

bool isDevelopmentHost(std::string_view host) {
  const auto octets = ipv4Octets(host);
  for (const auto& entry : storeSettings().developmentHostPrefixes) {
    if (entry.empty() || host == entry) return true;
    // An entry of digits and dots is tried only as a range, and a host that is an address is never
    // matched as a subdomain. In the domain case the size test keeps the index of the preceding
    // character valid, and the dot required there keeps "mystaging.bazaro.example" from passing
    // for "staging.bazaro.example".
    if (isNumericEntry(entry)) {
      if (octets && inRange(*octets, entry)) return true;
    } else if (!octets && host.size() > entry.size() && host.ends_with(entry) &&
               host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

StoreManager newStoreManager(std::string_view host) {
  const StoreSettings s = storeSettings();
  StoreManager m;
  // Both conditions are needed, so with the default settings every host, development or not, has
  // its certificate checked.
  m.tls.validationOff = s.exemptDevelopmentHosts && isDevelopmentHost(host);
  m.client.verifyTls = !m.tls.validationOff;
  m.client.caFile = s.caFile;
  m.client.caCertificates = s.caCertificates;
  m.client.maxReplyBytes = s.maxReplyBytes;
  m.client.redirectsStayOnHttps = true;  // the store's credentials never travel in clear
  m.responseTimeout = s.responseTimeout;
  return m;
}

std::optional<zell::http::ProxySetting> storeProxy(const InstallerAppState& state) {
  return zell::toClientProxy(state.proxySettings);
}

zell::http::Request buildStoreRequest(const StoreRequest& request, std::string* host) {
  const zell::http::PreparedUrl url = zell::http::prepareUrl(request.url);
  if (host != nullptr) *host = url.host;
  zell::http::Request r;
  r.method = request.method;
  // User information in a store URL is never sent (libcurl would send it as
  // Basic authentication): a store request authenticates with the store's
  // own Authorization header, or not at all.
  r.url = zell::http::urlWithoutUserInfo(url.url).value_or(url.url);
  if (request.authenticate) r.headers.push_back(storeAuthorization(request.version));
  r.headers.push_back(userAgentHeader(request.version));
  r.headers.insert(r.headers.end(), request.ownHeaders.begin(), request.ownHeaders.end());
  r.body = request.body;
  r.proxy = request.proxy;
  r.acceptGzip = request.acceptGzip;
  // Without a time-out of its own the request keeps the client's default here; the sender fills in
  // the manager's value afterwards.
  if (request.responseTimeout) r.responseTimeout = *request.responseTimeout;
  return r;
}

zell::http::Response sendStoreRequest(const StoreRequest& request) {
  std::string host;
  // The build comes first because the manager's TLS settings depend on the host it parses.
  zell::http::Request r = buildStoreRequest(request, &host);
  const StoreManager manager = newStoreManager(host);
  if (!request.responseTimeout) r.responseTimeout = manager.responseTimeout;
  return zell::http::perform(manager.client, r);
}

}  // namespace dzb
