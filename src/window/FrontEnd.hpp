#pragma once
// What the main window's handlers and the start-up worker work with: the
// builder, the main window, the state cell and the actions of the other parts
// of the program, connected by name at start (tests give fakes).  Every
// action named here is set before the main loop runs.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

struct FrontEndActions {
  // The command runner with the builder, the state cell and the bundle cell.
  std::function<void(bool install)> runCommand;
  // The first download of the store bundle (returns when the attempt ended):
  // nothing when the bundle was stored, else why not ("its download from
  // https://store.example/api-1/installer/package was empty",
  // retrieveBundle).
  std::function<std::optional<std::string>()> fetchBundle;
  // Loads the stored bundle into the bundle cell (the damaged-data dialog on
  // a bad file).
  std::function<void()> loadStoreBundle;
  std::function<void()> removeOldInstallers;
  std::function<void(bool askedByUser)> checkForUpdates;
  // The "Network Connection Error" box; afterAnswer (when set) runs once it
  // is answered.
  std::function<void(std::function<void()> afterAnswer)> postNetworkErrorDialog;
  // The store answers again after a start that could not reach it: the
  // start's remaining steps run in a thread of their own (only the first
  // time; returns at once).  Any thread.
  std::function<void()> storeReachedAgain;
  std::function<void()> showProxyDialog;
  std::function<void()> showLanguageDialog;
  std::function<void()> showDevOptionsDialog;
  std::function<void()> showAboutWindow;
  std::function<void()> onQuitMenu;
  // True keeps the window (the user declined to quit).
  std::function<bool()> onMainWindowDelete;
  std::function<void()> openSupportPage;
  std::function<void()> onCustomerFeedback;
  // Whether the installer may end now: true with no command running, else
  // the answer to the question quitting asks.
  std::function<bool()> confirmQuit;
  // Starts the installer anew without arguments; false when its program
  // file is missing.
  std::function<bool()> restartInstaller;
  // Ends the program as the user asked (the quit confirmed already).
  std::function<void()> quitProgram;
};

struct FrontEnd {
  GtkBuilder* builder = nullptr;
  GtkWindow* mainWindow = nullptr;
  dzb::AppStateCell* state = nullptr;
  FrontEndActions actions;
};

}  // namespace gzell
