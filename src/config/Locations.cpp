#include "src/config/Locations.hpp"

#include <memory>
#include <vector>

#include "platform/Folders.hpp"

#ifndef BAZARO_DATADIR
#define BAZARO_DATADIR "/usr/local/share/deskra-bazaro"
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
  return std::filesystem::is_regular_file(storeBundlePath(), ec);
}

std::filesystem::path sharedFolder() { return configFolder(); }
std::filesystem::path languageFilePath() { return configFolder() / languageFileSubPath(); }
std::filesystem::path catalogueFolder() { return dataFolder() / "po"; }

std::filesystem::path dataFolder() {
  return platform::environmentVariable("deskra_bazaro_datadir").value_or(BAZARO_DATADIR);
}

std::filesystem::path dataFilePath(const std::string& fileName) { return dataFolder() / fileName; }
std::filesystem::path installerExePath() { return dataFilePath(installerExeName); }

void setupLogging(base::Priority level, bool toStderr) {
  const auto log = logFilePath();
  std::vector<std::shared_ptr<base::LogHandler>> handlers{std::make_shared<base::FileLogHandler>(
      log.string(), platform::openOutputFile(log, platform::WriteMode::Append), level)};
  if (!isWindows && toStderr) handlers.push_back(std::make_shared<base::StderrLogHandler>(level));
  base::logging::replaceHandlers(std::move(handlers));
  base::logging::setLoggerLevel("TarBundleUploader", level);
  base::logging::setRootLevel(level);
}

void closeLogging() { base::logging::removeAllHandlers(); }

}  // namespace gzell
