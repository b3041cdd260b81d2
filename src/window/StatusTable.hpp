#pragma once
// The main window's task status table "statusBox": one row per step of a
// run, an icon or a spinner on the left and the step's text on the right.
// A row is pending ("gtk-remove", normal weight), running (spinner, bold) or
// finished ("gtk-yes"/"gtk-no", normal weight); each mark sets the whole look.

#include <gtk/gtk.h>

#include <string>

#include "src/device/Types.hpp"

namespace gzell {

// Takes the table's widget as a counted reference (its floating reference
// sunk); the last reference dropped outside the GUI thread is released by
// the main loop.
WidgetRef holdWidget(GtkWidget* widget);

inline const std::string stockPending = "gtk-remove";
inline const std::string stockCompleted = "gtk-yes";
inline const std::string stockFailed = "gtk-no";

// Adds a row (the first row of a run goes to row 1 of a table resized to one
// row).  GUI thread or GDK lock held.  Once the table's window is destroyed
// (inLiveWindow) it adds nothing and gives a row without widgets; the looks
// below leave a row alone once it is out of a live window.
StepStatus addTaskStatusRow(bool firstRow, GtkTable* table, const std::string& text);

// Post the running and the finished look; return at once, from any thread.
void postTaskRowRunning(const StepStatus& step);
void postTaskRowResult(const std::string& stockId, const StepStatus& step);

// The looks themselves, on the GUI thread under the GDK lock.
void showTaskRowRunning(const StepStatus& step);
void showTaskRowResult(const std::string& stockId, const StepStatus& step);

}  // namespace gzell
