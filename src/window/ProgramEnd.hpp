#pragma once
// How the installer ends.  Detached threads (a command run, the status
// poster, an update check, a dialog's worker) may still run when the program
// ends; they read the program's state, its settings and the logging set-up.
// So the process never runs its exit handlers and destructors under them: it
// ends at once, after the last log line was written whole.

namespace gzell {

// Ends the process with the status once no log line is being written: the
// log and the standard streams are flushed, no destructor runs.
[[noreturn]] void endProgram(int status);

// From here on, a lost connection to the X display ends the program as
// endProgram(1) does, with an ERROR line in the log, instead of GDK's own
// exit (which would run the exit handlers under the running threads).  Call
// once the display is open.
void endProgramWhenDisplayIsLost();

}  // namespace gzell
