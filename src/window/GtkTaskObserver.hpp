#pragma once
// The task engine's window: the main window's builder behind the run
// observer and the runner's window interface (GtkRunWindow), and the
// --no-gui stand-in that writes what a run shows into the log
// (LogTaskObserver).  Builder ids: "mfpAddress", "mfpAdminEmail",
// "mfpPassword", "davPassword", "statusbar", "statusBox" (a GtkTable),
// "window1".

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "src/tasks/TaskObserver.hpp"

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkTable GtkTable;

namespace gzell {

// The labels of a run's rows by row number, for the log lines that name a
// step.  Any thread.
class RowLabels {
 public:
  void put(int row, std::string label);
  // The label put for the row; a row never put is the compatibility check's,
  // which the window makes.
  std::string of(const StepStatus& row) const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> labels_;
};

// A failed run's ERROR line, as the window's box for the error shows it
// (title and text on one line) with the error's text form in brackets:
// "Command failed: Incorrect Password: The provided ... Please try again.
// [InvalidAdminPassword]".  Both front ends write it.
void logCommandFailed(const ZellError& error);

// The NOTICE line of a failed step, "Failed: " and its label.  Both front
// ends write it.
void logStepFailed(const std::string& label);

class GtkRunWindow : public TaskObserver, public CommandWindow {
 public:
  // updateControls: the window's control sensitivity from the state; it
  // runs in the GUI thread with the lock held.  Errors are shown by
  // displayZellError, whose boxes hide the status table once closed.  Once
  // the main window is destroyed (inLiveWindow), its parts are left alone:
  // no row, text or box, and the entries read as empty.  A failed step and
  // a failed run are logged as --no-gui logs them, whether or not a box
  // waits for the user (--exit-on-error ends the program under it).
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
  RowLabels labels_;
};

// --no-gui: rows, texts, boxes and errors become log lines (logger "gzell",
// NOTICE; errors at ERROR); the end of the run still goes through the main
// loop, which runs without a window.  An error is logged by
// logCommandFailed.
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
  RowLabels labels_;
  std::atomic<int> nextRow_ = 1;
};

}  // namespace gzell
