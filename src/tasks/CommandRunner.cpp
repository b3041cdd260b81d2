#include "src/tasks/CommandRunner.hpp"

#include <libintl.h>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/Log.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "src/device/ErrorDialogs.hpp"
#include "src/device/ZellWithErrors.hpp"
#include "src/tasks/Callback.hpp"
#include "src/tasks/PanelTasks.hpp"

namespace gzell {
namespace {

const base::Logger logger(mainLoggerName);

// The compatibility check's stage name, as status messages and the log name it.
const std::string compatCheckName = "CompatCheck";

const std::string& compatCheckLabel() {
  static const std::string& text = *new std::string(gettext("Checking MFP for Compatibility"));
  return text;
}

struct RunContext {
  CommandKind kind;
  CommandEnv env;
  std::string address;
  std::string email;
  std::string adminPass;
  std::string davPass;
  std::shared_ptr<CounterCell> stageCounter;
  std::shared_ptr<CounterCell> totalSteps;
  StepStatus compatRow;
};

// An install needs the loaded store bundle: without it nothing is asked,
// of the store or of the MFP.
void requireBundleForInstall(const RunContext& run) {
  if (run.kind != CommandKind::INSTALL || loadedBundle(*run.env.bundle)) return;
  logger.error(
      "The install was refused before anything was sent to the MFP: the store bundle is not loaded (the store "
      "service could not be reached at start, or the bundle could not be downloaded). Make the store service "
      "reachable (network, proxy settings) and save the proxy settings, or start the installer again.");
  throw ZellError(ZellErrorKind::BundleNotLoaded);
}

void commandBody(const RunContext& run) {
  dzb::AppStateCell& state = *run.env.state;
  TaskObserver& observer = *run.env.observer;
  // The first step, as runTaskStep logs the others.
  logger.debug("Starting Task (" + compatCheckName + ") " + compatCheckLabel());
  CompatibilityResult checked = [&] {
    try {
      requireBundleForInstall(run);
      return checkCompatibility(run.kind, run.address, run.email, state, *run.env.services);
    } catch (...) {
      observer.rowResult("gtk-no", run.compatRow);
      throw;
    }
  }();
  observer.rowResult("gtk-yes", run.compatRow);
  logger.debug("Task Completed (" + compatCheckName + ") " + compatCheckLabel());

  const dzb::InstallerAppState snapshot = dzb::readAppState(state);
  auto lockKey = std::make_shared<LockKeyCell>();
  LastTaskDataCell lastTaskData;
  const zell::XWSSupport support = checked.device.xwsVersion;
  const std::vector<Task> tasks =
      dropRebootTasks(taskList(run.kind, support, snapshot.mfpDebugMode), snapshot.skipReboot, support);
  setTotalSteps(*run.totalSteps, tasks);
  reportStatus(state, *run.stageCounter, *run.totalSteps, true, compatCheckName);
  TaskData initial{run.davPass,
                   run.adminPass,
                   run.email,
                   std::move(checked.device),
                   std::move(checked.initialSession),
                   lockKey,
                   defaultDavComm(),
                   run.env.observer,
                   run.env.bundle,
                   run.env.state,
                   snapshot.mfpDebugMode,
                   addTaskRows(observer, tasks),
                   run.env.services};
  try {
    runTaskList(state, *run.stageCounter, *run.totalSteps, lastTaskData, initial);
  } catch (...) {
    logoutAfterTasks(initial, lastTaskData);  // the task's failure is the one to report
    throw;
  }
  logoutAfterTasks(initial, lastTaskData);
  observer.listDone(completionText(run.kind, support));
}

// A failed run ends an --exit run only with --exit-on-error, or when nobody
// watches the window.
void clearExitWhenDone(dzb::AppStateCell& state, bool unattended) {
  if (unattended) return;
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) {
    if (!s.exitOnError) s.exitWhenDone = false;
  });
}

// The error's name for the status receiver.  A run without an address or
// without a bundle is shown as such, but the receiver keeps the name it has
// always had for it.
std::string callbackErrorName(const ZellError& e) {
  if (e.kind() == ZellErrorKind::MissingAddress) return showZellError(ZellError(ZellErrorKind::HostNotAvailable));
  if (e.kind() == ZellErrorKind::BundleNotLoaded) return showZellError(ZellError(ZellErrorKind::UnknownError));
  return showZellError(e);
}

void reportFailure(const RunContext& run, const std::string& errorText, const ZellError& shown) {
  clearExitWhenDone(*run.env.state, run.env.observer->unattended());
  sendCallback(*run.env.state, dzb::CBNotifyError{errorText});
  run.env.observer->errorDialog(shown);
}

