#include "libdzb/Deskra/StoreRequest.hpp"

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
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) len = 1;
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

bool isDevelopmentHost(std::string_view host) {
  for (const auto& prefix : storeSettings().developmentHostPrefixes)
    if (host.substr(0, prefix.size()) == prefix && host.size() >= prefix.size()) return true;
  return false;
}

StoreManager newStoreManager(std::string_view host) {
  const StoreSettings s = storeSettings();
  StoreManager m;
  m.tls.validationOff = s.exemptDevelopmentHosts && isDevelopmentHost(host);
  m.client.verifyTls = !m.tls.validationOff;
  m.client.caFile = s.caFile;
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
  r.url = url.url;
  if (request.authenticate) r.headers.push_back(storeAuthorization(request.version));
  r.headers.push_back(userAgentHeader(request.version));
  r.headers.insert(r.headers.end(), request.ownHeaders.begin(), request.ownHeaders.end());
  r.body = request.body;
  r.proxy = request.proxy;
  r.acceptGzip = request.acceptGzip;
  if (request.responseTimeout) r.responseTimeout = *request.responseTimeout;
  return r;
}

zell::http::Response sendStoreRequest(const StoreRequest& request) {
  std::string host;
  zell::http::Request r = buildStoreRequest(request, &host);
  const StoreManager manager = newStoreManager(host);
  if (!request.responseTimeout) r.responseTimeout = manager.responseTimeout;
  return zell::http::perform(manager.client, r);
}

}  // namespace dzb
