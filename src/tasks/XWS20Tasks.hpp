#pragma once
// The tasks that open every install and removal on an MFP with XWS 2.0
// (SSLCheck, SSLSetup, CheckXWS, SetDebug) and the application install task
// (InstallApp).  Logger "XWS20Tasks" (InstallApp's WARNING lines).

#include <optional>
#include <string>
#include <vector>

#include "src/device/Types.hpp"

namespace gzell {

inline const std::string xws20TasksLoggerName = "XWS20Tasks";

const Task& sslCheckTask();
const Task& sslSetupTask();
// The install variant (forInstall) logs out and leaves a plain login; the
// removal variant keeps the locked session.
const Task& checkXwsTask(bool forInstall);
const Task& setDebugTask();
const Task& installAppTask();

// Logs out of the locked session (the answer is not looked at) and answers
// the context with a plain login "admin" with the administrator password.
TaskData endPanelLock(const TaskData& td);

// Families whose XWS requests come 5 seconds after the task starts.
bool isXwsPauseFamily(zell::MFPFamily family);
void pauseForXws(const TaskData& td);

// The XWS bundle for the selected store site: the first entry whose server
// equals localServer, else the list's first entry.  Raises CorruptedAppFile
// (after its log line) for a missing or empty list.
dzb::TOXwsBundle chooseXwsBundle(const dzb::Manifest& manifest, const std::optional<std::string>& localServer);

// The content of the first regular-file entry whose path, with backslashes
// turned into slashes, ends with "xws_bundles/" + fileName.
std::optional<std::string> findXwsPackage(const TarEntries& entries, const std::string& fileName);

// The package's description as UTF-8 text: the first entry of the package,
// which must be a regular file whose path holds ".appinfo", from its first
// "<" on, decoded by its declared encoding.  Raises CorruptedAppFile (after
// its log line) otherwise.
std::string packageDescription(const std::string& package);

}  // namespace gzell
