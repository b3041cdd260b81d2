/*
 * Reports the progress of running tasks, either in the main window or as log lines. In the window
 * version, some calls queue their widget work for the GUI thread, while those that touch widgets
 * directly need a caller on that thread with the GDK lock held. A StepStatus ties the calls
 * together: adding a row returns it, and later row updates find their widgets, or in the log
 * version their label, through it.
 */
#include "src/GtkTaskObserver.hpp"

#include <gtk/gtk.h>
#include <libintl.h>

#include "base/Log.hpp"
#include "src/CommandRunner.hpp"
#include "src/ErrorDialogs.hpp"
#include "src/PanelTasks.hpp"
#include "src/GuiPost.hpp"

namespace gzell {
namespace {

const base::Logger logger(mainLoggerName);

GtkWidget* widget(GtkBuilder* builder, const char* id) { return GTK_WIDGET(gtk_builder_get_object(builder, id)); }

void setStatusText(GtkBuilder* builder, const std::string& text) {
  GtkStatusbar* bar = GTK_STATUSBAR(widget(builder, "statusbar"));
  const guint context = gtk_statusbar_get_context_id(bar, statusContextName.c_str());
  // Popping first keeps one message in this context; otherwise each new text would cover an older
  // one that a later pop brings back.
  gtk_statusbar_pop(bar, context);
  gtk_statusbar_push(bar, context, text.c_str());
}

// Owned by the signal connection and freed by freeBoxResponse; the builder is only borrowed and
// must outlive the dialog.
struct BoxResponse {
  GtkBuilder* builder;
  AfterClose after;
};

void onBoxResponse(GtkDialog* dialog, gint, gpointer data) {
  const auto* response = static_cast<BoxResponse*>(data);
  if (response->after == AfterClose::HideTable) gtk_widget_hide(widget(response->builder, "statusBox"));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the connection goes away, so the record is freed even if the dialog is destroyed with
// its parent and no response came.
void freeBoxResponse(gpointer data, GClosure*) { delete static_cast<BoxResponse*>(data); }

GtkMessageType messageType(MessageKind kind) {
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

// A non-blocking message box over "window1"; GUI thread, lock held.
void showMessageBox(GtkBuilder* builder, GtkMessageType type, AfterClose after, const std::string& title,
                    const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(widget(builder, "window1")),
                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, GTK_BUTTONS_OK,
                             "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect_data(dialog, "response", G_CALLBACK(onBoxResponse), new BoxResponse{builder, after},
                        freeBoxResponse, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace

// GUI thread only. A GtkTable has at least one row even when empty, so the first task needs its
// own case: it takes row 0, and later ones append. With 3 rows the new one gets index 3 and the
// table grows to 4. The returned widget pointers are borrowed from the table.
StepStatus addTaskStatusRow(GtkTable* table, const std::string& label, bool first) {
  guint rows = 0, columns = 0;
  gtk_table_get_size(table, &rows, &columns);
  const guint row = first ? 0 : rows;
  gtk_table_resize(table, row + 1, 2);
  GtkWidget* box = gtk_hbox_new(FALSE, 0);
  GtkWidget* image = gtk_image_new_from_stock("gtk-remove", GTK_ICON_SIZE_MENU);
  GtkWidget* spinner = gtk_spinner_new();
  // Keeps gtk_widget_show_all on the table from revealing the spinner of a row that is not
  // running.
  gtk_widget_set_no_show_all(spinner, TRUE);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), spinner, FALSE, FALSE, 0);
  GtkWidget* text = gtk_label_new(label.c_str());
  gtk_misc_set_alignment(GTK_MISC(text), 0.0, 0.5);
  gtk_table_attach(table, box, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 4, 2);
  gtk_table_attach(table, text, 1, 2, row, row + 1, GtkAttachOptions(GTK_EXPAND | GTK_FILL), GTK_FILL, 4, 2);
  gtk_widget_show(image);
  gtk_widget_show(box);
  gtk_widget_show(text);
  return StepStatus{static_cast<int>(row), image, text, spinner};
}

GtkRunWindow::GtkRunWindow(GtkBuilder* builder, std::function<void()> updateControls)
    : builder_(builder), updateControls_(std::move(updateControls)) {}

StepStatus GtkRunWindow::addTaskRow(const std::string& label) {
  GtkBuilder* builder = builder_;
  // Waits, because the caller needs the new row's widgets. A worker thread must not hold the GDK
  // lock here: the posted work needs it, and both would wait forever.
  return postSync(
      [builder, label] { return addTaskStatusRow(GTK_TABLE(widget(builder, "statusBox")), label, false); });
}

void GtkRunWindow::rowRunning(const StepStatus& row) {
  // The row is captured by value but its widgets are not kept alive, so the table must not be
  // cleared while an update is still queued.
  postIdle([row] {
    // Escaped because the label is parsed as markup, where a bare & would be invalid.
    gchar* bold = g_markup_printf_escaped("<b>%s</b>", gtk_label_get_text(GTK_LABEL(row.stepLabel)));
    gtk_label_set_markup(GTK_LABEL(row.stepLabel), bold);
    g_free(bold);
    gtk_widget_show(row.stepSpinner);
    gtk_spinner_start(GTK_SPINNER(row.stepSpinner));
    gtk_widget_hide(row.stepImage);
  });
}

void GtkRunWindow::rowResult(const std::string& stockId, const StepStatus& row) {
  postIdle([row, stockId] {
    gtk_spinner_stop(GTK_SPINNER(row.stepSpinner));
    gtk_widget_hide(row.stepSpinner);
    gtk_image_set_from_stock(GTK_IMAGE(row.stepImage), stockId.c_str(), GTK_ICON_SIZE_MENU);
    gtk_widget_show(row.stepImage);
    // Setting the plain text again drops the bold markup. It is copied first, since the label owns
    // the returned characters and is about to replace them.
    const std::string text = gtk_label_get_text(GTK_LABEL(row.stepLabel));
    gtk_label_set_text(GTK_LABEL(row.stepLabel), text.c_str());
  });
}

void GtkRunWindow::statusText(const std::string& text) {
  GtkBuilder* builder = builder_;
  postIdle([builder, text] { setStatusText(builder, text); });
}

void GtkRunWindow::messageBox(MessageKind kind, AfterClose after, const std::string& title, const std::string& text) {
  GtkBuilder* builder = builder_;
  postIdle([builder, kind, after, title, text] { showMessageBox(builder, messageType(kind), after, title, text); });
}

void GtkRunWindow::errorDialog(const ZellError& error) {
  GtkBuilder* builder = builder_;
  postIdle([builder, error] {
    displayZellError(
        builder, error,
        [](GtkMessageType type, GtkBuilder* b, const std::string& title, const std::string& text) {
          showMessageBox(b, type, AfterClose::HideTable, title, text);
        },
        [](const std::string& appId) { return findAppName(unlistedAppName, appId, relatedAppNames()); });
  });
}

void GtkRunWindow::listDone(const std::string& completionText) {
  GtkBuilder* builder = builder_;
  postIdle([builder, completionText] {
    setStatusText(builder, completionText);
    gtk_widget_hide(widget(builder, "statusBox"));
  });
}

void GtkRunWindow::inGuiThread(std::function<void()> work) { postIdle(std::move(work)); }

// Not queued: quitMainLoop destroys open dialogs at once, so the caller must be on the GUI thread
// with the lock held.
void GtkRunWindow::quit(int exitStatus) { quitMainLoop(exitStatus); }

std::string GtkRunWindow::entryBytes(const std::string& id) {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(widget(builder_, id.c_str())));
  return text ? text : "";
}

void GtkRunWindow::updateControlSensitivity() { updateControls_(); }

void GtkRunWindow::popStatus() {
  GtkStatusbar* bar = GTK_STATUSBAR(widget(builder_, "statusbar"));
  gtk_statusbar_pop(bar, gtk_statusbar_get_context_id(bar, statusContextName.c_str()));
}

void GtkRunWindow::clearStatusTable() {
  GtkContainer* table = GTK_CONTAINER(widget(builder_, "statusBox"));
  // The list is a copy owned here, so destroying children does not disturb the walk. A StepStatus
  // handed out for one of these rows is stale afterwards.
  GList* children = gtk_container_get_children(table);
  for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

// Call it after clearStatusTable, since it uses row 0 and would overlap a row still there.
StepStatus GtkRunWindow::addFirstRow(const std::string& label) {
  return addTaskStatusRow(GTK_TABLE(widget(builder_, "statusBox")), label, true);
}

void GtkRunWindow::showStatusTable() { gtk_widget_show_all(widget(builder_, "statusBox")); }

// --- --no-gui ---------------------------------------------------------------

std::string LogTaskObserver::labelOf(const StepStatus& row) {
  // Guards the labels and the row counter against calls from several threads; the label is
  // returned as a copy, so the lock is not held while logging.
  std::lock_guard lock(mutex_);
  const auto it = labels_.find(row.stepRow);
  return it == labels_.end() ? gettext("Checking MFP for Compatibility") : it->second;
}

StepStatus LogTaskObserver::addTaskRow(const std::string& label) {
  std::lock_guard lock(mutex_);
  const int row = nextRow_++;
  labels_[row] = label;
  return StepStatus{row};
}

void LogTaskObserver::rowRunning(const StepStatus& row) { logger.notice("Running: " + labelOf(row)); }

void LogTaskObserver::rowResult(const std::string& stockId, const StepStatus& row) {
  // Only gtk-yes counts as success; every other icon name is logged as a failure.
  logger.notice((stockId == "gtk-yes" ? "Done: " : "Failed: ") + labelOf(row));
}

void LogTaskObserver::statusText(const std::string& text) {
  if (!text.empty()) logger.notice("Status: " + text);
}

void LogTaskObserver::messageBox(MessageKind kind, AfterClose, const std::string& title, const std::string& text) {
  logger.log(kind == MessageKind::Info ? base::Priority::NOTICE : base::Priority::WARNING, title + ": " + text);
}

void LogTaskObserver::errorDialog(const ZellError& error) { logger.error("Command failed: " + showZellError(error)); }

void LogTaskObserver::listDone(const std::string& completionText) { logger.notice("Status: " + completionText); }

// Even without the window this needs a running GLib main loop to carry out the work.
void LogTaskObserver::inGuiThread(std::function<void()> work) { postIdle(std::move(work)); }

void LogTaskObserver::quit(int exitStatus) { quitMainLoop(exitStatus); }

}  // namespace gzell
