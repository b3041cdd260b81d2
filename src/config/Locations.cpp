/*
 * Works out the paths of the installer's files under two roots and sets up logging into one of
 * them. The configuration folder lies below the user's cache folder, and configFilePath creates it
 * before handing out a path in it. The data folder is looked up but not created: a named
 * environment variable comes first, then a place relative to the running program, then the
 * compiled-in path. Since dataFolder returns its answer unchecked, checkDataFolder is the step
 * that tells whether the folder is usable.
 */
#include "src/config/Locations.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include "base/Errors.hpp"
#include "platform/Folders.hpp"
#include "platform/Process.hpp"

// The installation's data folder, and the same relative to the folder of the
// installed program (absolute when the installation's folders were given so).
#ifndef BAZARO_DATADIR
#define BAZARO_DATADIR "/usr/local/share/deskra-bazaro"
#endif
#ifndef BAZARO_DATADIR_FROM_BINDIR
#define BAZARO_DATADIR_FROM_BINDIR "../share/deskra-bazaro"
#endif

namespace gzell {
namespace {

std::filesystem::path configFolder() { return platform::userDataFolder("cache") / "deskra-bazaro"; }

std::filesystem::path packagesPath() {
  return std::filesystem::path("Tavrin Osselt") / "Common" / "QTD" / "Parlesk" / "Packages";
}

}  // namespace

std::filesystem::path languageFileSubPath() { return packagesPath() / "bazaro-installer.xml"; }
std::filesystem::path catalogueSubPath() { return packagesPath() / "bazaro-installer"; }

std::filesystem::path configFilePath(const std::string& fileName) {
  // The folder is made even when the caller just wants to look, so a path from here can be opened
  // for writing at once.
  const auto folder = configFolder();
  platform::createFolders(folder);
  return folder / fileName;
}

std::filesystem::path devConfPath() { return configFilePath(devConfFileName); }
std::filesystem::path colonyFilePath() { return configFilePath(colonyFileName); }
std::filesystem::path appConfPath() { return configFilePath(appConfFileName); }
std::filesystem::path proxyConfPath() { return configFilePath(proxyConfFileName); }
std::filesystem::path logFilePath() { return configFilePath(logFileName); }

std::filesystem::path storeBundlePath() { return configFilePath("Bazaro.app"); }

bool storeBundleExists() {
  std::error_code ec;
  // The error code covers the check of the file itself. Asking for the path still creates the
  // configuration folder, and a failure there throws.
  return std::filesystem::is_regular_file(storeBundlePath(), ec);
}

// Unlike the paths from configFilePath, this one and the next don't create the folder.
std::filesystem::path sharedFolder() { return configFolder(); }
std::filesystem::path languageFilePath() { return configFolder() / languageFileSubPath(); }
std::filesystem::path catalogueFolder() { return dataFolder() / "po"; }

std::filesystem::path dataFolderOfProgram(const std::filesystem::path& programFile) {
  // For /opt/x/bin/prog this gives /opt/x/bin/../share/deskra-bazaro, normalised to
  // /opt/x/share/deskra-bazaro. An absolute second part replaces the first altogether. The
  // normalising works on the text alone and follows no symbolic links.
  return (programFile.parent_path() / BAZARO_DATADIR_FROM_BINDIR).lexically_normal();
}

std::filesystem::path dataFolder() {
  if (auto named = platform::environmentVariable(dataFolderVariable)) return *named;
  try {
    return dataFolderOfProgram(platform::ownProgramPath());
  } catch (const base::IOError&) {
    return BAZARO_DATADIR;
  }
}

void checkDataFolder() {
  const auto folder = dataFolder();
  std::error_code ec;
  // A folder that can't be examined counts as not existing below, but the message then carries the
  // system's reason, such as denied permission. The tests run from the folder inwards, and the
  // first that fails gives the reason. A missing po/ isn't tested.
  const auto status = std::filesystem::status(folder, ec);
  std::string why;
  if (!std::filesystem::exists(status))
    why = ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "there is no such folder";
  else if (!std::filesystem::is_directory(status))
    why = "it is no folder";
  else if (!std::filesystem::is_regular_file(folder / "ui" / "gzell.ui", ec))
    why = "it holds no ui/gzell.ui";
  else if (!std::filesystem::is_directory(folder / "icons", ec))
    why = "it holds no icons/";
  if (why.empty()) return;
  // Looked up again just for the message, so the reader learns whether the bad folder came from
  // the variable or from the installation.
  const bool named = platform::environmentVariable(dataFolderVariable).has_value();
  throw base::IOError("the data folder " + folder.string() + (named ? " (named by " + dataFolderVariable + ")" : "") +
                      " cannot be used (" + why + "); set " + dataFolderVariable +
                      " to the folder that holds ui/, icons/ and po/");
}

std::filesystem::path dataFilePath(const std::string& fileName) { return dataFolder() / fileName; }
std::filesystem::path installerExePath() { return dataFilePath(installerExeName); }

void setupLogging(base::Priority level, bool toStderr) {
  const auto log = logFilePath();
  // The file is opened while the list is built, ahead of the replacement below, so a failure to
  // open leaves the old handlers working.
  std::vector<std::shared_ptr<base::LogHandler>> handlers{std::make_shared<base::FileLogHandler>(
      log.string(), platform::openOutputFile(log, platform::WriteMode::Append), level)};
  // At the end, standard error gets what it takes at once: one nobody reads
  // must not hold the end.
  const auto atOnce = [](std::string_view line) { platform::writeAtOnce(2, line); };
  if (!isWindows && toStderr) handlers.push_back(std::make_shared<base::StderrLogHandler>(level, atOnce));
  base::logging::replaceHandlers(std::move(handlers));
  base::logging::setLoggerLevel("TarBundleUploader", level);
  base::logging::setRootLevel(level);
}

void closeLogging() { base::logging::removeAllHandlers(); }

}  // namespace gzell
