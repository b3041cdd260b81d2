#include <cstdlib>

#include "platform/Process.hpp"
#include "src/program/Gzell.hpp"
#include "src/window/ProgramEnd.hpp"

// The C library's exit(), replaced in the whole process: the dynamic linker
// finds the program's own definition before the C library's, so a library's
// exit() comes here (the installer itself never calls it: it ends through
// endProgram).  Such an end is said and made through the program's end, and
// a thread that calls exit() while an end is under way waits for it: no exit
// handler runs under the threads that still run.
extern "C" [[noreturn]] void exit(int status) noexcept { gzell::endForAnExit(status); }

int main(int argc, char** argv) {
  // A launcher or a service manager may start the program with a standard
  // stream closed: the signal pipe or the log would take its number.
  platform::openStandardStreams();
  gzell::endProgramOnEveryExit();
  gzell::endProgramOnTerminationSignals();
  gzell::endProgram(gzell::runInstaller(argc, argv));
}