// The end of an --exit run, in the GUI thread.
void endRunAndQuit(const CommandEnv& env, int exitStatus) {
  dzb::modifyAppState(*env.state, [](dzb::InstallerAppState& s) { s.commandRunning = false; });
  env.observer->quit(exitStatus);
}

// The quit of an --exit run once its last status posts have ended (a
// receiver that fails holds it for one post's time limit at most, see
// beginEndOfRunWait).  The wait is for the network, so it runs in a thread of
// its own, which posts the quit to the GUI thread; the window answers
// meanwhile.  Without a thread the wait is done here (the program ends only
// after its last messages).
void quitAfterLastPosts(const CommandEnv& env, int exitStatus) {
  const auto waitAndQuit = [env, exitStatus] {
    try {
      waitForPendingPosts(*env.state, env.services->clock());
      env.observer->inGuiThread([env, exitStatus] { endRunAndQuit(env, exitStatus); });
    } catch (const std::exception& e) {
      logger.error(std::string("the quit after the last status posts: ") + e.what());
    } catch (...) {
      logger.error("the quit after the last status posts: unknown exception");
    }
  };
  try {
    std::thread(waitAndQuit).detach();
  } catch (const std::system_error& e) {
    logger.warning(std::string("No thread to wait for the last status posts in: ") + e.what());
    waitAndQuit();
  }
}

// The end-of-run update, in the GUI thread.  An --exit run with a status
// receiver stays running until it quits, after its last posts: no other run
// starts from the window meanwhile.
void finishCommand(const RunContext& run, bool failed) {
  auto env = run.env;
  const std::string process = processName(run.kind);
  env.observer->inGuiThread([env, process, failed] {
    const bool exitWhenDone = dzb::readAppState(*env.state).exitWhenDone;
    dzb::modifyAppState(*env.state, [&](dzb::InstallerAppState& s) {
      s.commandRunning = exitWhenDone && s.callbackQueue != nullptr;
    });
    sendCallback(*env.state, dzb::CBNotifyStop{process});
    env.window->updateControlSensitivity();
    sendCallback(*env.state, dzb::CBNotifyExit{});
    if (!exitWhenDone) return;
    const int exitStatus = failed ? 1 : 0;
    if (beginEndOfRunWait(*env.state))
      quitAfterLastPosts(env, exitStatus);
    else
      endRunAndQuit(env, exitStatus);
  });
}

// The run is over: no step runs, and whether the command line's command has
// now succeeded.  Recorded before the end-of-run update is posted, so that a
// quit meanwhile sees the run's outcome.
void noteRunEnd(dzb::AppStateCell& state, CommandKind kind, bool failed) {
  const std::string process = processName(kind);
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) {
    s.runStep.reset();
    s.lineCommandSucceeded = !failed && s.lineCommand == process;
  });
}

void commandThread(const RunContext& run) {
  bool failed = true;
  try {
    try {
      commandBody(run);
      failed = false;
    } catch (const ZellError& e) {
      reportFailure(run, callbackErrorName(e), e);
    } catch (const zell::http::HttpClientError& e) {
      // A failed connection was logged where it failed; the box says no more.
      if (!e.isConnectionFailure())
        logger.warning("Request failed: " + zell::http::urlForLog(e.url()) + ": " + e.cause());
      if (e.isTls())
        reportFailure(run, "SSLNotEnabled", ZellError(ZellErrorKind::SSLNotEnabled));
      else
        reportFailure(run, "UnknownError", ZellError(ZellErrorKind::UnknownError));
    } catch (const std::exception& e) {
      logger.debug(e.what());
      reportFailure(run, "UnknownError", ZellError(ZellErrorKind::UnknownError));
    } catch (...) {
      logger.debug("unknown exception");
      reportFailure(run, "UnknownError", ZellError(ZellErrorKind::UnknownError));
    }
  } catch (const std::exception& e) {  // a handler failed: the run still ends
    logger.error(std::string("command run: ") + e.what());
  } catch (...) {
    logger.error("command run: unknown exception");
  }
  try {
    noteRunEnd(*run.env.state, run.kind, failed);
    finishCommand(run, failed);
  } catch (const std::exception& e) {
    logger.error(std::string("command run end: ") + e.what());
  } catch (...) {
    logger.error("command run end: unknown exception");
  }
}

}  // namespace

std::optional<Bundle> loadedBundle(BundleCell& cell) { return cell.tryRead().value_or(std::nullopt); }

