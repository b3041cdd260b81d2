#pragma once
// Which of the main window's controls the user may use, from five flags of
// the installer state.  Every part that changes one of the flags calls
// updateControlSensitivity right after.

#include <gtk/gtk.h>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

struct ControlSensitivity {
  bool install = false;            // installButton
  bool removalAndUpdate = false;   // deleteButton, updateCheck
  bool inputs = false;             // the four entries and the language item

  friend bool operator==(const ControlSensitivity&, const ControlSensitivity&) = default;
};

ControlSensitivity controlSensitivity(const dzb::InstallerAppState& state);

// Reads the state once and sets all eight controls.  GUI thread or GDK lock
// held (the lock is taken before the state cell, never the other way).
void updateControlSensitivity(GtkBuilder* builder, const dzb::AppStateCell& stateCell);

}  // namespace gzell
