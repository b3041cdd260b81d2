#pragma once
// The command runner: one install or removal against one MFP, from the
// window's entries to the end-of-run update.  runCommand does the prelude in
// its caller's thread (which holds the GDK thread lock or is the GUI
// thread) and runs the command in a thread of its own: the compatibility
// check, the choice of the task list and the task execution, each task with
// its row, its log lines and its status reports; one dialog and one error
// message for whatever stops the run; and the end-of-run update in the GUI
// thread (stop and exit messages, controls, the quit of an --exit run).  The
// quit of an --exit run waits for the last status posts in a thread of its
// own and is then posted to the GUI thread: no thread here that holds the GDK
// lock, nor the GUI thread, waits for the status receiver.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/config/Constants.hpp"
#include "src/device/Types.hpp"
#include "src/tasks/TaskObserver.hpp"
#include "src/tasks/TaskServices.hpp"

namespace gzell {

inline const std::string statusContextName = "install";

// What a run needs besides the command.  The two cells outlive every run.
struct CommandEnv {
  dzb::AppStateCell* state = nullptr;
  BundleCell* bundle = nullptr;
  std::shared_ptr<TaskServices> services;
  std::shared_ptr<CommandWindow> window;
  std::shared_ptr<TaskObserver> observer;
};

// "install" for INSTALL, "remove" for REMOVE and CONFIG.
std::string processName(CommandKind kind);

// Starts a run.  A run already going (commandRunning, tested and set in one
// update) refuses the new one with a log line: the result is false.
bool runCommand(CommandKind kind, const CommandEnv& env);

// The bytes of an entry as UTF-8 text; a malformed sequence becomes U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// The default WebDAV settings of a run: admin / not-here, port 443, SSL on.
zell::ServiceComm defaultDavComm();

// --- Progress reports -----------------------------------------------------

using CounterCell = base::Cell<int>;

// Posts CBStatus {complete, stage, steps, description, "starting"|"ok"} with
// the counters as they were at the call; a complete report moves the stage
// on.  A failed post is dropped.
void reportStatus(dzb::AppStateCell& state, CounterCell& stageCounter, CounterCell& totalSteps, bool complete,
                  const std::string& description);
void setTotalSteps(CounterCell& totalSteps, const std::vector<Task>& tasks);

// --- Compatibility check and list choice ----------------------------------

// The list for the command and the MFP.  A removal on XWS 1.1 raises
// UnsupportedXWSVersion; another combination without a list raises a
// failure that is not a ZellError.
std::vector<Task> taskList(CommandKind kind, const zell::XWSSupport& support, bool mfpDebugMode);

struct CompatibilityResult {
  zell::MFPDevice device;
  std::vector<zell::App> apps;
  zell::ApiInfo initialSession;
};
// The compatibility check of the MFP at address before a run.  An address
// that is empty or only blanks raises MissingAddress before any request.
CompatibilityResult checkCompatibility(CommandKind kind, const std::string& address, const std::string& email,
                                       dzb::AppStateCell& state, TaskServices& services);

// --- Task execution ---------------------------------------------------------

std::vector<Task> dropRebootTasks(std::vector<Task> tasks, bool skipReboot, const zell::XWSSupport& support);
std::vector<std::pair<StepStatus, Task>> addTaskRows(TaskObserver& observer, const std::vector<Task>& tasks);

using LastTaskDataCell = base::Cell<std::optional<TaskData>>;

TaskData runTaskStep(dzb::AppStateCell& state, CounterCell& stageCounter, CounterCell& totalSteps,
                     LastTaskDataCell& lastTaskData, const TaskData& td, const std::pair<StepStatus, Task>& step);
void runTaskList(dzb::AppStateCell& state, CounterCell& stageCounter, CounterCell& totalSteps,
                 LastTaskDataCell& lastTaskData, const TaskData& initial);
// Ends a panel lock that is still held.  Raises nothing: a failed logout is
// logged at WARNING and changes nothing.
void logoutAfterTasks(const TaskData& initial, LastTaskDataCell& lastTaskData);

// The status-bar text after a list that ran to its end.
std::string completionText(CommandKind kind, const zell::XWSSupport& support);

}  // namespace gzell
