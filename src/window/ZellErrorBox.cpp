#include "src/window/ZellErrorBox.hpp"

#include <exception>

#include "base/Log.hpp"
#include "src/window/MessageBox.hpp"

namespace gzell {
namespace {

using K = ZellErrorKind;

const base::Logger& log() {
  static const base::Logger& logger = *new base::Logger(mainLoggerName);
  return logger;
}

// The builder object of the id when it has the type; logged and skipped
// otherwise.
GtkWidget* widgetOf(GtkBuilder* builder, const char* id, GType type) {
  GObject* object = builder ? gtk_builder_get_object(builder, id) : nullptr;
  if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, type)) {
    log().error(std::string("Error dialog: no ") + g_type_name(type) + " \"" + id + "\" in the main window");
    return nullptr;
  }
  return GTK_WIDGET(object);
}

constexpr const char* focusPendingKey = "gzell-focus-when-sensitive";

void focusOnceSensitive(GtkWidget* widget, GtkStateType, gpointer) {
  if (!gtk_widget_is_sensitive(widget)) return;
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&focusOnceSensitive), nullptr);
  g_object_set_data(G_OBJECT(widget), focusPendingKey, nullptr);
  gtk_widget_grab_focus(widget);
}

// Gives the widget the keyboard focus now when it can take it; otherwise as
// soon as it (with its parents) is sensitive again.  A failed run's dialog
// comes while the window's inputs are still insensitive: the end-of-run
// update enables them after the dialog is queued.
void focusWhenSensitive(GtkWidget* widget) {
  if (gtk_widget_is_sensitive(widget)) {
    gtk_widget_grab_focus(widget);
    return;
  }
  if (g_object_get_data(G_OBJECT(widget), focusPendingKey)) return;  // already waiting
  g_object_set_data(G_OBJECT(widget), focusPendingKey, widget);
  g_signal_connect(widget, "state-changed", G_CALLBACK(&focusOnceSensitive), nullptr);
}

void focusEntry(GtkBuilder* builder, const char* id) {
  if (GtkWidget* entry = widgetOf(builder, id, GTK_TYPE_ENTRY)) {
    gtk_widget_set_sensitive(entry, TRUE);
    focusWhenSensitive(entry);
  }
}

void sideActions(GtkBuilder* builder, const ZellError& error) {
  switch (error.kind()) {
    case K::InvalidAdminPassword:
      if (GtkWidget* entry = widgetOf(builder, "mfpPassword", GTK_TYPE_ENTRY)) focusWhenSensitive(entry);
      break;
    case K::InvalidXWSPassword:
      if (GtkWidget* row = widgetOf(builder, "davPasswordHBox", GTK_TYPE_HBOX)) gtk_widget_show(row);
      focusEntry(builder, "davPassword");
      break;
    case K::LauncherCreationError:
      log().error(std::to_string(error.errorNo()));
      log().error(error.errorMsg());
      break;
    default:
      break;
  }
}

}  // namespace

void displayZellError(GtkBuilder* builder, const ZellError& error, const MessageBoxPoster& post,
                      const AppNameLookup& appName) {
  try {
    const auto dialog = zellErrorDialog(error, appName);
    post(gtkMessageType(dialog.type), builder, dialog.title, dialog.message);
    sideActions(builder, error);
  } catch (const std::exception& e) {
    log().error(std::string("Error dialog failed: ") + e.what());
  }
}

}  // namespace gzell
