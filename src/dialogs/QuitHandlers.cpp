#include "src/dialogs/QuitHandlers.hpp"

#include "base/Log.hpp"
#include "src/device/ErrorDialogs.hpp"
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

int userEndStatus(const dzb::InstallerAppState& state) {
  if (!state.lineCommand) return 0;
  return state.lineCommandSucceeded && !state.runStep ? 0 : 1;
}

std::optional<std::string> cutRunWarning(const dzb::InstallerAppState& state) {
  if (!state.runStep) return std::nullopt;
  const std::string run = state.runStep->command == "install" ? "install" : "removal";
  return "The " + run + " was stopped while \"" + state.runStep->label +
         "\" was running; the MFP may be left partly configured.";
}

void quitProgram(const dzb::AppStateCell& state) {
  const dzb::InstallerAppState now = dzb::readAppState(state);
  if (const auto warning = cutRunWarning(now)) base::Logger(mainLoggerName).warning(*warning);
  base::Logger("UIDialogs").info("Application shutting down...");
  quitMainLoop(userEndStatus(now));
}

}  // namespace gzell
