/*
 * Turns an optional Proxy record into the HTTP client's proxy setting or into a Basic credentials
 * header.
 */
#include "libzell/Network/Deskra/Proxy.hpp"

#include "base/Base64.hpp"

namespace zell {

std::optional<http::ProxySetting> toClientProxy(const std::optional<Proxy>& proxy) {
  if (!proxy) return std::nullopt;
  http::ProxySetting setting;
  setting.host = proxy->proxyHost;
  setting.port = proxy->proxyPort;
  // Without proxyAuth the user name and password stay unset, even when the record holds some.
  if (proxy->proxyAuth) {
    setting.user = proxy->proxyUser;
    setting.password = proxy->proxyPass.value();
  }
  return setting;
}

http::Headers addProxyAuthorization(const std::optional<Proxy>& proxy) {
  if (!proxy || !proxy->proxyAuth) return {};
  const base::Secret credentials(proxy->proxyUser + ":" + proxy->proxyPass.value());
  return {{"Proxy-Authorization", "Basic " + base::base64Encode(credentials.value())}};
}

}  // namespace zell
