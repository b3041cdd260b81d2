#pragma once
// A ZellError shown in the main window: its dialog from the error dialog
// table (src/device/ErrorDialogs.hpp) as a message box, and the error's side
// actions on the main window's entries.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "src/device/ErrorDialogs.hpp"

namespace gzell {

// Queues one message box and returns at once: modal over the builder's main
// window, the type, title and message given, one OK button, and the task
// status table hidden after it is closed.  The task engine's window passes
// its own non-blocking box (a run's dialogs never hold the main loop).
using MessageBoxPoster =
    std::function<void(GtkMessageType type, GtkBuilder* builder, const std::string& title, const std::string& message)>;

// Queues the error's dialog through post (the run that failed has logged
// it, logCommandFailed), then does the error's side actions at once: InvalidAdminPassword focuses
// "mfpPassword"; InvalidXWSPassword shows "davPasswordHBox" and makes
// "davPassword" sensitive and focused; LauncherCreationError logs errorNo and
// errorMsg as two more ERROR lines.  An entry that cannot take the focus yet
// (insensitive while the run ends) gets it once it is sensitive again.  GUI
// thread, GDK lock held.  Raises nothing: a missing or mistyped builder
// object is logged and skipped.
void displayZellError(GtkBuilder* builder, const ZellError& error, const MessageBoxPoster& post,
                      const AppNameLookup& appName = {});

}  // namespace gzell
