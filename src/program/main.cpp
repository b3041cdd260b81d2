#include "src/program/Gzell.hpp"
#include "src/window/ProgramEnd.hpp"

int main(int argc, char** argv) {
  gzell::endProgramOnEveryExit();
  gzell::endProgram(gzell::runInstaller(argc, argv));
}
