#pragma once
// The HTTP proxy through which the installer reaches the internet (the store
// service and the self-update; requests to the MFP never use one), and what a
// request needs of it.
//
// The record has no text form: the password never reaches a log.  Its
// credentials go to the proxy only, through the HTTP client's proxy
// credentials (toClientProxy); a request header would travel inside an HTTPS
// tunnel to the origin.

#include <optional>
#include <string>

#include "base/Secret.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace zell {

struct Proxy {
  std::string proxyHost;
  int proxyPort = 0;       // handed on unchecked
  bool proxyAuth = false;  // the proxy wants Basic authentication
  std::string proxyUser;
  base::Secret proxyPass;

  friend bool operator==(const Proxy&, const Proxy&) = default;
};

// The HTTP client's proxy setting: host and port unchanged, and, when
// proxyAuth is set, the user name and password as the proxy's Basic
// credentials.  Nothing for no proxy (a direct connection).
std::optional<http::ProxySetting> toClientProxy(const std::optional<Proxy>& proxy);

// The "Proxy-Authorization: Basic ..." header for a proxy with proxyAuth set
// (Base64 of the UTF-8 text user ":" password), else no header.  The senders
// of this library do not use it: toClientProxy hands the same credentials to
// the client, and the client sends a caller's Proxy-Authorization header to
// the proxy only (never to the origin), dropping it on a direct connection.
http::Headers addProxyAuthorization(const std::optional<Proxy>& proxy);

}  // namespace zell
