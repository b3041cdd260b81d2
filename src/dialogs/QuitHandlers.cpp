#include "src/dialogs/QuitHandlers.hpp"

#include <atomic>
#include <chrono>

#include "base/Log.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Clock.hpp"
#include "src/config/Constants.hpp"
#include "src/config/Settings.hpp"
#include "src/device/ErrorDialogs.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/tasks/Callback.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"

namespace gzell {
namespace {

const char* const partlyConfigured = "the MFP may be left partly configured";

// Set by an end that leaves the main loop at once: the end waits for the last
// posts once the loop has returned (waitAfterTheMainLoop).
std::atomic<bool> postsWaitAfterTheLoop{false};

// "install was stopped while "<step>" was running"; nothing while no run goes.
std::optional<std::string> cutRun(const dzb::InstallerAppState& state) {
  if (!state.runStep) return std::nullopt;
  const std::string run = state.runStep->command == "install" ? "install" : "removal";
  return run + " was stopped while \"" + state.runStep->label + "\" was running";
}

// Leaves the main loop at once; the last posts are waited for after it.  A
// run going is cut short there: it sends no further request, to the MFP or
// anywhere, and hands in no further status message; only the status poster
// goes on (and the exit message of the window's take-down is still taken).
void quitWaitingAfterTheLoop(dzb::AppStateCell& state) {
  if (dzb::readAppState(state).runStep) {
    zell::http::holdNewTransfers();
    dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.onlyExitMessage = true; });
  }
  postsWaitAfterTheLoop = true;
  quitProgram(state);
}

// The main window's confirmed close without a run going: GTK+ destroys the
// window once the close request is answered, and its take-down hands in the
// exit message; the wait for the posts starts after that, on a thread of its
// own, and the main loop is left after it.
void quitAfterLastPosts(const dzb::AppStateCell& state) {
  const int status = userEndStatus(dzb::readAppState(state));
  base::Logger("UIDialogs").info("Application shutting down...");
  announceMainLoopQuit();
  postIdle("the end", [&state, status] {
    startThread("the last status posts", [&state, status] {
      waitForLastPosts(state);
      postIdle("the end", [status] { quitMainLoop(status); });
    });
  });
}

}  // namespace

void onQuitMenu(GtkBuilder* builder, dzb::AppStateCell& state) {
  if (!confirmQuit(builder, state)) return;
  // The window goes now, not only once the last posts have ended: the main
  // loop, which would draw it, is left.
  gtk_widget_hide(GTK_WIDGET(lookupObject(builder, windowCast, mainWindowId)));
  gdk_flush();
  quitWaitingAfterTheLoop(state);
}

bool onMainWindowDelete(GtkBuilder* builder, dzb::AppStateCell& state) {
  if (!confirmQuit(builder, state)) return true;
  if (!dzb::readAppState(state).runStep) {
    quitAfterLastPosts(state);
    return false;
  }
  // GTK+ destroys the window once this returns, and its take-down hands in
  // the exit message, which the end waits for after the main loop.
  quitWaitingAfterTheLoop(state);
  return false;
}

void onMainWindowDestroyed(dzb::AppStateCell& state) {
  base::Logger(mainLoggerName).warning("The main window was destroyed by another X client; the installer ends.");
  quitWaitingAfterTheLoop(state);
}

void waitAfterTheMainLoop(const dzb::AppStateCell& state) {
  if (!postsWaitAfterTheLoop.exchange(false)) return;
  waitForLastPosts(state);
}

void waitForLastPosts(const dzb::AppStateCell& state) {
  auto& clock = platform::systemClock();
  const auto deadline = clock.now() + installerSettings().langSwitchPostWait;
  while (!noPostPending(state) && clock.now() < deadline) clock.sleepFor(std::chrono::milliseconds(10));
  if (const std::string left = undeliveredPostsText(state); !left.empty())
    base::Logger(mainLoggerName).warning("The installer ends: " + left + ".");
}

std::string undoneAtDisplayEnd(const dzb::AppStateCell& state) noexcept {
  try {
    std::string undone;
    if (const auto cut = cutRun(dzb::readAppState(state))) undone = "the " + *cut + ", " + partlyConfigured;
    if (const std::string left = undeliveredPostsText(state); !left.empty())
      undone += (undone.empty() ? "" : "; ") + left;
    return undone;
  } catch (...) {
    return "";
  }
}

int userEndStatus(const dzb::InstallerAppState& state) {
  if (!state.lineCommand) return 0;
  return state.lineCommandSucceeded && !state.runStep ? 0 : 1;
}

std::optional<std::string> cutRunWarning(const dzb::InstallerAppState& state) {
  const auto cut = cutRun(state);
  if (!cut) return std::nullopt;
  return "The " + *cut + "; " + partlyConfigured + ".";
}

void quitProgram(const dzb::AppStateCell& state) {
  const dzb::InstallerAppState now = dzb::readAppState(state);
  if (const auto warning = cutRunWarning(now)) base::Logger(mainLoggerName).warning(*warning);
  base::Logger("UIDialogs").info("Application shutting down...");
  quitMainLoop(userEndStatus(now));
}

}  // namespace gzell
