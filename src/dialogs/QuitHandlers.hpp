#pragma once
// The two ways the user ends the installer from its main window: the menu
// item "exit" (and Control+q) and the window's close button.  Both quit at
// once while no install or removal runs, and otherwise only after the user
// has confirmed it.  GUI thread.

#include <gtk/gtk.h>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

void onQuitMenu(GtkBuilder* builder, const dzb::AppStateCell& state);
// The "delete_event" answer: true keeps the window (the user declined).
bool onMainWindowDelete(GtkBuilder* builder, const dzb::AppStateCell& state);

// The end of a quit, once decided (confirmed, or the main window gone):
// the info line, and the main loop left.
void quitProgram(const dzb::AppStateCell& state);

}  // namespace gzell
