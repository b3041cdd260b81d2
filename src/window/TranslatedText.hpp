#pragma once
// Defines name() as the translation of an English text, looked up on its
// first use from whichever thread and kept for the rest of the run (never
// destroyed: threads may read it until the process ends).

#include <string>

#include "src/window/Messages.hpp"

#define GZELL_TRANSLATED_TEXT(name, english)                                       \
  const std::string& name() {                                                      \
    static const std::string& value = *new std::string(::gzell::translate(english)); \
    return value;                                                                  \
  }
