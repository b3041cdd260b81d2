#include "src/config/DevConfig.hpp"

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"

namespace gzell {
namespace {

// One key's value: absent (missing or null), present, or unusable.
template <typename T>
bool readField(const base::Json& object, const char* key, std::optional<T>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
  } else if constexpr (std::is_same_v<T, base::Secret>) {
    if (!it->is_string()) return false;
    out = base::Secret(it->get<std::string>());
  } else {
    if (!it->is_string()) return false;
    out = it->get<std::string>();
  }
  return true;
}

}  // namespace

std::string showsPrec(int prec, const DevConfig& c) {
  return base::RecordShow("DevConfig")
      .field("devRebootSkip", c.devRebootSkip)
      .field("devAdminPassword", c.devAdminPassword)
      .field("devMFPAddress", c.devMFPAddress)
      .field("devDebugLog", c.devDebugLog)
      .field("devDebugMode", c.devDebugMode)
      .field("devMainServer", c.devMainServer)
      .field("devSingleColony", c.devSingleColony)
      .field("devSkipSaver", c.devSkipSaver)
      .field("devCleanInstall", c.devCleanInstall)
      .str(prec);
}

std::optional<DevConfig> readDevConfig(const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  DevConfig c;
  const bool ok =
      readField(value, "skip_reboot", c.devRebootSkip) && readField(value, "admin_password", c.devAdminPassword) &&
      readField(value, "mfp_address", c.devMFPAddress) && readField(value, "debug_log", c.devDebugLog) &&
      readField(value, "debug_mode", c.devDebugMode) && readField(value, "main_server", c.devMainServer) &&
      readField(value, "single_colony", c.devSingleColony) && readField(value, "skip_screensaver", c.devSkipSaver) &&
      readField(value, "clean_install", c.devCleanInstall);
  if (!ok) return std::nullopt;
  return c;
}

std::optional<DevConfig> decodeDevConfig(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  const auto doc = readConfigJson(bytes);
  if (!doc) return std::nullopt;
  return readDevConfig(*doc);
}

DevConfig loadDevConfig() {
  const base::Logger log("devconfig");
  const auto path = configFilePath(devConfFileName);
  const auto read = decodeDevConfig(readUserJsonFile(path, log).value_or(""));
  log.debug(base::show(read));
  const DevConfig result = read.value_or(emptyDevConfig);
  log.debug(base::show(result));
  return result;
}

}  // namespace gzell
