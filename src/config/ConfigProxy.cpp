/*
 * Moves the proxy settings between their JSON file, the ProxyConfig records and the application
 * state. Loading goes from decodeProxyConfig down through configFrom, serverFrom and authFrom,
 * which throw Unusable at the first bad member, and then applies the result to the state if one is
 * given. Saving protects the password with the key file, and loading undoes that, so the records
 * hold it in usable form. takeProxyBackup and restoreProxyState work on the state alone: the
 * backup has to be taken before the settings are changed.
 */
#include "src/config/ConfigProxy.hpp"

#include <cmath>
#include <limits>

#include "base/Base64.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "platform/DataProtection.hpp"
#include "platform/Folders.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"

namespace gzell {
namespace {

// A file that does not give settings, and why.
struct Unusable {
  // A whole clause built by memberFault, which decodeProxyConfig hands on unchanged as its error.
  std::string fault;
};

// Leaves the nested readers in one jump. Only decodeProxyConfig catches Unusable, so whatever
// calls this has to run beneath it.
[[noreturn]] void refuse(std::string_view member, std::string_view reason) {
  throw Unusable{memberFault(member, reason)};
}

std::filesystem::path keyFile() { return configFilePath(protectionKeyFileName); }

// Falls back to the stored text when it is not Base64 or cannot be unprotected, so a password
// typed into the file by hand as plain text is still used.
std::string unprotectPassword(const std::string& stored) {
  // An empty text is how proxyGenericToJson stores the absence of a password, so there is nothing
  // to decode.
  if (stored.empty()) return stored;
  const auto bytes = base::base64Decode(stored);
  if (!bytes) return stored;
  try {
    return platform::unprotectData(keyFile(), *bytes).value_or(stored);
  } catch (const std::exception&) {  // no configuration folder: not protected here
    return stored;
  }
}

// A member of "proxy.auth" that may be missing or null (then fallback), else
// of one type (said as kind where it is not).
template <typename T, typename Check>
T optionalMember(const base::Json& object, const char* key, T fallback, Check isKind, std::string_view kind) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  // On a wrong type, get would throw the JSON library's own exception, which decodeProxyConfig
  // does not catch; this test turns the case into an Unusable that names the member.
  if (!isKind(*it)) refuse(std::string("proxy.auth.") + key, kind);
  return it->template get<T>();
}

// Numbers beyond the 32-bit range are clamped rather than refused, and fractions are rounded down:
// 3000000000 becomes 2147483647, 8080.9 becomes 8080.
std::int32_t portOf(const base::Json& value) {
  if (!value.is_number()) refuse("proxy.port", "must be a number");
  // is_number_integer is true for unsigned values too, so this branch must come first:
  // 18446744073709551615 read as a signed number would turn into -1 and pass the clamp.
  if (value.is_number_unsigned()) {  // above every signed 64-bit value too
    const auto n = value.get<std::uint64_t>();
    return static_cast<std::int32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max()));
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  }
  // Clamped while still a double, because converting a double outside the target's range to an
  // integer is undefined. Rounding is downward, so -0.5 gives -1.
  const double floored = std::floor(value.get<double>());
  return static_cast<std::int32_t>(std::clamp<double>(floored, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

ProxyAuth authFrom(const base::Json& object) {
  const auto isBool = [](const base::Json& v) { return v.is_boolean(); };
  const auto isString = [](const base::Json& v) { return v.is_string(); };
  ProxyAuth auth;
  auth.proxyServerEnableAuth = optionalMember<bool>(object, "enabled", false, isBool, "must be true or false");
  auth.proxyServerUser = optionalMember<std::string>(object, "user", "", isString, "must be a text");
  // Unprotected as part of decoding, so everything that works with ProxyAuth sees the password
  // itself and not its stored form.
  auth.proxyServerPass =
      base::Secret(unprotectPassword(optionalMember<std::string>(object, "pass", "", isString, "must be a text")));
  return auth;
}

// Once a proxy object is present its host and port are required, and null is refused for both as a
// wrong type; a null auth, in contrast, counts as absent.
ProxyGeneric serverFrom(const base::Json& object) {
  ProxyGeneric server;
  const auto host = object.find("host");
  if (host == object.end()) refuse("proxy.host", "is missing");
  if (!host->is_string()) refuse("proxy.host", "must be a text");
  server.proxyServerHost = host->get<std::string>();
  const auto port = object.find("port");
  if (port == object.end()) refuse("proxy.port", "is missing");
  server.proxyServerPort = portOf(*port);
  const auto auth = object.find("auth");
  if (auth == object.end() || auth->is_null()) {
    server.proxyServerAuth = defaultProxyAuth();
  } else {
    if (!auth->is_object()) refuse("proxy.auth", "must be an object");
    server.proxyServerAuth = authFrom(*auth);
  }
  return server;
}

ProxyConfig configFrom(const base::Json& doc) {
  ProxyConfig config;
  const auto enabled = doc.find(enabledKey);
  if (enabled == doc.end()) refuse(enabledKey, "is missing");
  if (!enabled->is_boolean()) refuse(enabledKey, "must be true or false");
  config.proxyEnable = enabled->get<bool>();
  const auto proxy = doc.find(proxyKey);
  // A missing or null proxy is accepted even when the enabled flag is true; proxyServer then stays
  // as constructed.
  if (proxy != doc.end() && !proxy->is_null()) {
    if (!proxy->is_object()) refuse(proxyKey, "must be an object");
    config.proxyServer = serverFrom(*proxy);
  }
  return config;
}

// The password comes in separately, and the one inside server is not read, so that each caller
// decides whether the protected or the held form is written.
base::Json serverJson(const ProxyGeneric& server, const std::string& pass) {
  base::Json auth = base::Json::object();
  auth["enabled"] = server.proxyServerAuth.proxyServerEnableAuth;
  auth["user"] = server.proxyServerAuth.proxyServerUser;
  auth["pass"] = pass;
  base::Json o = base::Json::object();
  o["host"] = server.proxyServerHost;
  o["port"] = server.proxyServerPort;
  o["auth"] = std::move(auth);
  return o;
}

}  // namespace

std::string showsPrec(int prec, const ProxyAuth& auth) {
  return base::RecordShow("ProxyAuth")
      .field("proxyServerEnableAuth", auth.proxyServerEnableAuth)
      .field("proxyServerUser", auth.proxyServerUser)
      .field("proxyServerPass", auth.proxyServerPass)
      .str(prec);
}
std::string showsPrec(int prec, const ProxyGeneric& server) {
  return base::RecordShow("ProxyGeneric")
      .field("proxyServerHost", server.proxyServerHost)
      .field("proxyServerPort", server.proxyServerPort)
      .field("proxyServerAuth", server.proxyServerAuth)
      .str(prec);
}
std::string showsPrec(int prec, const ProxyConfig& config) {
  return base::RecordShow("ProxyConfig")
      .field("proxyEnable", config.proxyEnable)
      .field("proxyServer", config.proxyServer)
      .str(prec);
}

// These three value-initialise their records, so a default is changed in the type's member
// initialisers and not here.
ProxyAuth defaultProxyAuth() { return {}; }
ProxyGeneric defaultProxyGeneric() { return {}; }
ProxyConfig defaultProxyConfig() { return {}; }

std::expected<ProxyConfig, std::string> decodeProxyConfig(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; here it makes the file unusable.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("it begins with a byte-order mark"));
  const auto doc = readUserJsonObject(bytes);
  if (!doc) return std::unexpected(doc.error());
  // configFrom reports faults by throwing; here they become the error value that loadUserJsonFile
  // expects from a decoder.
  try {
    return configFrom(*doc);
  } catch (const Unusable& e) {
    return std::unexpected(e.fault);
  }
}

