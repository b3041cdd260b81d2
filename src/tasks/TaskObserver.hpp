#pragma once
// How a command run reaches the window.  TaskObserver is used from the run
// thread and posts its work to the GUI thread without waiting (addTaskRow
// alone waits for its row); CommandWindow is used by runCommand's prelude in
// the caller's thread, which holds the GDK thread lock or is the GUI thread,
// and by the end-of-run work that inGuiThread runs.  Implementations: the
// GTK+ window and the --no-gui log (both in src/window/GtkTaskObserver)
// and the test recorder.

#include <functional>
#include <string>

#include "src/device/ErrorDialogs.hpp"
#include "src/device/Types.hpp"
#include "src/device/ZellWithErrors.hpp"

namespace gzell {

// What closing a message box does besides closing it.
enum class AfterClose { Nothing, HideTable };

class TaskObserver {
 public:
  virtual ~TaskObserver() = default;
  // Appends a pending row and returns it once it exists.
  virtual StepStatus addTaskRow(const std::string& label) = 0;
  virtual void rowRunning(const StepStatus& row) = 0;
  // stockId "gtk-yes" or "gtk-no".
  virtual void rowResult(const std::string& stockId, const StepStatus& row) = 0;
  // Replaces the status bar's text of the context "install".
  virtual void statusText(const std::string& text) = 0;
  // A non-blocking message box over the main window with one OK button.
  virtual void messageBox(MessageKind kind, AfterClose after, const std::string& title, const std::string& text) = 0;
  // The error's dialog (zellErrorDialog); closing it hides the status table.
  virtual void errorDialog(const ZellError& error) = 0;
  // The completion text into the status bar, then the status table hidden.
  virtual void listDone(const std::string& completionText) = 0;
  // Runs work once in the GUI thread, holding the GDK lock.
  virtual void inGuiThread(std::function<void()> work) = 0;
  // Leaves the main loop (closing dialogs still open); called from inGuiThread
  // work.  exitStatus is what the program is to end with.
  virtual void quit(int exitStatus) = 0;
  // Nobody watches the window (--no-gui): a failed run still ends an --exit run.
  virtual bool unattended() const = 0;
};

class CommandWindow {
 public:
  virtual ~CommandWindow() = default;
  // The entry's text as the bytes the toolkit holds.
  virtual std::string entryBytes(const std::string& id) = 0;
  virtual void updateControlSensitivity() = 0;
  // Pops the status bar's message of the context "install".
  virtual void popStatus() = 0;
  // Removes and destroys every row of the status table.
  virtual void clearStatusTable() = 0;
  // Makes the table one row long, holding a new pending row with label.
  virtual StepStatus addFirstRow(const std::string& label) = 0;
  virtual void showStatusTable() = 0;
};

}  // namespace gzell
