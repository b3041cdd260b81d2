#include "libdzb/Deskra/BundleLoad.hpp"

#include <gtk/gtk.h>
#include <libintl.h>

namespace dzb {
namespace {

gboolean showCorruptDataDialog(gpointer data) {
  auto* parent = static_cast<GtkWindow*>(data);
  gdk_threads_enter();
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             corruptDataTitle);
  gtk_dialog_add_button(GTK_DIALOG(dialog), gettext("OK"), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), corruptDataTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", corruptDataMessage);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_main_quit();
  gdk_threads_leave();
  return FALSE;
}

}  // namespace

void postCorruptDataDialog(GtkWindow* parent) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &showCorruptDataDialog, parent, nullptr);
}

}  // namespace dzb
