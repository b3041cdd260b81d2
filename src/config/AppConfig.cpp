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

AppConfig decodeAppConfig(std::string_view bytes) {
  const auto parsed = readConfigJson(bytes);
  if (!parsed || !parsed->is_object()) return {};
  const base::Json& doc = *parsed;
  const auto email = doc.find("admin_email");
  if (email == doc.end()) return {};
  if (email->is_null()) return AppConfig{std::nullopt};
  if (email->is_string()) return AppConfig{email->get<std::string>()};
  return {};
}

std::string encodeAppConfig(const std::string& address) {
  base::Json doc = base::Json::object();
  doc["admin_email"] = address;
  return base::writeJson(doc);
}

AppConfig loadAppConfig() {
  const auto path = configFilePath(appConfFileName);
  return decodeAppConfig(readUserJsonFile(path, base::Logger("appconfig")).value_or(""));
}

void saveAppConfig(const std::string& address) {
  platform::replaceFile(configFilePath(appConfFileName), encodeAppConfig(address), 0600);
}

}  // namespace gzell
