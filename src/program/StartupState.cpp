/*
 * Merges the start's sources into the command, the installer state and the entry texts.
 * takeCarriedPassword has to run before startEntries, which reads cmdPass, and applyCommandLine
 * before applyDevConfig, whose skipReboot overwrites the earlier one. A dev.conf switch that is
 * absent leaves its field as it was, except for mfpDebugMode, which is set either way.
 */
#include "src/program/StartupState.hpp"

#include <filesystem>

#include "src/config/Language.hpp"
#include "src/tasks/CommandRunner.hpp"
#include "src/window/MainWindowHandlers.hpp"

namespace gzell {

void takeCarriedPassword(Command& command) {
  // Taken ahead of the test: checking cmdPass first would leave the variable in place whenever a
  // password is given.
  const auto carried = takeRestartPassword();
  if (!command.cmdPass && carried) command.cmdPass = carried->value();
}

void applyCommandLine(dzb::InstallerAppState& s, const Command& c) {
  s.skipReboot = c.cmdNoBoot;
  // cmdExitOnError alone sets both this flag and exitOnError.
  s.exitWhenDone = c.cmdExit || c.cmdExitOnError;
  s.exitOnError = c.cmdExitOnError;
  s.callbackUrl = c.cmdCallback;
  if (c.cmdInstall || c.cmdRemove)
    s.lineCommand = processName(c.cmdInstall ? CommandKind::INSTALL : CommandKind::REMOVE);
}

void applyDevConfig(dzb::InstallerAppState& s, const Command& c, const DevConfig& dev) {
  // With --noboot and a devRebootSkip of false, skipReboot goes from true back to false.
  if (dev.devRebootSkip) s.skipReboot = *dev.devRebootSkip;
  if (dev.devSkipSaver) s.skipScreensaver = *dev.devSkipSaver;
  if (dev.devCleanInstall) s.cleanInstall = *dev.devCleanInstall;
  if (c.cmdSaveColony) {
    s.exterminateColony = false;
  } else if (dev.devSingleColony) {
    s.exterminateColony = *dev.devSingleColony;
  }
  s.mfpDebugMode = c.cmdDebugMfp || dev.devDebugMode.value_or(false);
}

bool debugLoggingAtStart(const Command& command, const DevConfig& dev) {
  return command.cmdDebugLogging || dev.devDebugLog.value_or(false);
}

EntryFills startEntries(const Command& c, const std::optional<std::string>& savedAdminEmail, const DevConfig& dev) {
  EntryFills fills;
  // A cmdEmail that is given but empty still wins over the saved address.
  fills.adminEmail = c.cmdEmail ? *c.cmdEmail : savedAdminEmail.value_or("");
  if (c.cmdPass) {
    fills.mfpPassword = c.cmdPass;
  } else if (dev.devAdminPassword) {
    fills.mfpPassword = dev.devAdminPassword->value();
  }
  fills.mfpAddress = c.cmdMfp ? c.cmdMfp : dev.devMFPAddress;
  return fills;
}

void takeColonyFile(const std::string& given, const std::string& target) {
  // A directory counts as missing too, and target is then left untouched.
  if (!std::filesystem::is_regular_file(given)) return;
  replaceWithBackup(given, target);
}

}  // namespace gzell