ProxyConfig loadProxyConfig(dzb::AppStateCell* state) {
  // Read at the start, by the proxy dialog and by every install: a refused
  // file is said once, until it changes.
  static RefusalMemory refusal;
  // Set before the try block, so this value remains when looking up the configuration folder
  // throws.
  ProxyConfig config = defaultProxyConfig();
  try {
    config = loadUserJsonFile(configFilePath(proxyConfFileName), base::Logger(proxyLogger), decodeProxyConfig,
                              &refusal)
                 .value_or(defaultProxyConfig());
  } catch (const std::exception&) {
    // no configuration folder: as if there were no file
  }
  // A null state asks for reading only. Otherwise the state is set even after a missing or refused
  // file, so settings from an earlier read do not linger.
  if (state != nullptr) {
    const ProxyGeneric server = config.proxyServer.value_or(defaultProxyGeneric());
    applyProxySettings(*state, config.proxyEnable, server.proxyServerHost, server.proxyServerPort,
                       server.proxyServerAuth.proxyServerEnableAuth, server.proxyServerAuth.proxyServerUser,
                       server.proxyServerAuth.proxyServerPass);
  }
  return config;
}

base::Json proxyGenericToJson(const ProxyGeneric& server) {
  const std::string& pass = server.proxyServerAuth.proxyServerPass.value();
  // Base64 is needed because the protected bytes need not be valid JSON text; unprotectPassword
  // undoes the two steps in reverse order. An empty password skips both.
  return serverJson(server, pass.empty() ? "" : base::base64Encode(platform::protectData(keyFile(), pass)));
}

