#pragma once
// The installer's entry: start-up in its fixed order, the main window, the
// start-up worker and the GTK+ main loop.

namespace gzell {

// Runs the installer; gives the process's exit status (0 when the main loop
// ended normally, 1 for a refused command line, a failed start-up, or an
// unattended command that failed).
int runInstaller(int argc, char** argv);

}  // namespace gzell
