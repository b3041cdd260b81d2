#pragma once
// The dialog of every ZellError: its message type, title and message (texts
// of the translation catalogue, translated once per run at first use), and
// displayZellError, which queues it over the main window and does the
// error's side actions on the main window's entries.

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "src/device/ZellWithErrors.hpp"

namespace gzell {

inline constexpr const char* mainLoggerName = "gzell";

struct ZellErrorDialog {
  GtkMessageType type;
  std::string title;    // window title and primary text
  std::string message;  // secondary text
};

// The display name of an application id (the task engine's findAppName over
// its table of related applications).
using AppNameLookup = std::function<std::string(const std::string& appId)>;

// The dialog of the error.  XWSAppRequiresDeactivation's message ends with
// appName(problemAppId), or the id itself when no lookup is given.
ZellErrorDialog zellErrorDialog(const ZellError& error, const AppNameLookup& appName = {});

// The untranslated message id of LauncherCreationError's message, chosen by
// the device's error number and text (compared whole, case-sensitively).
const char* launcherErrorMessageId(std::int32_t errorNo, const std::string& errorMsg);

// Queues one message box and returns at once: modal over the builder's main
// window, the type, title and message given, one OK button, and the task
// status table hidden after it is closed.  The task engine's window passes
// its own non-blocking box (a run's dialogs never hold the main loop).
using MessageBoxPoster =
    std::function<void(GtkMessageType type, GtkBuilder* builder, const std::string& title, const std::string& message)>;

// Logs the error at ERROR on "gzell", queues its dialog through post, then
// does the error's side actions at once: InvalidAdminPassword focuses
// "mfpPassword"; InvalidXWSPassword shows "davPasswordHBox" and makes
// "davPassword" sensitive and focused; LauncherCreationError logs errorNo and
// errorMsg as two more ERROR lines.  An entry that cannot take the focus yet
// (insensitive while the run ends) gets it once it is sensitive again.  GUI
// thread, GDK lock held.  Raises nothing: a missing or mistyped builder
// object is logged and skipped.
void displayZellError(GtkBuilder* builder, const ZellError& error, const MessageBoxPoster& post,
                      const AppNameLookup& appName = {});

}  // namespace gzell
