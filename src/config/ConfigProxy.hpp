#pragma once
// The user's proxy settings: the file proxy.conf (written by the proxy
// settings dialog, read at start, by the dialog and by the uploads), its two
// JSON encodings (the file form, password protected for the user, and the
// device form placed on the MFP as "/lib/.proxy"), and the proxy in the
// shared state with the dialog's backup of the state fields it changes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/Cell.hpp"
#include "base/Json.hpp"
#include "base/Secret.hpp"
#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

struct ProxyAuth {
  bool proxyServerEnableAuth = false;
  std::string proxyServerUser;
  base::Secret proxyServerPass;  // the password itself; shown as ***
  friend bool operator==(const ProxyAuth&, const ProxyAuth&) = default;
};
struct ProxyGeneric {
  std::string proxyServerHost;
  std::int32_t proxyServerPort = 8080;
  ProxyAuth proxyServerAuth;
  friend bool operator==(const ProxyGeneric&, const ProxyGeneric&) = default;
};
struct ProxyConfig {
  bool proxyEnable = false;
  std::optional<ProxyGeneric> proxyServer;
  friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};
std::string showsPrec(int prec, const ProxyAuth& auth);
std::string showsPrec(int prec, const ProxyGeneric& server);
std::string showsPrec(int prec, const ProxyConfig& config);

ProxyAuth defaultProxyAuth();        // off, no user, no password
ProxyGeneric defaultProxyGeneric();  // no host, port 8080, defaultProxyAuth
ProxyConfig defaultProxyConfig();    // off, no server

inline const std::string enabledKey = "enabled";
inline const std::string proxyKey = "proxy";

// The file's content as settings, or the fault that makes it unusable ("its
// member \"proxy.port\" must be a number").  A "pass" in the protected form is
// turned back into the password; any other "pass" is the password itself.
std::expected<ProxyConfig, std::string> decodeProxyConfig(std::string_view bytes);

// Reads proxy.conf (never fails: defaultProxyConfig when it is missing or
// unusable, which is logged once until the file changes).  With the state
// cell, also puts the settings into the state.
ProxyConfig loadProxyConfig(dzb::AppStateCell* state = nullptr);

// The server object of the file form, the password protected for the user
// (an empty password stays empty).  Throws base::IOError when the data
// protection fails.
base::Json proxyGenericToJson(const ProxyGeneric& server);
// The device form: {"enabled":..,"proxy":null | {"host","port","auth":{..}}},
// the password itself.
base::Json proxyConfigToJson(const ProxyConfig& config);

// Writes proxy.conf as the proxy settings dialog saves it: "enabled", and
// "proxy" null when the server host is empty, else the server in the file
// form.  Replaces the whole file.  Throws base::IOError.
void saveProxyConfig(bool enabled, const ProxyGeneric& server);

// Puts proxy settings into the shared state: no proxy when enabled is false,
// else a proxy made from the values exactly as given.  Nothing else changes.
void applyProxySettings(dzb::AppStateCell& state, bool enabled, const std::string& host, int port, bool authEnabled,
                        const std::string& user, const base::Secret& password);

// The five state fields that saving and testing proxy settings can change.
struct ProxyConfBackup {
  std::vector<std::string> backupSites;
  std::optional<std::string> backupLocalServer;
  std::optional<zell::Proxy> backupProxy;
  std::string backupMasterServer;
  bool backupReachable = false;
};
ProxyConfBackup takeProxyBackup(const dzb::AppStateCell& state);

// When the restore flag holds true: logs "Restoring Proxy Config" (WARNING,
// logger "proxy") and puts the five fields back in one update.  Returns
// whether it restored; the flag is left as it is.
bool restoreProxyState(dzb::AppStateCell& state, const ProxyConfBackup& backup, const base::Cell<bool>& restoreFlag);

// The logger of the proxy settings.
inline const std::string proxyLogger = "proxy";

}  // namespace gzell
