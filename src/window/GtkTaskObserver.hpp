#pragma once
// The task engine's window: the main window's builder behind the run
// observer and the runner's window interface (GtkRunWindow), and the
// --no-gui stand-in that writes what a run shows into the log
// (LogTaskObserver).  Builder ids: "mfpAddress", "mfpAdminEmail",
// "mfpPassword", "davPassword", "statusbar", "statusBox" (a GtkTable),
// "window1".

#include <functional>
#include <map>
#include <mutex>

#include "src/tasks/TaskObserver.hpp"

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkTable GtkTable;

namespace gzell {

class GtkRunWindow : public TaskObserver, public CommandWindow {
 public:
  // updateControls: the window's control sensitivity from the state; it
  // runs in the GUI thread with the lock held.  Errors are shown by
  // displayZellError, whose boxes hide the status table once closed.  Once
  // the main window is destroyed (inLiveWindow), its parts are left alone:
  // no row, text or box, and the entries read as empty.
  GtkRunWindow(GtkBuilder* builder, std::function<void()> updateControls);

  StepStatus addTaskRow(const std::string& label) override;
  void rowRunning(const StepStatus& row) override;
  void rowResult(const std::string& stockId, const StepStatus& row) override;
  void statusText(const std::string& text) override;
  void messageBox(MessageKind kind, AfterClose after, const std::string& title, const std::string& text) override;
  void errorDialog(const ZellError& error) override;
  void listDone(const std::string& completionText) override;
  void inGuiThread(std::function<void()> work) override;
  void quit(int exitStatus) override;
  bool unattended() const override { return false; }

  std::string entryBytes(const std::string& id) override;
  void updateControlSensitivity() override;
  void popStatus() override;
  void clearStatusTable() override;
  StepStatus addFirstRow(const std::string& label) override;
  void showStatusTable() override;

 private:
  bool windowLives() const;

  GtkBuilder* builder_;
  std::function<void()> updateControls_;
};

// --no-gui: rows, texts, boxes and errors become log lines (logger "gzell",
// NOTICE; errors at ERROR); the end of the run still goes through the main
// loop, which runs without a window.  An error is logged with the title and
// text of the window's box for it (on one line) and its text form in
// brackets: "Command failed: Incorrect Password: The provided ... Please try
// again. [InvalidAdminPassword]".
class LogTaskObserver : public TaskObserver {
 public:
  StepStatus addTaskRow(const std::string& label) override;
  void rowRunning(const StepStatus& row) override;
  void rowResult(const std::string& stockId, const StepStatus& row) override;
  void statusText(const std::string& text) override;
  void messageBox(MessageKind kind, AfterClose after, const std::string& title, const std::string& text) override;
  void errorDialog(const ZellError& error) override;
  void listDone(const std::string& completionText) override;
  void inGuiThread(std::function<void()> work) override;
  void quit(int exitStatus) override;
  bool unattended() const override { return true; }

 private:
  std::string labelOf(const StepStatus& row);
  std::mutex mutex_;
  std::map<int, std::string> labels_;
  int nextRow_ = 1;
};

}  // namespace gzell
