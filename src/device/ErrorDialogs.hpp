#pragma once
// The dialog of every ZellError: its kind, title and message (texts of the
// translation catalogue, translated once per run at first use).  The window
// shows it as a message box (displayZellError, src/window/ZellErrorBox.hpp);
// the --no-gui log writes its title and message.

#include <cstdint>
#include <functional>
#include <string>

#include "src/device/ZellWithErrors.hpp"

namespace gzell {

inline constexpr const char* mainLoggerName = "gzell";

// The kind of a message box: its icon, and for a screen reader its role.
enum class MessageKind { Info, Warning, Error };

struct ZellErrorDialog {
  MessageKind type;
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

}  // namespace gzell
