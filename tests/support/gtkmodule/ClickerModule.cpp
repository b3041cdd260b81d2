// A GTK+ module that clicks a program's controls one after the other, as a
// user would, once the process gets SIGUSR2: GTK_CLICKER_STEPS names them,
// separated by commas, each by its builder id (a menu item or a button of the
// program's user-interface file) or by a button's label.  A step waits until
// its widget is shown and sensitive and no message box is up (looked at every
// 50 ms from the main loop), then activates it and writes its name as a line
// to the file GTK_CLICKER_FILE names.  The whole-program tests load it with
// GTK_MODULES to drive the main window and its dialogs.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> steps;
std::size_t next = 0;

std::string nameOf(GtkWidget* widget) {
  if (GTK_IS_BUILDABLE(widget)) {
    const gchar* id = gtk_buildable_get_name(GTK_BUILDABLE(widget));
    if (id != nullptr && *id != '\0') return id;
  }
  return "";
}

bool matches(GtkWidget* widget, const std::string& step) {
  if (nameOf(widget) == step) return true;
  if (!GTK_IS_BUTTON(widget)) return false;
  const gchar* label = gtk_button_get_label(GTK_BUTTON(widget));
  return label != nullptr && step == label;
}

struct Search {
  const std::string* step;
  GtkWidget* found;
};

void visit(GtkWidget* widget, gpointer data) {
  auto* search = static_cast<Search*>(data);
  if (search->found != nullptr) return;
  if (matches(widget, *search->step)) {
    search->found = widget;
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), &visit, data);
}

// The widget the step names among every window's widgets, or null; and
// whether a message box is shown.
GtkWidget* find(const std::string& step, bool& boxShown) {
  Search search{&step, nullptr};
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(window)) boxShown = true;
    visit(window, &search);
  }
  g_list_free(all);
  return search.found;
}

// Runs from the main loop with the GDK lock held (gdk_threads_add_timeout).
gboolean tryNextStep(gpointer) {
  if (next >= steps.size()) return FALSE;
  bool boxShown = false;
  GtkWidget* widget = find(steps[next], boxShown);
  if (boxShown || widget == nullptr || !gtk_widget_get_visible(widget) || !gtk_widget_is_sensitive(widget))
    return TRUE;
  if (const char* path = std::getenv("GTK_CLICKER_FILE")) std::ofstream(path, std::ios::app) << steps[next] << "\n";
  ++next;
  if (GTK_IS_MENU_ITEM(widget))
    gtk_menu_item_activate(GTK_MENU_ITEM(widget));
  else if (GTK_IS_BUTTON(widget))
    gtk_button_clicked(GTK_BUTTON(widget));
  return next < steps.size() ? TRUE : FALSE;
}

gboolean onSignal(gpointer) {
  gdk_threads_add_timeout(50, &tryNextStep, nullptr);
  return FALSE;  // once
}

}  // namespace

// What GTK+ calls in a module it loaded.
extern "C" void gtk_module_init(int*, char***) {
  if (const char* list = std::getenv("GTK_CLICKER_STEPS")) {
    std::istringstream in(list);
    for (std::string step; std::getline(in, step, ',');)
      if (!step.empty()) steps.push_back(step);
  }
  g_unix_signal_add(SIGUSR2, &onSignal, nullptr);
}
