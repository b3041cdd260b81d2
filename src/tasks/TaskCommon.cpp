/*
 * Reboots the MFP, links it to or releases it from the store, and removes the store's certificates
 * from it. The reboot and the certificate removal are list tasks that let exceptions through to
 * their caller, whereas the store helpers catch everything so that a store failure cannot stop a
 * run. All of them reach the device and the store through the context's TaskServices. The lock key
 * cell is shared state: an empty one tells the reboot step to log in first.
 */
#include "src/tasks/TaskCommon.hpp"

#include <libintl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "base/Log.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"
#include "src/tasks/Callback.hpp"
#include "src/tasks/CommandRunner.hpp"
#include "src/tasks/TaskObserver.hpp"
#include "src/tasks/TaskServices.hpp"

namespace gzell {
namespace {

const base::Logger logger(taskCommonLoggerName);

// With skipReboot set it returns before logging in, so no callback is sent and the lock key is
// left alone.
TaskData rebootStep(const TaskData& td) {
  if (dzb::readAppState(*td.taskAppState).skipReboot) return td;
  TaskData next = td;
  // A key in the cell means the panel lock is still held, and the session in td is used as it is.
  // Otherwise a new login supplies both session and lock.
  if (!td.taskLockKey->read())
    next.taskSession = td.taskServices->loginWithLock(td.taskDevice, td.taskAdminPass, *td.taskLockKey);
  // Sent ahead of the reboot call, so the notice has already gone out if that call raises.
  sendCallback(*td.taskAppState, dzb::CBNotifyReboot{});
  td.taskServices->rebootDevice(td.taskDevice, next.taskSession);
  // Cleared only once the reboot call has returned. The cell is reached through a pointer, so td
  // sees the change as well as next.
  td.taskLockKey->write(std::nullopt);
  return next;
}

// Each sentence is looked up on its own, so both must exist as separate entries in the message
// catalogue; a blank line joins them.
std::string twoSentences(const char* first, const char* second) {
  return std::string(gettext(first)) + "\n\n" + gettext(second);
}

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char may hold.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// For the log only: items A1 and B2 give ["A1","B2"], an empty list gives []. Quotes inside an
// item are not escaped.
std::string quotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\"" : "\"") + items[i] + "\"";
  return out + "]";
}

// For example (3, 0A1B) and (7, FF) give [(3,"0A1B"),(7,"FF")].
std::string pairList(const std::vector<std::pair<int, std::string>>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? ",(" : "(") + std::to_string(items[i].first) + ",\"" + items[i].second + "\")";
  return out + "]";
}

// Without a loaded bundle there is nothing to compare with, so the MFP is not even asked for its
// certificates. Otherwise the full device list is read and matched before the first deletion.
TaskData removeStoreCertificates(const TaskData& td) {
  const std::optional<Bundle> bundle = loadedBundle(*td.taskBundle);
  if (!bundle) return td;
  std::vector<std::string> keys;
  // Serials shared by several sites may appear more than once; this does no harm, as
  // certificatesToRemove takes each device entry at most once.
  for (const dzb::Site& site : dzb::installer(bundle->bundleManifest).sites)
    for (const dzb::Cert& cert : site.certs) keys.push_back(upper(cert.serial));
  logger.debug("All Bazar Certificates in this bundle :: " + quotedList(keys));
  std::vector<std::pair<int, std::string>> onMfp;
  for (const zell::Certificate& c : td.taskServices->listDeviceCertificates(td.taskDevice, td.taskSession))
    onMfp.emplace_back(c.certificateId.get(), upper(c.certificateSerial));
  logger.debug("Current certificates on MFP :: " + pairList(onMfp));
  const auto doomed = certificatesToRemove(keys, onMfp);
  logger.debug("Certs to be removed from the MFP :: " + pairList(doomed));
  for (const auto& [id, serial] : doomed) td.taskServices->deleteDeviceCertificate(td.taskDevice, td.taskSession, base::Deferred<int>(id));
  return td;
}

}  // namespace

// runListedReboot finds this task by the name "Reboot". Renaming it here alone would make that
// function quietly return without rebooting.
const Task& rebootTask() {
  static const Task& task = *new Task{gettext("Rebooting MFP"), "Reboot", rebootStep};
  return task;
}

