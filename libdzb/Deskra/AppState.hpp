#pragma once
// The installer's shared state: one record, one mutex-guarded cell that every
// thread reads and changes.  A change holds the cell only while it computes,
// never while it waits for the network, a device or the GUI thread.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Cell.hpp"
#include "libzell/Network/Deskra/Proxy.hpp"

namespace dzb {

// The status-callback poster's queue of messages; defined with the poster.
// The record holds it shared, so every copy names the same queue.
class CallbackQueue;

// Where a command run is: its command as the status messages name it
// ("install" or "remove") and the label of its step as the step's row shows it.
struct RunStep {
  std::string command;
  std::string label;

  friend bool operator==(const RunStep&, const RunStep&) = default;
};

struct InstallerAppState {
  bool commandRunning = false;     // an install or removal command runs
  bool bundleUpdating = false;     // an update check runs
  bool installerUpdating = false;  // the self-update retrieves or applies an update
  bool skipReboot = false;         // take every Reboot task out of the task list
  bool initializing = true;        // start-up is not over
  bool mfpDebugMode = false;       // SetDebug before InstallApp
  bool storeReachable = false;     // the store service answered
  bool skipScreensaver = false;
  bool cleanInstall = false;
  std::optional<std::string> localServer;  // the selected store site
  std::optional<zell::Proxy> proxySettings;  // absent: direct connections
  std::string masterServer;                // where the region query goes
  std::vector<std::string> regionSites;    // the sites of the current region
  bool exitWhenDone = false;
  bool exitOnError = false;
  bool exterminateColony = true;  // delete the colony file once it was sent
  // The command given on the command line ("install" or "remove"); absent: none.
  std::optional<std::string> lineCommand;
  // The last run that ended ran that command and succeeded.
  bool lineCommandSucceeded = false;
  std::optional<RunStep> runStep;  // set from a run's start to its end
  std::optional<std::string> callbackUrl;
  int pendingPosts = 0;  // status posts started and not yet finished
  // Of pendingPosts, one is posted and its reply has not come yet.
  bool postUnanswered = false;
  // An --exit run has ended and waits for its last status posts: the first
  // post that fails gives up the messages still waiting (and clears it).
  bool endOfRunWait = false;
  // A run cut short by a close ends: of the status messages, only "exit" is
  // still handed to the poster (nothing follows it).
  bool onlyExitMessage = false;
  std::shared_ptr<CallbackQueue> callbackQueue;  // null: no status messages are sent

  friend bool operator==(const InstallerAppState&, const InstallerAppState&) = default;
};

// The record at program start: the defaults above, masterServer the
// production store URL of the store settings in force.
InstallerAppState defaultAppState();

using AppStateCell = base::Cell<InstallerAppState>;

// A consistent snapshot; later changes do not touch it.
inline InstallerAppState readAppState(const AppStateCell& cell) { return cell.read(); }

// change(InstallerAppState&) edits a copy of the current record, which is put
// into the cell when change returns; when it throws the cell keeps the old
// record and the exception passes on.  Whatever change needs is to be fetched
// before the call.  Returns what change returns.
template <typename F>
auto modifyAppState(AppStateCell& cell, F&& change) {
  return cell.update(std::forward<F>(change));
}

// The base URL of the store requests: the selected site followed by "/", else
// the production store URL followed by "/".
std::string siteBaseUrl(const InstallerAppState& state);

}  // namespace dzb
