#pragma once
// The start-up work that needs the network and the disk, in a thread of its
// own beside the main loop: end the initialising state, choose the master
// store server, fetch the region list, make sure a store bundle is stored and
// loaded, then carry out --install or --remove or start the update thread.

#include <optional>
#include <string>

#include "base/Cell.hpp"

#include "src/window/FrontEnd.hpp"
#include "src/window/ProgressWindow.hpp"

namespace gzell {

// The master server: --server-master, else (only without --server-local) the
// developer file's main_server, else the built-in default.  store: whether
// the choice is written into masterServer (the default is already there).
struct MasterServerChoice {
  std::string server;
  bool store = false;
  friend bool operator==(const MasterServerChoice&, const MasterServerChoice&) = default;
};
MasterServerChoice chooseMasterServer(const std::optional<std::string>& cmdServerMaster,
                                      const std::optional<std::string>& cmdServerLocal,
                                      const std::optional<std::string>& devMainServer,
                                      const std::string& defaultServer);

// The steps a start that took the unreachable path still owes: the stored
// bundle, and the update check unless a command (--install, --remove) was
// given, as after a good start.  Set there, taken by the first resumeStartup.
struct StartupStepsOwed {
  bool updateCheck = false;
  friend bool operator==(const StartupStepsOwed&, const StartupStepsOwed&) = default;
};
using StartupStepsLeft = base::Cell<std::optional<StartupStepsOwed>>;

struct StartupInputs {
  std::optional<std::string> devMainServer;
  std::optional<std::string> cmdServerMaster;
  std::optional<std::string> cmdServerLocal;
  bool cmdInstall = false;
  bool cmdRemove = false;
  // Nobody watches (--no-gui with --exit or --exit-on-error): a start-up
  // failure that prevents the command ends the program with status 1.
  bool unattendedExit = false;
  // --exit or --exit-on-error: with the window shown, a start that cannot
  // reach the store ends the program with status 1 once the network error
  // box is answered (unattended, at once).
  bool exitAfterCommand = false;
  // Whether the bundle cell holds a bundle (after the load).
  std::function<bool()> bundleLoaded;
  // Set when the store could not be reached (none: not recorded).
  StartupStepsLeft* stepsLeft = nullptr;
};

// The worker's body.  Every failure is logged; the progress window is closed
// and the completion step posted on every path.
void startupWorker(FrontEnd& frontEnd, const StartupInputs& inputs, ProgressWindow progress);

// The store answers again (a proxy test or the developer options' refresh
// reached it) after a start that could not reach it: in a thread of its own
// the start's remaining steps run as after a good start (the stored bundle
// downloaded when missing and loaded, then the update check unless a command
// was given), with bundleUpdating set until the bundle is loaded.  --install
// and --remove are not acted on: the user presses the button.  Only the first call after such
// a start does anything; any other returns at once.  Any thread; frontEnd
// outlives the steps.
void resumeStartup(FrontEnd& frontEnd, StartupStepsLeft& stepsLeft);

}  // namespace gzell
