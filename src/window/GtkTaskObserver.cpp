/*
 * Reports a task run to the user, either in the main window or as log lines. GtkRunWindow's
 * reporting methods hand their widget work to the GUI thread, while its entry, status bar and
 * table methods touch widgets directly and so need the GUI thread with the lock held. A row is
 * known by its number: adding one stores its label in RowLabels, and later reports look the label
 * up there for the log.
 */
#include "src/window/GtkTaskObserver.hpp"

#include <gtk/gtk.h>
#include <libintl.h>

#include <algorithm>

#include "base/Log.hpp"
#include "src/tasks/CommandRunner.hpp"
#include "src/tasks/PanelTasks.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/MessageBox.hpp"
#include "src/window/StatusBar.hpp"
#include "src/window/StatusTable.hpp"
#include "src/window/ZellErrorBox.hpp"

namespace gzell {
namespace {

const base::Logger logger(mainLoggerName);

GtkWidget* widget(GtkBuilder* builder, const char* id) { return lookupObject(builder, widgetCast, id); }

GtkTable* statusTable(GtkBuilder* builder) { return lookupObject(builder, tableCast, "statusBox"); }

// The name of an application in the way, as the window's error boxes give it.
std::string appNameOf(const std::string& appId) { return findAppName(unlistedAppName, appId, relatedAppNames()); }

// A box's text as one log line: its lines with the blanks at their ends cut,
// the lines that are left joined by one space.
std::string oneLine(const std::string& text) {
  std::string line;
  std::size_t start = 0;
  // A last line without a newline ends at the text's size, so start becomes size + 1 and the loop
  // stops; an empty text makes one pass and gives "".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::size_t first = text.find_first_not_of(' ', start);
    // A blank line finds its own newline at end, or npos at the end of the text, so it adds
    // nothing, not even a space.
    if (first < end) {
      // For "Ab \n\n cd" the first line gives first 0 and last 1, the second is skipped, the third
      // gives 6 and 7: the result is "Ab cd".
      const std::size_t last = text.find_last_not_of(' ', end - 1);
      if (!line.empty()) line += ' ';
      line.append(text, first, last + 1 - first);
    }
    start = end + 1;
  }
  return line;
}

// A message box over "window1" that does not wait for the answer; once it
// is closed, the status table is hidden when after asks for it.  GUI thread,
// lock held.
void showTaskBox(GtkBuilder* builder, GtkMessageType type, AfterClose after, const std::string& title,
                 const std::string& text) {
  if (!inLiveWindow(widget(builder, "window1"))) return;
  std::function<void()> afterClose;
  // Otherwise afterClose stays an empty function and the table remains visible behind the closed
  // box.
  if (after == AfterClose::HideTable) afterClose = [builder] { hideStatusTable(builder); };
  showMessageBox(GTK_WINDOW(widget(builder, "window1")), type, title, text, std::move(afterClose));
}

}  // namespace

void RowLabels::put(int row, std::string label) {
  std::lock_guard lock(mutex_);
  labels_[row] = std::move(label);
}

// Returns a copy, because the stored label may be replaced by put once the lock is released.
std::string RowLabels::of(const StepStatus& row) const {
  std::lock_guard lock(mutex_);
  const auto it = labels_.find(row.stepRow);
  return it == labels_.end() ? gettext("Checking MFP for Compatibility") : it->second;
}

void logCommandFailed(const ZellError& error) {
  // Uses the same appNameOf as errorDialog, so the log and the box name an application alike.
  const ZellErrorDialog dialog = zellErrorDialog(error, &appNameOf);
  logger.error("Command failed: " + dialog.title + ": " + oneLine(dialog.message) + " [" + showZellError(error) + "]");
}

void logStepFailed(const std::string& label) { logger.notice("Failed: " + label); }

GtkRunWindow::GtkRunWindow(GtkBuilder* builder, std::function<void()> updateControls)
    : builder_(builder), updateControls_(std::move(updateControls)) {}

StepStatus GtkRunWindow::addTaskRow(const std::string& label) {
  GtkBuilder* builder = builder_;
  // Waits for the GUI thread, since the row's number is known only when the row has been made; the
  // label can be stored only after that.
  StepStatus row = postSync([builder, label] { return addTaskStatusRow(false, statusTable(builder), label); });
  labels_.put(row.stepRow, label);
  return row;
}

void GtkRunWindow::rowRunning(const StepStatus& row) { postTaskRowRunning(row); }

void GtkRunWindow::rowResult(const std::string& stockId, const StepStatus& row) {
  // Any stock id other than "gtk-yes" counts as a failure.
  if (stockId != "gtk-yes") logStepFailed(labels_.of(row));
  postTaskRowResult(stockId, row);
}

void GtkRunWindow::statusText(const std::string& text) { postStatusText(builder_, statusContextName, text); }

