// A GTK+ module that only leaves a mark: loaded into a process, it creates
// the file GTK_MARKER_MODULE_FILE names.  The whole-program tests give its
// path where a GTK+ option could be taken from an argument, and the mark
// shows whether it was.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void leaveMark() {
  const char* path = std::getenv("GTK_MARKER_MODULE_FILE");
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

// What GTK+ calls in a module it loaded.
extern "C" void gtk_module_init(int*, char***) {}