// Writes the password as the record holds it, whereas saveProxyConfig goes through
// proxyGenericToJson for the protected form.
base::Json proxyConfigToJson(const ProxyConfig& config) {
  base::Json o = base::Json::object();
  o[enabledKey] = config.proxyEnable;
  o[proxyKey] = config.proxyServer
                    ? serverJson(*config.proxyServer, config.proxyServer->proxyServerAuth.proxyServerPass.value())
                    : base::Json(nullptr);
  return o;
}

void saveProxyConfig(bool enabled, const ProxyGeneric& server) {
  base::Json o = base::Json::object();
  o[enabledKey] = enabled;
  // An empty host stands for no server: null is written, and a port or login given along with it
  // is not kept, though the enabled flag is.
  o[proxyKey] = server.proxyServerHost.empty() ? base::Json(nullptr) : proxyGenericToJson(server);
  // The whole document is built before the file is touched, so a failure to protect the password
  // leaves the old file in place.
  platform::replaceFile(configFilePath(proxyConfFileName), base::writeJson(o), 0600);
}

void applyProxySettings(dzb::AppStateCell& state, bool enabled, const std::string& host, int port, bool authEnabled,
                        const std::string& user, const base::Secret& password) {
  // Stays empty when the proxy is disabled, and assigning it below then clears a proxy set
  // earlier; the other arguments are ignored in that case.
  std::optional<zell::Proxy> proxy;
  if (enabled) proxy = zell::Proxy{host, port, authEnabled, user, password};
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) { s.proxySettings = proxy; });
}

ProxyConfBackup takeProxyBackup(const dzb::AppStateCell& state) {
  // One snapshot supplies all the fields, so they belong to the same moment even if the state
  // changes meanwhile.
  const dzb::InstallerAppState s = dzb::readAppState(state);
  // The values are matched by position, so their order must follow that of ProxyConfBackup.
  return {s.regionSites, s.localServer, s.proxySettings, s.masterServer, s.storeReachable};
}

bool restoreProxyState(dzb::AppStateCell& state, const ProxyConfBackup& backup, const base::Cell<bool>& restoreFlag) {
  // The flag is only read, not reset: while it stays true, a further call restores again.
  if (!restoreFlag.read()) return false;
  base::Logger(proxyLogger).warning("Restoring Proxy Config");
  // The counterpart of takeProxyBackup: a field added to the backup has to be put back here as
  // well, or a restore would leave its changed value standing.
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) {
    s.regionSites = backup.backupSites;
    s.localServer = backup.backupLocalServer;
    s.proxySettings = backup.backupProxy;
    s.masterServer = backup.backupMasterServer;
    s.storeReachable = backup.backupReachable;
  });
  return true;
}

}  // namespace gzell