std::string processName(CommandKind kind) { return kind == CommandKind::INSTALL ? "install" : "remove"; }

zell::ServiceComm defaultDavComm() { return zell::DavComm{"admin", "not-here", 443, true}; }

std::string decodeUtf8Lossy(std::string_view in) {
  static const std::string& replacement = *new std::string("\xEF\xBF\xBD");
  std::string out;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    const unsigned char c = byte(i);
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    std::size_t k = 1;
    // The longest valid start of a sequence is replaced by one U+FFFD.
    for (; len && k < len && i + k < in.size(); ++k) {
      const unsigned char d = byte(i + k);
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) break;
    }
    if (len && k == len) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += replacement;
      i += len ? k : 1;
    }
  }
  return out;
}

bool runCommand(CommandKind kind, const CommandEnv& env) {
  const bool started = dzb::modifyAppState(*env.state, [kind](dzb::InstallerAppState& s) {
    if (s.commandRunning) return false;
    s.commandRunning = true;
    s.runStep = dzb::RunStep{processName(kind), compatCheckLabel()};
    return true;
  });
  if (!started) {
    logger.warning("A command is already running; the " + processName(kind) + " command is not started.");
    return false;
  }
  RunContext run{kind, env, {}, {}, {}, {}, std::make_shared<CounterCell>(1), std::make_shared<CounterCell>(1), {}};
  CommandWindow& window = *env.window;
  run.address = decodeUtf8Lossy(window.entryBytes("mfpAddress"));
  run.email = decodeUtf8Lossy(window.entryBytes("mfpAdminEmail"));
  // An address that is refused may hold a password: posted in its logged form.
  const std::string postedAddress =
      zell::http::isValidHostAndPort(run.address) ? run.address : zell::http::urlForLog(run.address);
  sendCallback(*env.state, dzb::CBNotifyStart{postedAddress, run.email, processName(kind)});
  window.updateControlSensitivity();
  window.popStatus();
  run.adminPass = decodeUtf8Lossy(window.entryBytes("mfpPassword"));
  run.davPass = decodeUtf8Lossy(window.entryBytes("davPassword"));
  window.clearStatusTable();
  run.compatRow = window.addFirstRow(compatCheckLabel());
  reportStatus(*env.state, *run.stageCounter, *run.totalSteps, false, compatCheckName);
  env.observer->rowRunning(run.compatRow);
  window.showStatusTable();
  try {
    std::thread(commandThread, run).detach();
  } catch (...) {  // no thread: the run ends as a failed one
    noteRunEnd(*env.state, kind, true);
    dzb::modifyAppState(*env.state, [](dzb::InstallerAppState& s) { s.commandRunning = false; });
    throw;
  }
  return true;
}

// --- Progress reports -------------------------------------------------------

void reportStatus(dzb::AppStateCell& state, CounterCell& stageCounter, CounterCell& totalSteps, bool complete,
                  const std::string& description) {
  const int stage = stageCounter.read();
  const int steps = totalSteps.read();
  if (complete) stageCounter.update([](int& n) { ++n; });
  sendCallback(state, dzb::CBStatus{complete, stage, steps, description, complete ? "ok" : "starting"});
}

void setTotalSteps(CounterCell& totalSteps, const std::vector<Task>& tasks) {
  totalSteps.update([&](int& n) { n = static_cast<int>(tasks.size()) + 1; });
}

// --- Compatibility check and list choice ------------------------------------

std::vector<Task> taskList(CommandKind kind, const zell::XWSSupport& support, bool mfpDebugMode) {
  if (std::holds_alternative<zell::XWSEnableViaControl>(support)) return enableXwsTasks();
  if (std::holds_alternative<zell::XWSv20>(support)) {
    if (kind == CommandKind::INSTALL) return installTasksFor(mfpDebugMode);
    return removeTasks();
  }
  // The removal list is made for XWS 2.0: a removal on XWS 1.1 passed the
  // check, but no list fits it.
  if (kind != CommandKind::INSTALL && std::holds_alternative<zell::XWSv11>(support))
    throw ZellError(ZellErrorKind::UnsupportedXWSVersion);
  throw std::logic_error("no task list for the " + processName(kind) + " command on this MFP");
}

