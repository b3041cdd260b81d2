#include "src/program/Gzell.hpp"

int main(int argc, char** argv) { return gzell::runInstaller(argc, argv); }
