#include "src/dialogs/QuitHandlers.hpp"

#include "base/Log.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/window/GuiPost.hpp"

namespace gzell {
namespace {

bool quitIfConfirmed(GtkBuilder* builder, const dzb::AppStateCell& state) {
  if (!confirmQuit(builder, state)) return false;
  quitProgram(state);
  return true;
}

}  // namespace

void onQuitMenu(GtkBuilder* builder, const dzb::AppStateCell& state) { quitIfConfirmed(builder, state); }

bool onMainWindowDelete(GtkBuilder* builder, const dzb::AppStateCell& state) {
  return !quitIfConfirmed(builder, state);
}

void quitProgram(const dzb::AppStateCell&) {
  base::Logger("UIDialogs").info("Application shutting down...");
  quitMainLoop();
}

}  // namespace gzell