void GtkRunWindow::messageBox(MessageKind kind, AfterClose after, const std::string& title, const std::string& text) {
  GtkBuilder* builder = builder_;
  // The posted work holds the builder pointer and copies of the arguments, not this object.
  postIdle([builder, kind, after, title, text] { showTaskBox(builder, gtkMessageType(kind), after, title, text); });
}

void GtkRunWindow::errorDialog(const ZellError& error) {
  logCommandFailed(error);
  GtkBuilder* builder = builder_;
  postIdle([builder, error] {
    // Checked when the posted work runs, as the window may be destroyed after the posting.
    if (!inLiveWindow(widget(builder, "window1"))) return;
    displayZellError(
        builder, error,
        [](GtkMessageType type, GtkBuilder* b, const std::string& title, const std::string& text) {
          showTaskBox(b, type, AfterClose::HideTable, title, text);
        },
        &appNameOf);
  });
}

void GtkRunWindow::listDone(const std::string& completionText) {
  GtkBuilder* builder = builder_;
  // Both steps are in one posted job, so no other posted work comes between the final text and the
  // hiding of the table.
  postIdle([builder, completionText] {
    setStatusText(builder, statusContextName, completionText);
    hideStatusTable(builder);
  });
}

bool GtkRunWindow::windowLives() const { return inLiveWindow(widget(builder_, "window1")); }

void GtkRunWindow::inGuiThread(std::function<void()> work) { postIdle(std::move(work)); }

void GtkRunWindow::quit(int exitStatus) { quitMainLoop(exitStatus); }

std::string GtkRunWindow::entryBytes(const std::string& id) {
  // A caller cannot tell a destroyed window from an empty entry, as both read "".
  if (!windowLives()) return "";
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(widget(builder_, id.c_str())));
  return text ? text : "";
}

void GtkRunWindow::updateControlSensitivity() {
  if (windowLives()) updateControls_();
}

void GtkRunWindow::popStatus() {
  if (!windowLives()) return;
  GtkStatusbar* bar = GTK_STATUSBAR(widget(builder_, "statusbar"));
  // The same context name gives the same id, so this removes only a message put up under
  // statusContextName and leaves those of other contexts.
  gtk_statusbar_pop(bar, gtk_statusbar_get_context_id(bar, statusContextName.c_str()));
}

void GtkRunWindow::clearStatusTable() {
  if (!windowLives()) return;
  GtkContainer* table = GTK_CONTAINER(widget(builder_, "statusBox"));
  GList* children = gtk_container_get_children(table);
  // The list is a copy made for the caller, so destroying a child, which takes it out of the
  // table, does not disturb the walk. Only the list's own nodes are left to free.
  for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
}

StepStatus GtkRunWindow::addFirstRow(const std::string& label) {
  // Makes the row directly instead of through postSync, so it must be called in the GUI thread.
  StepStatus row = addTaskStatusRow(true, statusTable(builder_), label);
  labels_.put(row.stepRow, label);
  return row;
}

void GtkRunWindow::showStatusTable() {
  // Shows the rows along with the table, which hideStatusTable may have hidden.
  if (windowLives()) gtk_widget_show_all(widget(builder_, "statusBox"));
}

// --- --no-gui ---------------------------------------------------------------

StepStatus LogTaskObserver::addTaskRow(const std::string& label) {
  // The counter is atomic, so rows added from several threads get different numbers: 1, 2 and so
  // on.
  const int row = nextRow_++;
  labels_.put(row, label);
  return StepStatus{row};
}

void LogTaskObserver::rowRunning(const StepStatus& row) { logger.notice("Running: " + labels_.of(row)); }

void LogTaskObserver::rowResult(const std::string& stockId, const StepStatus& row) {
  if (stockId == "gtk-yes")
    logger.notice("Done: " + labels_.of(row));
  else
    logStepFailed(labels_.of(row));
}

void LogTaskObserver::statusText(const std::string& text) {
  // An empty text would only leave a bare "Status: " line in the log.
  if (!text.empty()) logger.notice("Status: " + text);
}

void LogTaskObserver::messageBox(MessageKind kind, AfterClose, const std::string& title, const std::string& text) {
  // The AfterClose value is ignored because there is no box to close and no table to hide.
  logger.log(kind == MessageKind::Info ? base::Priority::NOTICE : base::Priority::WARNING, title + ": " + text);
}

void LogTaskObserver::errorDialog(const ZellError& error) { logCommandFailed(error); }

void LogTaskObserver::listDone(const std::string& completionText) { logger.notice("Status: " + completionText); }

void LogTaskObserver::inGuiThread(std::function<void()> work) { postIdle(std::move(work)); }

void LogTaskObserver::quit(int exitStatus) { quitMainLoop(exitStatus); }

}  // namespace gzell
