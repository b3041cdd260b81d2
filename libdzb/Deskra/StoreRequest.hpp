#pragma once
// The pieces every request to the Bazaro cloud service, and every status
// post, is built from: the store's Basic authentication, the installer's
// User-Agent, the JSON Content-Type, and a connection manager per request
// whose TLS checks depend on the host.  sendStoreRequest puts them together
// in the one order all store calls share.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "libdzb/Deskra/AppState.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace dzb {

// "dZBInstaller-v" followed by the version text, one byte per character
// (its low eight bits).
std::string installerUserName(std::string_view version);

// ("User-Agent", "deskra-bazaro-installer/" + version).
zell::http::Header userAgentHeader(std::string_view version);

// ("Content-Type", "application/json").
zell::http::Header jsonContentType();

// ("Authorization", "Basic " + Base64(installerUserName(version) ":" storePassword)).
zell::http::Header storeAuthorization(std::string_view version);

// Whether the host (the parsed URL's host) is one the developmentHostPrefixes
// setting names: an entry of whole leading octets ("192.168") names the IPv4
// addresses in that range, given as a dotted quad; any other entry is a
// domain that the host equals or lies under ("staging.bazaro.example" takes
// "a.staging.bazaro.example").  Case matters; an empty entry takes every
// host.  Texts are never compared as prefixes: "192.168.1.5.attacker.example"
// is no development host.
bool isDevelopmentHost(std::string_view host);

// TLS settings of one connection manager.
struct StoreTlsSettings {
  bool validationOff = false;        // only for a development host, and only when exempted
  bool sessionResumptionOff = false; // TLS sessions are resumed
  bool serverNameIndication = true;
  friend bool operator==(const StoreTlsSettings&, const StoreTlsSettings&) = default;
};

// The connection manager of one store request: its TLS settings and what they
// mean for the HTTP client, and the reply time-out of requests that set none.
struct StoreManager {
  StoreTlsSettings tls;
  zell::http::ClientSettings client;
  std::chrono::milliseconds responseTimeout{};
};

// A new manager for requests to host (the host part of the parsed URL).
// Certificates are checked against the system's store and the caFile
// setting; a development host goes unchecked only when the settings'
// exemptDevelopmentHosts is on.  Replies are limited to the maxReplyBytes
// setting; a request on https follows redirects within https only.
StoreManager newStoreManager(std::string_view host);

// The proxy of the state record as the HTTP client's setting (none without
// one); its credentials go to the proxy only.
std::optional<zell::http::ProxySetting> storeProxy(const InstallerAppState& state);

// One store request before it is sent.
struct StoreRequest {
  std::string method = "GET";
  std::string url;                 // base, path and query joined as texts; encoded when sent
  std::string version;             // the installer's version text (User-Agent, user name)
  bool authenticate = true;        // send the store's Basic authentication
  zell::http::Headers ownHeaders;  // the call's own headers, after the User-Agent
  std::string body;
  // The proxy of the state record; its credentials go to the proxy only.
  std::optional<zell::http::ProxySetting> proxy;
  // Ask for a gzip-compressed reply (store calls do, status posts do not).
  bool acceptGzip = true;
  std::optional<std::chrono::milliseconds> responseTimeout;  // none: the manager's
};

// The HTTP client's request for it: URL encoded and parsed (HttpClientError
// "Invalid URL" when it does not parse), headers in order (Authorization,
// User-Agent, the call's own), proxy, time-out.  Also gives the parsed host.
zell::http::Request buildStoreRequest(const StoreRequest& request, std::string* host = nullptr);

// Builds, sends on a new manager and reads the whole reply.  No status is
// an error; transport failures raise HttpClientError unchanged.
zell::http::Response sendStoreRequest(const StoreRequest& request);

}  // namespace dzb
