#include "libdzb/Deskra/BundleLoad.hpp"

#include <gtk/gtk.h>
#include <libintl.h>

#include <functional>

namespace dzb {
namespace {

struct CorruptDataDialog {
  GtkWindow* parent;
  std::function<void()> end;
};

gboolean showCorruptDataDialog(gpointer data) {
  const auto* box = static_cast<const CorruptDataDialog*>(data);
  gdk_threads_enter();
  GtkWidget* dialog = gtk_message_dialog_new(box->parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                             "%s", corruptDataTitle);
  gtk_dialog_add_button(GTK_DIALOG(dialog), gettext("OK"), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), corruptDataTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", corruptDataMessage);
  gtk_dialog_run(GTK_DIALOG(dialog));
  bool ended = false;
  if (box->end) {
    try {
      box->end();
      ended = true;
    } catch (...) {  // nothing crosses the callback: the loop is left below
    }
  }
  if (!ended) gtk_main_quit();
  gdk_threads_leave();
  return FALSE;
}

}  // namespace

void postCorruptDataDialog(GtkWindow* parent, std::function<void()> end) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &showCorruptDataDialog, new CorruptDataDialog{parent, std::move(end)},
                  [](gpointer data) { delete static_cast<CorruptDataDialog*>(data); });
}

}  // namespace dzb
