/*
 * Leads the quit menu and the closing of the main window through one path: ask if needed, log,
 * then stop the main loop.
 */
#include "src/QuitHandlers.hpp"

#include "base/Log.hpp"
#include "src/GuiPost.hpp"
#include "src/UIDialogs.hpp"

namespace gzell {
namespace {

bool quitIfConfirmed(GtkBuilder* builder, const dzb::AppStateCell& state) {
  if (!confirmQuit(builder, state)) return false;
  base::Logger("UIDialogs").info("Application shutting down...");
  quitMainLoop();
  return true;
}

}  // namespace

void onQuitMenu(GtkBuilder* builder, const dzb::AppStateCell& state) { quitIfConfirmed(builder, state); }

bool onMainWindowDelete(GtkBuilder* builder, const dzb::AppStateCell& state) {
  // Inverted, because a GTK+ delete handler that returns true keeps the window open.
  return !quitIfConfirmed(builder, state);
}

}  // namespace gzell
