// A GTK+ module that closes a program's main window when the process gets
// SIGUSR1, as a user clicking the window's close button would (the window
// gets a delete event from the main loop), and answers Yes to the question
// that may follow (with GTK_WINDOW_CLOSER_ANSWER=none it leaves it open).
// With GTK_WINDOW_CLOSER_WAY=quit it chooses the menu's Quit instead (the
// menu item of builder id "exit").  The whole-program tests load it with
// GTK_MODULES to end the program in the middle of a run.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace {

bool closing = false;

// The first toplevel window shown that is no dialog.
GtkWidget* mainWindow() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr && found == nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!GTK_IS_DIALOG(w) && gtk_widget_get_visible(w) && gtk_widget_get_window(w) != nullptr) found = w;
  }
  g_list_free(all);
  return found;
}

void findQuitItem(GtkWidget* widget, gpointer found) {
  auto* item = static_cast<GtkWidget**>(found);
  if (*item != nullptr) return;
  const gchar* id = GTK_IS_BUILDABLE(widget) ? gtk_buildable_get_name(GTK_BUILDABLE(widget)) : nullptr;
  if (GTK_IS_MENU_ITEM(widget) && id != nullptr && std::string_view(id) == "exit")
    *item = widget;
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), &findQuitItem, found);
}

// The menu item Quit; null when there is none.  A menu lives in a top-level
// window of its own.
GtkWidget* quitItem() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr && found == nullptr; l = l->next) findQuitItem(GTK_WIDGET(l->data), &found);
  g_list_free(all);
  return found;
}

bool byQuit() {
  const char* way = std::getenv("GTK_WINDOW_CLOSER_WAY");
  return way != nullptr && std::string_view(way) == "quit";
}

// Runs from the main loop with the GDK lock held (gdk_threads_add_idle).
gboolean closeMainWindow(gpointer) {
  if (byQuit()) {
    if (GtkWidget* item = quitItem()) {
      closing = true;
      gtk_menu_item_activate(GTK_MENU_ITEM(item));
    }
    return FALSE;
  }
  if (GtkWidget* window = mainWindow()) {
    closing = true;
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  return FALSE;
}

gboolean onSignal(gpointer) {
  gdk_threads_add_idle(&closeMainWindow, nullptr);
  return TRUE;  // a second signal closes the window again
}

gboolean answerYes(gpointer data) {
  gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_YES);
  g_object_unref(data);
  return FALSE;
}

// Every widget's "map": a message box shown after the close is answered.
gboolean onMap(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* widget = G_OBJECT(g_value_get_object(&values[0]));
  if (!closing || !GTK_IS_MESSAGE_DIALOG(widget)) return TRUE;
  const char* answer = std::getenv("GTK_WINDOW_CLOSER_ANSWER");
  if (answer != nullptr && std::string_view(answer) == "none") {
    // On the program's output, for the test to see that the box was up.
    g_printerr("window closer: the question left open\n");
    return TRUE;
  }
  gdk_threads_add_idle(&answerYes, g_object_ref(widget));
  return TRUE;
}

}  // namespace

// What GTK+ calls in a module it loaded.
extern "C" void gtk_module_init(int*, char***) {
  g_type_class_ref(GTK_TYPE_WIDGET);  // its signals exist from here on
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &onMap, nullptr, nullptr);
  g_unix_signal_add(SIGUSR1, &onSignal, nullptr);
}