// Searches by taskName since the label is translated. The action is called directly: the row's
// final result is not set here, and exceptions go to the caller.
TaskData runListedReboot(const TaskData& td) {
  const auto it = std::find_if(td.taskSteps.begin(), td.taskSteps.end(),
                               [](const auto& step) { return step.second.taskName == "Reboot"; });
  if (it == td.taskSteps.end()) return td;
  td.taskBuilder->rowRunning(it->first);
  return it->second.taskAction(td);
}

// The device information is fetched first because registration needs its serial number. If
// registration then fails, that information is dropped too, and the caller gets an empty optional
// with the failure. On success the status text is left standing.
std::pair<std::optional<zell::DeviceInformation>, dzb::MFPRegResult> linkDeviceToAccount(const TaskData& td) {
  TaskObserver& window = *td.taskBuilder;
  try {
    window.statusText(gettext("Linking MFP to admin account..."));
    zell::DeviceInformation info = td.taskServices->getDeviceInformation(td.taskDevice, td.taskSession);
    const std::optional<Bundle> bundle = loadedBundle(*td.taskBundle);
    std::optional<std::string> storeVersion;
    if (bundle) storeVersion = dzb::version(bundle->bundleAppInfo);
    dzb::MFPRegResult result = td.taskServices->registerMfps(*td.taskAppState, td.taskDevice, info.serialno,
                                                             td.taskAdminEmail, storeVersion);
    return {std::move(info), std::move(result)};
  } catch (...) {
    window.messageBox(MessageKind::Error, AfterClose::Nothing, gettext("Could not link MFPs"),
                      twoSentences("An error occurred while attempting to associate this MFP with an admin account.",
                                   "Please login to the Tavrin Osselt Bazaro application at the MFP panel to "
                                   "activate this machine."));
    window.statusText("");
    return {std::nullopt, dzb::MFPRegFailure{0, {}}};
  }
}

// The file is deleted only after the request has returned, so a failed upload keeps it for another
// attempt.
void uploadColonyFile(const TaskData& td, const std::string& serialno) {
  try {
    const std::filesystem::path path = colonyFilePath();
    // Read as the other files of the configuration folder are: anything but
    // a regular file of at most configFileByteLimit counts as none.
    const auto bytes = readUserConfigFile(path, logger);
    if (!bytes) return;
    td.taskServices->colonizeRequest(*td.taskAppState, serialno, td.taskAdminEmail, *bytes);
    // The error_code overload keeps a failed deletion from throwing; ec is deliberately not looked
    // at.
    std::error_code ec;
    if (dzb::readAppState(*td.taskAppState).exterminateColony) std::filesystem::remove(path, ec);
  } catch (...) {  // the colony upload never stops an install
  }
}

void releaseDeviceAtStore(const TaskData& td) {
  TaskObserver& window = *td.taskBuilder;
  try {
    window.statusText(gettext("Asking the Bazaro service to release this MFP..."));
    const zell::DeviceInformation info = td.taskServices->getDeviceInformation(td.taskDevice, td.taskSession);
    // Any answer but success is turned into an exception, so a refusal and a connection failure
    // end in the same dialog. The exception's text is not shown.
    if (td.taskServices->releaseMfp(*td.taskAppState, info.serialno, td.taskDevice.mac.get()) !=
        dzb::CommandResult::CommandSucceeded)
      throw std::runtime_error("update error");
  } catch (...) {
    window.messageBox(MessageKind::Error, AfterClose::Nothing, gettext("Could not release MFP"),
                      twoSentences("The automatic release of the Bazaro items assigned to this MFP failed.",
                                   "Please see the installation guide for more details."));
    window.statusText("");
  }
}

// Matches by suffix, so extra leading digits on the device side do not matter: key 0A1B selects
// (3, 000A1B) but not (5, 0A1C). The comparison is case-sensitive and relies on both sides being
// upper case. An empty key must be skipped, because every string ends with it and all certificates
// would be selected. Despite its name, kept holds the entries to delete, in device order.
std::vector<std::pair<int, std::string>> certificatesToRemove(const std::vector<std::string>& bundleKeys,
                                                              const std::vector<std::pair<int, std::string>>& onMfp) {
  std::vector<std::pair<int, std::string>> kept;
  for (const auto& cert : onMfp)
    if (std::any_of(bundleKeys.begin(), bundleKeys.end(),
                    [&](const std::string& key) { return !key.empty() && cert.second.ends_with(key); }))
      kept.push_back(cert);
  return kept;
}

const Task& removeSslCertsTask() {
  static const Task& task = *new Task{gettext("Removing SSL Certificates"), "RemoveSSLCerts", removeStoreCertificates};
  return task;
}

}  // namespace gzell
