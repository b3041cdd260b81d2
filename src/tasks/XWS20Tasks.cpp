/*
 * Prepares an XWS 2.0 device and installs the store application on it, one task function at a
 * time. Each task takes a const TaskData and answers the context for the next one, so what a step
 * learns travels in the returned value: sslCheck puts in the session, sslSetup the reconfigured
 * device, checkXws the taskDavComm that setDebug and installStoreApp then talk through. A task
 * therefore relies on the earlier ones having run. Failures leave a task as exceptions, and the
 * functions at the end wrap each step in a Task with a title and an identifier.
 */
#include "src/tasks/XWS20Tasks.hpp"

#include <libintl.h>

#include <chrono>
#include <memory>
#include <sstream>

#include <pugixml.hpp>

#include "base/Log.hpp"
#include "src/device/ZellWithErrors.hpp"
#include "src/tasks/Callback.hpp"
#include "src/tasks/TaskCommon.hpp"
#include "src/tasks/TaskObserver.hpp"
#include "src/tasks/TaskServices.hpp"

namespace gzell {
namespace {

const base::Logger logger(xws20TasksLoggerName);

// The failed checks of the application file all throw the same error kind, so the log line is what
// tells them apart. As this never returns, callers may use the checked value right after the call.
[[noreturn]] void corrupted(const char* logLine) {
  logger.warning(logLine);
  throw ZellError(ZellErrorKind::CorruptedAppFile);
}

TaskData sslCheck(const TaskData& td) {
  TaskServices& ops = *td.taskServices;
  TaskData next = td;
  // The lock key cell goes along with the login; endPanelLock later hands the same cell to
  // logoutDevice.
  next.taskSession = ops.loginWithLock(td.taskDevice, td.taskAdminPass, *td.taskLockKey);
  ops.checkSsl(td.taskDevice, next.taskSession);
  return next;
}

TaskData sslSetup(const TaskData& td) {
  // A device already on SSL keeps its context unchanged; otherwise the device that setupSsl
  // answers replaces the old one for the tasks that follow.
  if (td.taskDevice.comm.useSsl) return td;
  TaskData next = td;
  next.taskDevice = td.taskServices->setupSsl(td.taskDevice, td.taskSession);
  return next;
}

TaskData checkXws(const TaskData& td, bool forInstall) {
  TaskServices& ops = *td.taskServices;
  const dzb::InstallerAppState state = dzb::readAppState(*td.taskAppState);
  checkOrbitApi38(td.taskDevice.fvs);
  // Three cases: no value or true goes on to the port check, while false configures XWS, takes one
  // of the two reboot branches and ends in XWSRestartAfterReboot, so that path has no normal
  // return.
  const std::optional<bool> enabled = ops.readXwsSettings(td.taskDevice, td.taskSession);
  if (enabled && !*enabled) {
    ops.configXWSSettings(enabled, td.taskDevice, td.taskSession);
    if (!state.skipReboot) {
      runListedReboot(td);
    } else {
      // The notification goes out before the reboot request. The lock key is emptied only after
      // it, so that no later step finds the key of the session from before the reboot; if
      // rebootDevice throws, the key stays.
      sendCallback(*td.taskAppState, dzb::CBNotifyReboot{});
      ops.rebootDevice(td.taskDevice, td.taskSession);
      td.taskLockKey->write(std::nullopt);
    }
    throw ZellError(ZellErrorKind::XWSRestartAfterReboot);
  }
  const int port = ops.checkXwsSettings(td.taskDevice, td.taskSession);
  // checkXwsSettings above still needs the locked session, so the logout can come only after it.
  TaskData next = forInstall ? endPanelLock(td) : td;
  next.taskDavComm = zell::WebAPIComm{"Admin", td.taskAdminPass, port};
  return next;
}

TaskData setDebug(const TaskData& td) {
  pauseForXws(td);
  td.taskServices->setDebugMode(td.taskDevice, td.taskDavComm, true);
  return td;
}

TaskData installStoreApp(const TaskData& td) {
  TaskServices& ops = *td.taskServices;
  pauseForXws(td);
  // Checked before the first request to the device, so a missing bundle ends the task with nothing
  // changed there.
  const std::optional<Bundle> bundle = loadedBundle(*td.taskBundle);
  if (!bundle) throw ZellError(ZellErrorKind::UnknownError);
  const dzb::InstallerAppState state = dzb::readAppState(*td.taskAppState);
  if (!td.taskDebugMode) ops.setDebugMode(td.taskDevice, td.taskDavComm, false);
  // The manifest names a file, the file name finds the package among the bundle's entries, and the
  // package's own description gives the info that the install, the configuration and the key
  // upload share.
  const dzb::TOXwsBundle chosen = chooseXwsBundle(bundle->bundleManifest, state.localServer);
  const std::optional<std::string> package = findXwsPackage(bundle->bundleEntries, chosen.fileName);
  if (!package) corrupted("Could not load bundles from tar file");
  const zell::AppPackageInfo info = zell::parseAppPackageInfo(packageDescription(*package));
  ops.installXwsApp(td.taskDevice, td.taskDavComm, info, *package);
  ops.uploadAppConfig(*td.taskAppState, td.taskDevice, td.taskDavComm, info, state, td.taskAdminPass, *bundle);

  // The application is installed by now. Without device info the key, the warning and the colony
  // file are skipped; with device info but no key the user gets a warning, the colony file is
  // still uploaded and the task succeeds.
  const auto [deviceInfo, registration] = linkDeviceToAccount(td);
  if (deviceInfo) {
    const std::optional<std::string> key =
        dzb::findStoreKey(registration, td.taskDevice.mac.get(), deviceInfo->serialno);
    if (key) {
      ops.uploadDzbKey(td.taskDevice, td.taskDavComm, info.appid, *key);
    } else {
      td.taskBuilder->messageBox(
          MessageKind::Warning, AfterClose::HideTable, gettext("Failed to link device"),
          gettext("An error occurred while associating the email address specified with the MFP. Please log in to "
                  "the Tavrin Osselt Bazaro on the MFP to link this device."));
    }
    uploadColonyFile(td, deviceInfo->serialno);
  }
  td.taskBuilder->statusText("");
  return td;
}

}  // namespace

TaskData endPanelLock(const TaskData& td) {
  td.taskServices->logoutDevice(td.taskDevice, td.taskSession, *td.taskLockKey);
  TaskData next = td;
  // Only the user login changes: fv and apiauth come over from the locked session.
  next.taskSession = zell::ApiInfo{td.taskSession.fv, zell::UserLogin{"admin", td.taskAdminPass}, td.taskSession.apiauth};
  return next;
}

bool isXwsPauseFamily(zell::MFPFamily family) {
  return family == zell::MFPFamily::Pelaxo || family == zell::MFPFamily::Nyrra;
}

// Blocks the calling thread on the clock of the task services; for other families it returns at
// once.
void pauseForXws(const TaskData& td) {
  if (isXwsPauseFamily(td.taskDevice.mfpFamily)) td.taskServices->clock().sleepFor(std::chrono::seconds(5));
}

dzb::TOXwsBundle chooseXwsBundle(const dzb::Manifest& manifest, const std::optional<std::string>& localServer) {
  const std::optional<std::vector<dzb::TOXwsBundle>>& list = dzb::bundles(manifest);
  if (!list) corrupted("failed to get bundles");
  // With servers "east" and "west" listed, "west" answers the second entry and "north" falls back
  // to "east". An empty list is ruled out before front(), which is undefined on one.
  for (const dzb::TOXwsBundle& b : *list)
    if (b.server == localServer) return b;
  if (list->empty()) corrupted("Could not locate site");
  return list->front();
}

std::optional<std::string> findXwsPackage(const TarEntries& entries, const std::string& fileName) {
  // Only the tail of the path counts, so pkg\xws_bundles\store.tar matches the file name store.tar
  // once its backslashes are turned, whatever folders precede it.
  const std::string suffix = "xws_bundles/" + fileName;
  for (const TarEntry& e : entries.entries)
    if (e.kind == TarEntryKind::File && backslashToSlash(e.path).ends_with(suffix)) return e.content;
  return std::nullopt;
}

std::string packageDescription(const std::string& package) {
  const std::vector<TarEntry> entries = readTarEntries(package).entries;
  // Only the first entry is looked at; an ".appinfo" file further back does not count.
  if (entries.empty() || entries[0].kind != TarEntryKind::File || entries[0].path.find(".appinfo") == std::string::npos)
    corrupted("App file is corrupted");
  const std::string& content = entries[0].content;
  const std::size_t start = content.find('<');
  // Text without a "<" gives an empty string here, not an exception.
  if (start == std::string::npos) return {};
  const std::string text = content.substr(start);
  // The description is read by its declared encoding and handed on as UTF-8.
  pugi::xml_document doc;
  // parse_default drops text nodes made only of whitespace; parse_ws_pcdata keeps them.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
  // Text that does not parse is answered as it stands, undecoded.
  if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto)) return text;
  std::ostringstream out;
  // A byte E9 in a file declared as ISO-8859-1 leaves here as C3 A9. No XML declaration is
  // written, so nothing in the text still names the former encoding.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// The Task is built on the first call, so the translation must be set up before then; a later
