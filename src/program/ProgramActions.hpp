#pragma once
// What start-up makes once and every handler and thread shares until the
// process ends, and the front end's actions bound to it: the one place where
// a menu item, a key or a start-up step meets the dialog or run it starts.

#include <gtk/gtk.h>

#include <memory>

#include "libdzb/Deskra/AppState.hpp"
#include "src/config/DevConfig.hpp"
#include "src/device/DeviceLibrary.hpp"
#include "src/device/Types.hpp"
#include "src/program/CommandLine.hpp"
#include "src/program/StartupWorker.hpp"
#include "src/tasks/TaskObserver.hpp"
#include "src/tasks/TaskServices.hpp"
#include "src/window/FrontEnd.hpp"
#include "src/window/GtkTaskObserver.hpp"

namespace gzell {

struct Program {
  Command command;
  DevConfig dev;
  dzb::AppStateCell state{dzb::defaultAppState()};
  BundleCell bundle;
  StartupStepsLeft startupStepsLeft;
  GtkBuilder* builder = nullptr;
  GtkWindow* mainWindow = nullptr;
  std::unique_ptr<DeviceLibrary> device;
  std::shared_ptr<TaskServices> services;
  std::shared_ptr<GtkRunWindow> window;
  std::shared_ptr<TaskObserver> observer;
  FrontEnd frontEnd;
};

// Sets the main window's controls from the state.
void refreshControls(Program& p);

// Starts the installer anew without arguments (the restartProgram setting,
// else this program's own file); false when that file is missing.
bool restartInstaller();

// The front end's actions, each bound to p; p outlives them.
FrontEndActions programActions(Program& p);

}  // namespace gzell
