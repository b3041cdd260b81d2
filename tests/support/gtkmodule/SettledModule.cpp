// A GTK+ module that says when a program has settled: once its main loop has
// a window on the screen and nothing left to do (every request the program
// made reached the X server, and the events that came back were handled), it
// writes "gtk settled" as a line on the standard error stream, once.  A
// whole-program test reads it before it acts on the program's windows from
// outside, so that it never races the program's own start.

#include <gtk/gtk.h>

#include <cstdio>

namespace {

bool windowShown() {
  bool shown = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr && !shown; l = l->next) shown = gtk_widget_get_mapped(GTK_WIDGET(l->data));
  g_list_free(all);
  return shown;
}

// Runs when nothing of higher priority waits.  After a round trip to the X
// server, the events it sent back are handled before the next call.
gboolean whenIdle(gpointer) {
  static int quietRounds = 0;
  if (!windowShown()) return TRUE;
  gdk_flush();
  if (++quietRounds < 2) return TRUE;
  std::fputs("gtk settled\n", stderr);
  std::fflush(stderr);
  return FALSE;
}

}  // namespace

// What GTK+ calls in a module it loaded.
extern "C" void gtk_module_init(int*, char***) { g_idle_add_full(G_PRIORITY_LOW, &whenIdle, nullptr, nullptr); }
