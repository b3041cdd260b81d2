#pragma once
// The start-up rules that fill the installer state and the main window's
// entries from the command line, dev.conf and app.conf.

#include <optional>
#include <string>

#include "libdzb/Deskra/AppState.hpp"
#include "src/config/DevConfig.hpp"
#include "src/program/CommandLine.hpp"

namespace gzell {

// The password a language restart carried in the environment becomes the
// command's password when the command line gives none; the variable is
// removed from the environment either way, so that no program started later
// inherits it.
void takeCarriedPassword(Command& command);

// skipReboot, exitWhenDone, exitOnError, callbackUrl and lineCommand from the
// command line (--install goes first, as the start-up worker has it).
void applyCommandLine(dzb::InstallerAppState& state, const Command& command);
// The developer file's switches, then the colony flag and the device debug
// mode (the developer file outranks --noboot; --savecolony outranks
// single_colony; either source turns the debug mode on).
void applyDevConfig(dzb::InstallerAppState& state, const Command& command, const DevConfig& dev);

// Whether the debug-logging menu item starts on, and with it the log at
// DEBUG: dev.conf's debug_log, turned on by --debug-logging whatever it says
// (the user-interface file has the item off).
bool debugLoggingAtStart(const Command& command, const DevConfig& dev);

// What start-up puts into the three entries; absent: leave the entry as the
// user-interface file has it.
struct EntryFills {
  std::string adminEmail;  // always set ("" empties the entry)
  std::optional<std::string> mfpPassword;
  std::optional<std::string> mfpAddress;
  friend bool operator==(const EntryFills&, const EntryFills&) = default;
};
EntryFills startEntries(const Command& command, const std::optional<std::string>& savedAdminEmail,
                        const DevConfig& dev);

// --colony: copies the given file over the per-user colony file target,
// keeping the old one as target + ".old"; nothing when the file does not
// exist or is the target itself.
void takeColonyFile(const std::string& given, const std::string& target);

}  // namespace gzell