CompatibilityResult checkCompatibility(CommandKind kind, const std::string& address, const std::string& email,
                                       dzb::AppStateCell& state, TaskServices& services) {
  // Nothing is asked without an address: no store, no MFP.
  if (address.find_first_not_of(" \t") == std::string::npos) throw ZellError(ZellErrorKind::MissingAddress);
  const bool install = kind == CommandKind::INSTALL;
  if (install && !email.empty()) {
    std::optional<dzb::Verification> answer;
    try {
      answer = services.verifyAdminEmail(state, email);
    } catch (...) {
      answer.reset();
    }
    if (!answer) throw ZellError(ZellErrorKind::DzbUnreachable);
    if (!answer->validEmail) throw ZellError(ZellErrorKind::InvalidEmail);
  }
  std::optional<zell::MFPDevice> device;
  try {
    device = services.queryMfp(address);
  } catch (...) {
    device.reset();
  }
  if (!device) throw ZellError(ZellErrorKind::HostNotAvailable);
  checkSupportedFamily(*device);
  checkDeprecatedFamily(*device);
  checkOrbitApi37(device->fvs);
  checkXwsVersion(device->xwsVersion, install);
  std::vector<zell::App> apps = services.checkAppCount(*device, install);
  checkBrowserOption(device->fvs);
  zell::ApiInfo session = compatibilitySession(device->fvs);
  if (install) services.checkExistingSaver(*device, session, apps);
  return {std::move(*device), std::move(apps), std::move(session)};
}

// --- Task execution ---------------------------------------------------------

std::vector<Task> dropRebootTasks(std::vector<Task> tasks, bool skipReboot, const zell::XWSSupport& support) {
  if (!skipReboot || std::holds_alternative<zell::XWSEnableViaControl>(support)) return tasks;
  std::erase_if(tasks, [](const Task& t) { return t.taskName == "Reboot"; });
  return tasks;
}

std::vector<std::pair<StepStatus, Task>> addTaskRows(TaskObserver& observer, const std::vector<Task>& tasks) {
  std::vector<std::pair<StepStatus, Task>> rows;
  for (const Task& task : tasks) rows.emplace_back(observer.addTaskRow(task.taskLabel), task);
  return rows;
}

TaskData runTaskStep(dzb::AppStateCell& state, CounterCell& stageCounter, CounterCell& totalSteps,
                     LastTaskDataCell& lastTaskData, const TaskData& td, const std::pair<StepStatus, Task>& step) {
  const auto& [row, task] = step;
  TaskObserver& observer = *td.taskBuilder;
  logger.debug("Starting Task (" + task.taskName + ") " + task.taskLabel);
  // Named before the receiver hears of the step.
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) {
    if (s.runStep) s.runStep->label = task.taskLabel;
  });
  reportStatus(state, stageCounter, totalSteps, false, task.taskName);
  observer.rowRunning(row);
  TaskData next = [&] {
    try {
      TaskData result = task.taskAction(td);
      observer.rowResult("gtk-yes", row);
      lastTaskData.write(result);
      return result;
    } catch (...) {  // whatever failed it: the step ends as failed
      observer.rowResult("gtk-no", row);
      throw;
    }
  }();
  logger.debug("Task Completed (" + task.taskName + ") " + task.taskLabel);
  reportStatus(state, stageCounter, totalSteps, true, task.taskName);
  return next;
}

void runTaskList(dzb::AppStateCell& state, CounterCell& stageCounter, CounterCell& totalSteps,
                 LastTaskDataCell& lastTaskData, const TaskData& initial) {
  TaskData td = initial;
  for (const auto& step : initial.taskSteps) td = runTaskStep(state, stageCounter, totalSteps, lastTaskData, td, step);
}

void logoutAfterTasks(const TaskData& initial, LastTaskDataCell& lastTaskData) {
  if (!initial.taskLockKey->read()) return;
  const std::optional<TaskData> last = lastTaskData.read();
  const zell::MFPDevice& device = last ? last->taskDevice : initial.taskDevice;
  // A logout that fails, refused or not sent at all, changes nothing: a
  // finished list stays finished, a failed one keeps its own failure.
  try {
    initial.taskServices->logoutDevice(device, initial.taskSession, *initial.taskLockKey);
  } catch (const std::exception& e) {
    logger.warning(std::string("The logout after the tasks failed: ") + e.what());
  } catch (...) {
    logger.warning("The logout after the tasks failed: unknown exception");
  }
}

std::string completionText(CommandKind kind, const zell::XWSSupport& support) {
  if (std::holds_alternative<zell::XWSEnableViaControl>(support) || kind == CommandKind::CONFIG)
    return gettext("Configuration complete");
  if (kind == CommandKind::INSTALL) return gettext("Installation complete");
  return gettext("Removal complete");
}

}  // namespace gzell
