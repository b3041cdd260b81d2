#include "src/window/ProgramEnd.hpp"

#include <gdk/gdkx.h>

#include "base/Log.hpp"
#include "platform/Process.hpp"

namespace gzell {
namespace {

// Xlib calls this once the connection is broken; it must not return.
int onDisplayLost(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  base::Logger("gzell").error(std::string("The connection to the X display ") + (name != nullptr ? name : "") +
                              " was lost; the installer ends.");
  endProgram(1);
}

}  // namespace

void endProgram(int status) {
  base::logging::whileQuiet([status] { platform::endProcess(status); });
  platform::endProcess(status);  // not reached: whileQuiet runs the end
}

void endProgramWhenDisplayIsLost() { XSetIOErrorHandler(&onDisplayLost); }

}  // namespace gzell
