#pragma once
// The hidden "Development Options" dialog (Control+Shift+D): which store
// servers the installer talks to and three switches of the shared state, for
// the rest of the run.  Nothing is written to a file.  Logger: "ConfigDev".

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

inline const std::string configDevLogger = "ConfigDev";

// The built-in main store servers: the production store, then the
// development store.
std::vector<std::string> storeServerUrls();

// The rows of a text list and the row to make active (nothing for no row).
struct ComboChoice {
  std::vector<std::string> rows;
  std::optional<int> active;
  friend bool operator==(const ComboChoice&, const ComboChoice&) = default;
};

// The main server list: masterServer first when it is neither built-in URL
// (exact text), then the built-in ones; the row of masterServer active.
ComboChoice mainServerChoice(const std::string& masterServer);
// The region list: the region's sites in order; the first row equal to
// localServer (the empty text when unset) active, else row 0.
ComboChoice regionChoice(const dzb::InstallerAppState& state);

// Refills the region list from the state and selects the site in use.  GUI
// thread.
void fillRegionCombo(const dzb::AppStateCell& state, GtkComboBox* regionList);

// Builds and shows the dialog, modal over mainWindow, and returns.  Its Close
// button refreshes the region information of the main server in a thread,
// stores in storeReachable whether the store answered, runs refreshControls
// (the main window's control sensitivity) in the main loop, closes the
// dialog and, when the store did not answer, shows "Server not responding";
// when it answered, storeReached (when given) runs first, in that thread.
// The state cell must outlive the program's threads.  GUI thread.
void showDevOptionsDialog(GtkWindow* mainWindow, dzb::AppStateCell& state, std::function<void()> refreshControls,
                          std::function<void()> storeReached = {});

}  // namespace gzell
