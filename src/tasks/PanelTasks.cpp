/*
 * Builds the panel's install, remove and enable-XWS commands as ordered lists of Task values, each
 * pairing a translated label and a fixed name with a step function. A step takes a TaskData and
 * returns the one to go on with: steps that log in return a copy holding the new session, while
 * the others mostly hand back what they were given. Order therefore matters, since steps such as
 * setButtonName use whatever session the context carries. Tasks and lists are built on first use
 * and stay alive until the program ends.
 */
#include "src/tasks/PanelTasks.hpp"

#include <libintl.h>

#include "libzell/Network/Deskra/DeviceSummary.hpp"
#include "src/config/Constants.hpp"
#include "src/tasks/TaskCommon.hpp"
#include "src/tasks/TaskObserver.hpp"
#include "src/tasks/TaskServices.hpp"
#include "src/tasks/XWS20Tasks.hpp"

namespace gzell {
namespace {

// Logs in before looking at either skip condition, so the returned context carries a fresh session
// even when no screensaver is created. In both install lists setButtonName follows and works with
// the context's session.
TaskData createScreenSaver(const TaskData& td) {
  TaskData next = td;
  next.taskSession = td.taskServices->loginWithLock(td.taskDevice, td.taskAdminPass, *td.taskLockKey);
  // The user's skip setting is tested first, so its message wins even on an MFP that lacks the
  // function. Neither skip is an error; both only set the status text.
  if (dzb::readAppState(*td.taskAppState).skipScreensaver) {
    td.taskBuilder->statusText("Skipping Screensaver.");
  } else if (!zell::highestFunctionVersion(10, td.taskDevice.fvs)) {
    td.taskBuilder->statusText(gettext("MFP has no screensaver function"));
  } else {
    td.taskServices->createSaverLauncher(td.taskDevice, next.taskSession, saverAppName(), saverPageUrl());
  }
  return next;
}

TaskData setButtonName(const TaskData& td) {
  td.taskServices->setAppButtonText(td.taskDevice, td.taskSession, appName);
  return td;
}

// The 10 is the launcher's application type, the same number createScreenSaver tests against the
// function versions; the registration id picks the launcher within that type.
TaskData removeSaver(const TaskData& td) {
  td.taskServices->removeLauncher(td.taskDevice, td.taskSession, 10, saverLauncherName);
  return td;
}

TaskData removeKiosk(const TaskData& td) {
  td.taskServices->removeKioskMode(td.taskDevice, td.taskSession, storeAppId);
  return td;
}

// Returns what endPanelLock answers rather than td, so any change it makes to the context is kept.
// It comes last here because the launcher removal still needs the session.
TaskData removeLaunchers(const TaskData& td) {
  td.taskServices->removeStoreLauncher(td.taskDevice, td.taskSession, storeAppId);
  return endPanelLock(td);
}

TaskData removeDependants(const TaskData& td) {
  pauseForXws(td);
  td.taskServices->removeXwsApp(td.taskDevice, td.taskDavComm, relatedAppId);
  return td;
}

// The store is asked to release the MFP only after the removal call has returned; if that raises,
// no release is requested. releaseDeviceAtStore shows its own failures and does not raise, so a
// refused release does not fail this step.
TaskData removeApp(const TaskData& td) {
  pauseForXws(td);
  td.taskServices->removeXwsApp(td.taskDevice, td.taskDavComm, storeAppId);
  releaseDeviceAtStore(td);
  return td;
}

// Opens its own session instead of relying on the one in td, because removeLaunchers has called
// endPanelLock earlier in the remove list. Both button calls must use next.taskSession, and
// returning next lets the certificate removal that follows use it too.
TaskData resetButton(const TaskData& td) {
  TaskData next = td;
  next.taskSession = td.taskServices->loginWithLock(td.taskDevice, td.taskAdminPass, *td.taskLockKey);
  td.taskServices->setAppButtonText(td.taskDevice, next.taskSession, "APP");
  td.taskServices->deleteAppButtonIcon(td.taskDevice, next.taskSession);
  return next;
}

// The version check runs before any settings are touched. The optional is passed on as read, so
// configXWSSettings can tell a missing XWS section from XWS being off.
TaskData enableXws(const TaskData& td) {
  checkOrbitApi38(td.taskDevice.fvs);
  const std::optional<bool> enabled = td.taskServices->readXwsSettings(td.taskDevice, td.taskSession);
  td.taskServices->configXWSSettings(enabled, td.taskDevice, td.taskSession);
  return td;
}

// Shows the notice and returns at once without polling the MFP; the user has to start the
// installation again.
TaskData waitReboot(const TaskData& td) {
  td.taskBuilder->messageBox(MessageKind::Info, AfterClose::Nothing, gettext("Rebooting MFP to enable XWS"),
                             gettext("In order to enable XWS, the MFP has been instructed to reboot. Once the MFP has "
                                     "finished booting, please start the installation again."));
  return td;
}

}  // namespace

// The string is built on the first call, not during static initialisation, and is never deleted,
// so the reference stays valid even while other statics are destroyed.
const std::string& saverPageUrl() {
  static const std::string& url = *new std::string("http://127.0.0.1:8090/" + storeAppId + "/saver/screensaver.html");
  return url;
}

// The label is translated once, on the first call, so the message locale must be set before then;
// a later locale change does not alter it. The second string stays untranslated and identifies the
// task. The other task functions here work the same way.
const Task& createSaverTask() {
  static const Task& task = *new Task{gettext("Creating Screensaver"), "CreateSaver", createScreenSaver};
  return task;
}
const Task& setButtonNameTask() {
  static const Task& task = *new Task{gettext("Setting App Button Text"), "SetButtonName", setButtonName};
  return task;
}
const Task& removeSaverTask() {
  static const Task& task = *new Task{gettext("Removing Screensaver"), "RemoveSaver", removeSaver};
  return task;
}
const Task& removeKioskTask() {
  static const Task& task = *new Task{gettext("Removing Kiosk Mode"), "RemoveKiosk", removeKiosk};
  return task;
}
const Task& removeLaunchersTask() {
  static const Task& task = *new Task{gettext("Removing Application Launchers"), "RemoveLaunchers", removeLaunchers};
  return task;
}
const Task& removeDependantsTask() {
  static const Task& task =
      *new Task{gettext("Removing Related XWS Applications"), "RemoveDependants", removeDependants};
  return task;
}
const Task& removeAppTask() {
  static const Task& task = *new Task{gettext("Removing Bazaro"), "RemoveApp", removeApp};
  return task;
}
const Task& resetButtonTask() {
  static const Task& task = *new Task{gettext("Resetting App Button"), "ResetButton", resetButton};
  return task;
}
const Task& enableXwsTask() {
  static const Task& task = *new Task{gettext("Attempting to enable XWS"), "EnableXWS", enableXws};
  return task;
}
const Task& waitRebootTask() {
  static const Task& task = *new Task{gettext("Await Reboot"), "WaitReboot", waitReboot};
  return task;
}

// The list holds copies of the tasks. The application is installed before the launcher that opens
// its page, the button text follows the login in createScreenSaver, and the reboot comes last
// because it clears the lock key.
const std::vector<Task>& installTasks() {
  static const std::vector<Task>& list =
      *new std::vector<Task>{sslCheckTask(),    sslSetupTask(),      checkXwsTask(true), installAppTask(),
                             createSaverTask(), setButtonNameTask(), rebootTask()};
  return list;
}

// Same order as installTasks, with the debug step placed between the XWS check and the
// application's installation.
const std::vector<Task>& installDebugTasks() {
  static const std::vector<Task>& list =
      *new std::vector<Task>{sslCheckTask(),   sslSetupTask(),    checkXwsTask(true),  setDebugTask(),
                             installAppTask(), createSaverTask(), setButtonNameTask(), rebootTask()};
  return list;
}

// Launchers and kiosk mode go before the applications they belong to, and the related application
// before the store itself. The certificate removal needs the session that resetButton opens, so it
// has to stay behind it.
const std::vector<Task>& removeTasks() {
  static const std::vector<Task>& list = *new std::vector<Task>{
      sslCheckTask(),        sslSetupTask(),         checkXwsTask(false), removeSaverTask(), removeKioskTask(),
      removeLaunchersTask(), removeDependantsTask(), removeAppTask(),     resetButtonTask(), removeSslCertsTask(),
      rebootTask()};
  return list;
}

const std::vector<Task>& enableXwsTasks() {
  static const std::vector<Task>& list =
      *new std::vector<Task>{sslCheckTask(), sslSetupTask(), enableXwsTask(), rebootTask(), waitRebootTask()};
  return list;
}

const std::vector<Task>& installTasksFor(bool mfpDebugMode) {
  return mfpDebugMode ? installDebugTasks() : installTasks();
}

const std::map<std::string, std::string>& relatedAppNames() {
  static const auto& table = *new std::map<std::string, std::string>{{relatedAppId, "Google Cloud Print Setup"}};
  return table;
}

// The id must match exactly, including case. With relatedAppNames(), "7C1564QW" gives "Google
// Cloud Print Setup", while "7c1564qw" gives defaultName.
std::string findAppName(const std::string& defaultName, const std::string& appId,
                        const std::map<std::string, std::string>& table) {
  const auto it = table.find(appId);
  return it == table.end() ? defaultName : it->second;
}

}  // namespace gzell
