/*
 * Carries the command line, the development values and the remembered address into the application
 * state and the start contents of the entry fields. applyCommandLine assigns skipReboot outright
 * while applyDevValues touches it only when a value is present, so the development value wins only
 * if applyDevValues runs second.
 */
#include "src/StartupState.hpp"

#include <filesystem>

#include "src/MainWindowHandlers.hpp"

namespace gzell {

void applyCommandLine(dzb::InstallerAppState& s, const Command& c) {
  s.skipReboot = c.cmdNoBoot;
  // cmdExitOnError alone sets both flags: exiting on an error implies exiting when done.
  s.exitWhenDone = c.cmdExit || c.cmdExitOnError;
  s.exitOnError = c.cmdExitOnError;
  s.callbackUrl = c.cmdCallback;
}

void applyDevValues(dzb::InstallerAppState& s, const Command& c, const StartupDevValues& dev) {
  if (dev.skipReboot) s.skipReboot = *dev.skipReboot;
  if (dev.skipScreensaver) s.skipScreensaver = *dev.skipScreensaver;
  if (dev.cleanInstall) s.cleanInstall = *dev.cleanInstall;
  // The command line wins: with cmdSaveColony, a singleColony of true still leaves
  // exterminateColony false.
  if (c.cmdSaveColony) {
    s.exterminateColony = false;
  } else if (dev.singleColony) {
    s.exterminateColony = *dev.singleColony;
  }
  s.mfpDebugMode = c.cmdDebugMfp || dev.debugMode.value_or(false);
}

EntryFills startEntries(const Command& c, const std::optional<std::string>& savedAdminEmail,
                        const std::optional<std::string>& devAdminPassword,
                        const std::optional<std::string>& devMfpAddress) {
  EntryFills fills;
  fills.adminEmail = c.cmdEmail ? *c.cmdEmail : savedAdminEmail.value_or("");
  fills.mfpPassword = c.cmdPass ? c.cmdPass : devAdminPassword;
  fills.mfpAddress = c.cmdMfp ? c.cmdMfp : devMfpAddress;
  return fills;
}

void takeColonyFile(const std::string& given, const std::string& target) {
  // A missing file or a folder leaves the target as it is.
  if (!std::filesystem::is_regular_file(given)) return;
  replaceWithBackup(given, target);
}

}  // namespace gzell
