#pragma once
// dev.conf: the developer configuration file in the per-user configuration
// folder, read once at start.  One JSON object whose nine keys are each
// optional; null counts as absent; a value of the wrong type makes the whole
// file unusable, and is logged.  The installer never writes it.  Logger: "devconfig".

#include <expected>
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

// The record of a parsed value, or why it gives none: it is not an object,
// or one of the nine keys, present and not null, holds a value of another
// type ("its member \"debug_log\" must be true or false").
std::expected<DevConfig, std::string> readDevConfig(const base::Json& value);
// The record of the file's bytes, or why they give none: they are not
// exactly one JSON object (whitespace around it allowed, no byte-order mark),
// or readDevConfig refuses it.
std::expected<DevConfig, std::string> decodeDevConfig(std::string_view bytes);

// Reads dev.conf; any problem with the file gives emptyDevConfig.  Logs the
// optional record and the result at DEBUG.  Throws base::IOError only when
// the configuration folder cannot be found or made.
DevConfig loadDevConfig();

}  // namespace gzell
