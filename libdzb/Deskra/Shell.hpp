#pragma once
// Opening a document or a web page in the program the desktop associates with
// it (GIO's default handler; no shell command line is built).

#include <string>

namespace dzb {

// target is a URL (it has a scheme) or a file path (relative paths start at
// the current folder).  True when a handler took it; false when none is
// available or the file does not exist.  Does not wait for the handler,
// raises nothing, logs nothing.
bool openWithShell(const std::string& target);

}  // namespace dzb
