#include "src/window/MessageBox.hpp"

#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"

namespace gzell {
namespace {

struct AfterClose {
  std::function<void()> run;
};

void onMessageBoxResponse(GtkDialog* dialog, gint, gpointer data) {
  // Taken out first: a second response finds nothing left to run.
  const std::function<void()> afterClose = std::move(static_cast<AfterClose*>(data)->run);
  static_cast<AfterClose*>(data)->run = nullptr;
  gtk_widget_hide(GTK_WIDGET(dialog));
  if (afterClose) guarded("message box", afterClose);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void freeAfterClose(gpointer data, GClosure*) { delete static_cast<AfterClose*>(data); }

}  // namespace

GtkMessageType gtkMessageType(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return GTK_MESSAGE_INFO;
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      break;
  }
  return GTK_MESSAGE_ERROR;
}

GtkWidget* newOkMessageDialog(GtkWindow* parent, GtkMessageType type, const std::string& primary) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), msgOk().c_str(), GTK_RESPONSE_OK);
  return dialog;
}

void showMessageBox(GtkWindow* parent, GtkMessageType type, const std::string& title, const std::string& message,
                    std::function<void()> afterClose) {
  GtkWidget* dialog = newOkMessageDialog(parent, type, title);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  g_signal_connect_data(dialog, "response", G_CALLBACK(&onMessageBoxResponse), new AfterClose{std::move(afterClose)},
                        &freeAfterClose, GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

}  // namespace gzell
