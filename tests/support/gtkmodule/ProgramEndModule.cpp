// A GTK+ module for the whole-program tests of how a program ends.  Loaded
// into it, it writes "an exit handler ran" on standard error when the
// program's exit handlers run (an end through exit(), not one that skips
// them).  With GTK_FAULT_REQUEST set, on SIGUSR1, once no message box is up
// (looked at every 50 ms from the main loop), it makes one request of the
// program's own X connection on an ID of the connection's own range that it
// never made anything with, as a fault of the program's own would, writes
// "a faulty request, serial N" on standard error and waits for the server's
// answer: "free-pixmap", "map-window" or "copy-area" (that ID as the drawable
// to copy from).

#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

void sayAnExitHandlerRan() {
  static const char text[] = "an exit handler ran\n";
  [[maybe_unused]] const auto written = ::write(2, text, sizeof text - 1);
}

bool boxShown() {
  bool shown = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) shown = true;
  g_list_free(all);
  return shown;
}

// Runs from the main loop with the GDK lock held (gdk_threads_add_timeout).
gboolean makeTheFault(gpointer) {
  if (boxShown()) return TRUE;
  Display* display = gdk_x11_get_default_xdisplay();
  const XID nothing = XAllocID(display);
  const std::string request = std::getenv("GTK_FAULT_REQUEST");
  const std::string said = "a faulty request, serial " + std::to_string(NextRequest(display)) + "\n";
  [[maybe_unused]] const auto written = ::write(2, said.data(), said.size());
  if (request == "free-pixmap") {
    XFreePixmap(display, nothing);
  } else if (request == "map-window") {
    XMapWindow(display, nothing);
  } else if (request == "copy-area") {
    GdkWindow* root = gdk_get_default_root_window();
    XCopyArea(display, nothing, GDK_WINDOW_XID(root), DefaultGC(display, DefaultScreen(display)), 0, 0, 1, 1, 0, 0);
  }
  XSync(display, False);
  return FALSE;
}

gboolean onSignal(gpointer) {
  gdk_threads_add_timeout(50, &makeTheFault, nullptr);
  return FALSE;  // once
}

}  // namespace

// What GTK+ calls in a module it loaded.
extern "C" void gtk_module_init(int*, char***) {
  std::atexit(&sayAnExitHandlerRan);
  if (std::getenv("GTK_FAULT_REQUEST") != nullptr) g_unix_signal_add(SIGUSR1, &onSignal, nullptr);
}
