#include "src/window/ProgressWindow.hpp"

namespace gzell {
namespace {

// Runs from a 100 ms timeout; the source holds its own reference to the bar,
// so a run already under way when the window is closed still works on a live
// object.
gboolean pulse(gpointer bar) {
  gdk_threads_enter();
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
  gdk_threads_leave();
  return TRUE;
}

}  // namespace

ProgressWindow showProgressWindow(GtkWindow* parent, const std::string& message) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), message.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  g_object_set(window, "deletable", FALSE, nullptr);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);

  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), message.c_str());
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar), 0.2);
  gtk_box_pack_start(GTK_BOX(box), bar, TRUE, TRUE, 5);
  const guint sourceId =
      g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 100, &pulse, g_object_ref(bar), &g_object_unref);
  gtk_container_add(GTK_CONTAINER(window), box);
  if (gtk_widget_get_visible(GTK_WIDGET(parent))) gtk_widget_show_all(window);
  return ProgressWindow{sourceId, window};
}

void closeProgressWindow(const ProgressWindow& progress) {
  g_source_remove(progress.sourceId);
  gtk_widget_destroy(progress.window);
}

}  // namespace gzell
