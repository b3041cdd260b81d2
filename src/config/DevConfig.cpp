/*
 * Turns the bytes of dev.conf into a record of optional values in three stages: the loader finds
 * and reads the file, the decoder rejects a byte-order mark and parses the JSON object, and the
 * record reader checks the members by type. A failure in the last two stages travels up as a text
 * in std::expected, and the record built so far is dropped. The loader is where a failure ends:
 * its caller gets the empty record and can't tell it from a file that sets nothing.
 */
#include "src/config/DevConfig.hpp"

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"

namespace gzell {
namespace {

// One key's value: absent (missing or null), present, or the reason it is
// unusable.
template <typename T>
std::optional<std::string_view> readField(const base::Json& object, const char* key, std::optional<T>& out) {
  const auto it = object.find(key);
  // An empty return means no fault, not no value: out is left untouched here, so the caller's
  // field stays absent. A present value of false or an empty text does fill the field.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return "must be true or false";
    out = it->get<bool>();
  } else if constexpr (std::is_same_v<T, base::Secret>) {
    if (!it->is_string()) return "must be a text";
    out = base::Secret(it->get<std::string>());
  } else {
    if (!it->is_string()) return "must be a text";
    out = it->get<std::string>();
  }
  return std::nullopt;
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

std::expected<DevConfig, std::string> readDevConfig(const base::Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("it is not a JSON object"));
  DevConfig c;
  const auto field = [&](const char* key, auto& out) -> std::optional<std::string> {
    if (const auto reason = readField(value, key, out)) return memberFault(key, *reason);
    return std::nullopt;
  };
  // The braces call field for all nine keys, left to right, before the loop starts, and the loop
  // then reports the first fault in this order, not in the file's order. With
  // {"debug_log":1,"mfp_address":2} the message is about mfp_address. A new key has to be added
  // here as well as to the record.
  for (const auto& fault :
       {field("skip_reboot", c.devRebootSkip), field("admin_password", c.devAdminPassword),
        field("mfp_address", c.devMFPAddress), field("debug_log", c.devDebugLog), field("debug_mode", c.devDebugMode),
        field("main_server", c.devMainServer), field("single_colony", c.devSingleColony),
        field("skip_screensaver", c.devSkipSaver), field("clean_install", c.devCleanInstall)})
    if (fault) return std::unexpected(*fault);
  return c;
}

std::expected<DevConfig, std::string> decodeDevConfig(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("it begins with a byte-order mark"));
  const auto doc = readUserJsonObject(bytes);
  if (!doc) return std::unexpected(doc.error());
  return readDevConfig(*doc);
}

DevConfig loadDevConfig() {
  const base::Logger log("devconfig");
  const auto path = configFilePath(devConfFileName);
  const auto read = loadUserJsonFile(path, log, decodeDevConfig);
  log.debug(base::show(read));
  // A file holding {} and an unusable file give the same result here, which is why the optional is
  // logged before it is collapsed.
  const DevConfig result = read.value_or(emptyDevConfig);
  log.debug(base::show(result));
  return result;
}

}  // namespace gzell
