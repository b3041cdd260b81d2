#pragma once
// The ways the user ends the installer from its main window: the menu item
// "exit" (and Control+q) and the window's close button quit at once while no
// install or removal runs, and otherwise only after the user has confirmed
// it; every such end, and the restarts the user asks for, goes through
// quitProgram.  GUI thread.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

// Once confirmed (confirmQuit asks only while a command runs): the main
// window goes, a run going is cut as a confirmed close cuts it, the main loop
// is left at once, and waitAfterTheMainLoop waits for the status posts
// queued once it has returned.  Hands in no status message of its own.
void onQuitMenu(GtkBuilder* builder, dzb::AppStateCell& state);
// The "delete_event" answer: true keeps the window (the user declined).
// Confirmed with a run going, the run is cut at once: no request but the
// status poster's is sent from here on (holdNewTransfers), no status message
// but the exit message of the window's take-down is queued (the state's
// onlyExitMessage), the main loop is left (quitProgram), and
// waitAfterTheMainLoop waits for the posts once it has returned.  Otherwise
// the window goes at once and the program ends once the status posts, the
// exit message among them, have ended (waitForLastPosts).
bool onMainWindowDelete(GtkBuilder* builder, dzb::AppStateCell& state);

// The main window destroyed by another X client while the main loop runs:
// says so (WARNING) and ends the program as a confirmed Quit does; the
// window's take-down has handed in the exit message.
void onMainWindowDestroyed(dzb::AppStateCell& state);

// After the main loop has returned, when an end above left it at once: waits
// for the posts queued (after a cut, the exit message of the window's
// take-down the last of them) as waitForLastPosts does; nothing otherwise.
// GUI thread, holding the GDK lock as the main loop left it: no post needs
// the lock, and a cut run's threads touch no widget of the window gone
// meanwhile.
void waitAfterTheMainLoop(const dzb::AppStateCell& state);

// Waits, for langSwitchPostWait at most, until no status post is pending;
// then logs (WARNING) the messages still not confirmed or not sent.  Waits
// for the network: never on the GUI thread while the main loop runs, nor
// under the GDK lock while a thread that needs the lock is to go on.
void waitForLastPosts(const dzb::AppStateCell& state);

// What an end that cannot wait leaves undone, for its log line: the run cut
// short (the step that was running) and the status messages not confirmed
// or not sent; "" when nothing.  Any thread; never fails.
std::string undoneAtDisplayEnd(const dzb::AppStateCell& state) noexcept;

// The status of a program the user ends: with a command on the command line
// 0 only once a run of it has succeeded (and no run is going), else 1;
// without one 0.  A script that gave a command can so tell its success from
// every other end.
int userEndStatus(const dzb::InstallerAppState& state);

// The WARNING of a run the user's end cuts short, naming the command and the
// step that runs; nothing while no run goes.
std::optional<std::string> cutRunWarning(const dzb::InstallerAppState& state);

// Ends the program as the user asked (the quit already confirmed): the
// warning of a run cut short, then the main loop left with userEndStatus.
void quitProgram(const dzb::AppStateCell& state);

}  // namespace gzell
