#pragma once
// What every configuration file the installer reads shares: the site file,
// dev.conf, proxy.conf, app.conf and the key and certificate files a site
// file names.  A user may edit each of them, so each is bounded in size, and
// its JSON in nesting, before anything is built from it; no reader's
// exception leaves here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Cell.hpp"
#include "base/Json.hpp"
#include "base/Log.hpp"

namespace gzell {

// The largest configuration file read: real ones hold a few kilobytes.
inline constexpr std::uint64_t configFileByteLimit = std::uint64_t{4} << 20;
inline const std::string configFileLimitText = "4 MiB";
// The deepest nesting of objects and lists in a configuration file's JSON
// (the deepest real one has three levels).
inline constexpr int configJsonDepthLimit = 64;

// The JSON value of a configuration file's bytes.  The error names the place
// or the kind of fault and never quotes the bytes (a file may hold a
// password): "not valid JSON (line 3, column 7)", "not valid JSON (a number
// out of range)", "not valid JSON (nested deeper than 64 levels)".
std::expected<base::Json, std::string> readConfigJson(std::string_view bytes);

// Why a configuration file gave no bytes.
enum class ConfigReadFailure { Missing, Unreadable, TooLarge };

// The bytes of the regular file at path, at most configFileByteLimit of them;
// anything else (a folder, a named pipe, which is not waited on, a device)
// is Unreadable.
std::expected<std::string, ConfigReadFailure> readConfigFile(const std::filesystem::path& path);

// The bytes of one of the per-user files (dev.conf, proxy.conf, app.conf,
// colony.dzbc), which the program does without when they are unusable:
// nothing when the file is missing, unreadable or too large; only the last
// is logged, at WARNING on log.
std::optional<std::string> readUserConfigFile(const std::filesystem::path& path, const base::Logger& log);

// The JSON object of a per-user JSON file's bytes, or the fault that makes
// the file unusable: "it is not valid JSON (line 3, column 7)", "it is not a
// JSON object".
std::expected<base::Json, std::string> readUserJsonObject(std::string_view bytes);

// The fault of a per-user JSON file whose member (a dotted path from the top)
// holds no usable value: memberFault("proxy.port", "must be a number") is
// "its member \"proxy.port\" must be a number".
std::string memberFault(std::string_view member, std::string_view reason);

// Logs at WARNING on log that the per-user file at path is refused for the
// fault and that its defaults stand.
void logRefusedUserFile(const std::filesystem::path& path, const base::Logger& log, std::string_view fault);

// The last refusal said of a per-user file that is read more than once in a
// run, so that a file is said to be refused once, and again only after it
// changed (other bytes, or a read between that gave settings or found no
// file).  Any thread.
class RefusalMemory {
 public:
  // Whether the refusal of the file at path with these bytes is to be said
  // (it is then the last one said).
  bool toSay(const std::filesystem::path& path, std::string_view bytes);
  // A read that gave settings or no bytes: the next refusal is said.
  void forget();

 private:
  base::Cell<std::optional<std::size_t>> said_;  // the hash of the path and bytes last said
};

// The settings of one of the per-user JSON files (dev.conf, proxy.conf,
// app.conf) as read decodes them from its bytes, or nothing: the file is
// missing, unreadable or too large (readUserConfigFile), or read gives a
// fault, which is logged naming the file (with memory, only where memory
// says it is to be said).
template <typename T>
std::optional<T> loadUserJsonFile(const std::filesystem::path& path, const base::Logger& log,
                                  std::expected<T, std::string> (*read)(std::string_view),
                                  RefusalMemory* memory = nullptr) {
  const auto bytes = readUserConfigFile(path, log);
  if (!bytes) {
    if (memory != nullptr) memory->forget();
    return std::nullopt;
  }
  auto value = read(*bytes);
  if (!value) {
    if (memory == nullptr || memory->toSay(path, *bytes)) logRefusedUserFile(path, log, value.error());
    return std::nullopt;
  }
  if (memory != nullptr) memory->forget();
  return std::move(*value);
}

}  // namespace gzell
