#include "src/program/Gzell.hpp"
#include "src/window/ProgramEnd.hpp"

int main(int argc, char** argv) { gzell::endProgram(gzell::runInstaller(argc, argv)); }
