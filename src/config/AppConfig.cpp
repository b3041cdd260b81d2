/*
 * Keeps the administrator's address between runs as a small JSON file. Loading passes
 * decodeAppConfig to loadUserJsonFile, which turns a fault into a log line and no value, so the
 * caller gets an empty record; saving replaces the whole file.
 */
#include "src/config/AppConfig.hpp"

#include "base/Json.hpp"
#include "base/Show.hpp"
#include "platform/Folders.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"

namespace gzell {

std::string showsPrec(int prec, const AppConfig& config) {
  return base::RecordShow("AppConfig").field("savedAdminEmail", config.savedAdminEmail).str(prec);
}

std::expected<AppConfig, std::string> decodeAppConfig(std::string_view bytes) {
  const auto parsed = readUserJsonObject(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  const auto email = parsed->find("admin_email");
  // A missing or null member is no fault: {} gives an empty record and nothing is logged.
  if (email == parsed->end() || email->is_null()) return AppConfig{};
  if (!email->is_string()) return std::unexpected(memberFault("admin_email", "must be a text"));
  return AppConfig{email->get<std::string>()};
}

std::string encodeAppConfig(const std::string& address) {
  // Starts from an empty object, so other members of an existing file are not carried over.
  base::Json doc = base::Json::object();
  doc["admin_email"] = address;
  return base::writeJson(doc);
}

AppConfig loadAppConfig() {
  const auto path = configFilePath(appConfFileName);
  return loadUserJsonFile(path, base::Logger("appconfig"), decodeAppConfig).value_or(AppConfig{});
}

void saveAppConfig(const std::string& address) {
  // Mode 0600 lets only the file's owner read or write it.
  platform::replaceFile(configFilePath(appConfFileName), encodeAppConfig(address), 0600);
}

}  // namespace gzell
