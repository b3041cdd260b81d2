#pragma once
// Where the installer's files live, and the log set-up.  Every path is
// worked out afresh at each call.  On this system (not Windows) the per-user
// configuration folder is ~/.cache/deskra-bazaro; it also holds the store
// bundle and the language list, and the data folder holds the catalogues.

#include <filesystem>
#include <string>

#include "base/Log.hpp"

namespace gzell {

inline constexpr bool isWindows = false;

inline const std::string installerExeName = "bazaro-installer.exe";
inline const std::string devConfFileName = "dev.conf";
inline const std::string colonyFileName = "colony.dzbc";
inline const std::string appConfFileName = "app.conf";
inline const std::string proxyConfFileName = "proxy.conf";
inline const std::string logFileName = "bazaro.log";
// The environment variable that names the data folder.
inline const std::string dataFolderVariable = "deskra_bazaro_datadir";
inline const std::string logFormat = "[$time : $loggername : $prio] $msg";
// The key file of the data protection that keeps proxy.conf's password.
inline const std::string protectionKeyFileName = "protection.key";

// "Tavrin Osselt/Common/QTD/Parlesk/Packages/bazaro-installer.xml" and the
// catalogue folder "... /Packages/bazaro-installer".
std::filesystem::path languageFileSubPath();
std::filesystem::path catalogueSubPath();

// The path of a file in the per-user configuration folder, which is created
// (with its missing parents) first.  Throws base::IOError.
std::filesystem::path configFilePath(const std::string& fileName);
std::filesystem::path devConfPath();
std::filesystem::path colonyFilePath();
std::filesystem::path appConfPath();
std::filesystem::path proxyConfPath();
std::filesystem::path logFilePath();

// The store bundle file "Bazaro.app"; its folder is created first.
std::filesystem::path storeBundlePath();
bool storeBundleExists();

std::filesystem::path sharedFolder();
std::filesystem::path languageFilePath();
std::filesystem::path catalogueFolder();

// The data folder of the installation whose program file is programFile:
// where the installation puts it relative to the program's own folder
// (<prefix>/share/deskra-bazaro beside <prefix>/bin), wherever the
// installation was put.  A build tree lays its program and data folder out
// the same way.
std::filesystem::path dataFolderOfProgram(const std::filesystem::path& programFile);
// The data folder: deskra_bazaro_datadir, else the one of the running
// program's installation (the configured one when the program's own file
// cannot be found).
std::filesystem::path dataFolder();
// Throws base::IOError when the data folder cannot be used (no folder, or
// one without the user-interface file or the icons), naming it, why, and the
// variable that names another.
void checkDataFolder();
std::filesystem::path dataFilePath(const std::string& fileName);
std::filesystem::path installerExePath();

// Opens bazaro.log for appending at the given level and makes it, with the
// standard error stream (unless toStderr is false), the root logger's
// handler list (replacing, and so closing, the old one, in one step: a line
// written meanwhile goes to the old list or the new one); sets the levels of
// the root logger and of "TarBundleUploader".  Throws base::IOError, before
// changing anything, when the log cannot be opened: only a regular file is,
// never waited on (a named pipe), and closed on exec (the programs the
// installer starts do not inherit it).  This alone re-opens the log.
void setupLogging(base::Priority level, bool toStderr = true);
// Closes and removes every handler: lines written after it are dropped until
// setupLogging.  Outside base::logging::whileQuiet it is for the end of a run,
// never the first half of a re-open.
void closeLogging();

}  // namespace gzell
