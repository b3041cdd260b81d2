#pragma once
// How the installer ends.  Detached threads (a command run, the status
// poster, an update check, a dialog's worker) may still run when the program
// ends; they read the program's state, its settings and the logging set-up.
// So the process never runs its exit handlers and destructors under them: it
// ends at once, after the last log line was written whole.  No end waits
// long for anything: not for a stream nobody reads (standard error in a
// pipe that is not read, a terminal paused with Ctrl+S: it gets what it
// takes at once), nor for a line another thread is writing, nor for the
// state its texts are read from; each ends the process within a few
// seconds whatever its threads and streams do.

#include <functional>
#include <optional>
#include <string>

namespace gzell {

// Ends the process with the status once no log line is being written: the
// log and the standard streams are flushed, no destructor runs.  Every end
// of the program comes here or to one of the ends below, and only the first
// one counts: a thread that comes to an end once another is under way waits
// for it (for ever) and so never runs an exit handler either.
[[noreturn]] void endProgram(int status);

// The end of an exit() that the installer did not call itself (a library's,
// or one from the C library): an ERROR line naming the status and what the
// end drops (setDroppedAtEnd), then the WARNING that setWarningAtEnd's
// function gives (when it gives one), and the end with the status.
[[noreturn]] void endForAnExit(int status);

// From here on, an exit() from any library ends the program as
// endForAnExit does, with the status given to exit.  Call it first thing in main: the exit
// handlers and destructors registered before it never run, those registered
// later (function-local statics built later) run before it, so the objects
// threads read are built before main or never destroyed, and OpenSSL, which
// registers its clean-up at its first use, is told not to.
void endProgramOnEveryExit();

// From here on, SIGTERM, SIGINT and SIGHUP end the program through its end:
// a WARNING naming the signal and what the end drops (setDroppedAtEnd),
// then the WARNING that setWarningAtEnd's function gives (when it gives
// one), and the process ends by the signal, as a shell expects of it.
// Another one within a second of the first is ignored, so that the lines
// are still written (a terminal's hang-up comes twice, a logout's SIGTERM
// and SIGHUP at once); one that comes later ends the process at once by its
// default action.  From the first one on, job control stops the program no
// more.  No line is written inside a signal handler: a thread of its own
// takes the signals.  Call it first thing in main, with
// endProgramOnEveryExit.
void endProgramOnTerminationSignals();

// What a signal's end and a library's exit say after their own line
// (nothing: std::nullopt).  It runs on a thread of the end's own, which
// holds no lock, and must make no GTK+ call; an end that does not get it
// within a second goes on without.
void setWarningAtEnd(std::function<std::optional<std::string>()> warning);

// What the end of a signal or of a library's exit drops, added to its line
// after a colon ("" when it drops nothing: the line ends as before).  Runs
// as setWarningAtEnd's function does.
void setDroppedAtEnd(std::function<std::string()> dropped);

// From here on, the X display ends the program as endProgram(1) does, with
// an ERROR line in the log, instead of GDK's own exit (which would run the
// exit handlers under the running threads): a lost connection, and an X
// protocol error that no error trap of GDK catches (a request on a window
// that another X client destroyed).  Errors inside gdk_error_trap_push and
// gdk_error_trap_pop are left to GDK as before: it installs its own handler
// for the trap's time and puts this one back after.  Call once the display
// is open, outside any error trap.
void endProgramOnDisplayFailure();

// What such an end leaves undone, added to its ERROR line: undone gives a
// text ("" when nothing is left undone).  It runs on a thread of the end's
// own while the thread that meets the end may be inside an X call, so it
// must not call X; an end that does not get it within a second goes on
// without.
void setUndoneAtDisplayEnd(std::function<std::string()> undone);

}  // namespace gzell