// language change does not reach the title. It is never deleted, which keeps the reference valid
// even while static objects are destroyed at exit. The other task functions work the same way.
const Task& sslCheckTask() {
  static const Task& task = *new Task{gettext("Checking for SSL Certificate"), "SSLCheck", sslCheck};
  return task;
}

const Task& sslSetupTask() {
  static const Task& task = *new Task{gettext("Configuring services to use SSL"), "SSLSetup", sslSetup};
  return task;
}

// Both variants are built on the first call, whichever is asked for. They share title and
// identifier and differ only in the flag handed to checkXws.
const Task& checkXwsTask(bool forInstall) {
  static const Task& install = *new Task{gettext("Checking XWS configuration"), "CheckXWS",
                            [](const TaskData& td) { return checkXws(td, true); }};
  static const Task& removal = *new Task{gettext("Checking XWS configuration"), "CheckXWS",
                            [](const TaskData& td) { return checkXws(td, false); }};
  return forInstall ? install : removal;
}

const Task& setDebugTask() {
  static const Task& task = *new Task{gettext("Setting Debug Mode"), "SetDebug", setDebug};
  return task;
}

const Task& installAppTask() {
  static const Task& task = *new Task{gettext("Installing Bazaro"), "InstallApp", installStoreApp};
  return task;
}

}  // namespace gzell
