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

// readUserConfigFile for the per-user JSON files (dev.conf, proxy.conf,
// app.conf): the same bytes, and a file that is not valid JSON, which their
// readers take as none, is logged at WARNING on log, naming the file and the
// fault.
std::optional<std::string> readUserJsonFile(const std::filesystem::path& path, const base::Logger& log);

}  // namespace gzell
