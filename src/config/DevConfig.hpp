#pragma once
// dev.conf: the developer configuration file in the per-user configuration
// folder, read once at start.  One JSON object whose nine keys are each
// optional; null counts as absent; a value of the wrong type makes the whole
// file unusable.  The installer never writes it.  Logger: "devconfig".

#include <optional>
#include <string>
#include <string_view>

#include "base/Json.hpp"
#include "base/Secret.hpp"

namespace gzell {

struct DevConfig {
  std::optional<bool> devRebootSkip;             // "skip_reboot"
  std::optional<base::Secret> devAdminPassword;  // "admin_password"
  std::optional<std::string> devMFPAddress;      // "mfp_address"
  std::optional<bool> devDebugLog;               // "debug_log"
  std::optional<bool> devDebugMode;              // "debug_mode"
  std::optional<std::string> devMainServer;      // "main_server"
  std::optional<bool> devSingleColony;           // "single_colony"
  std::optional<bool> devSkipSaver;              // "skip_screensaver"
  std::optional<bool> devCleanInstall;           // "clean_install"
  friend bool operator==(const DevConfig&, const DevConfig&) = default;
};
// The password shows as Just ***.
std::string showsPrec(int prec, const DevConfig& config);

// Every field absent.
inline const DevConfig emptyDevConfig{};

// The record of a parsed value: nothing unless it is an object whose nine
// keys, where present and not null, hold a value of their type.
std::optional<DevConfig> readDevConfig(const base::Json& value);
// The record of the file's bytes: nothing for bytes that are not exactly one
// JSON object (whitespace around it allowed, no byte-order mark).
std::optional<DevConfig> decodeDevConfig(std::string_view bytes);

// Reads dev.conf; any problem with the file gives emptyDevConfig.  Logs the
// optional record and the result at DEBUG.  Throws base::IOError only when
// the configuration folder cannot be found or made.
DevConfig loadDevConfig();

}  // namespace gzell
