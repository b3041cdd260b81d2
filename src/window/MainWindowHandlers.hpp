#pragma once
// The main window's behaviour: its buttons and menu items, its close and
// take-down, its Control-key shortcuts and the files dropped onto it.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "src/window/FrontEnd.hpp"

namespace gzell {

// Connect the main window's handlers, each to run before the signal's default
// handler; frontEnd outlives the main loop.  The first call makes the window
// a drop target and connects the keys, the drop, both buttons (made
// insensitive first), the menu items and the debug-logging item; start-up
// then gives that item its initial state and calls the second, which
// connects the feedback item, the close request and the take-down.
void connectMainWindowHandlers(FrontEnd& frontEnd);
void connectLateMainWindowHandlers(FrontEnd& frontEnd);

// The Control-key shortcuts.
enum class KeyAction { None, DevOptions, Proxy, Quit, Language, About, UpdateCheck };
// By modifiers and the key's character (0: none); compared exactly, so a
// held Shift (a capital letter) matches only "D".
KeyAction keyActionFor(bool control, bool shift, gunichar character);
// Whether Control+U may start an update check now.
bool updateCheckAllowed(const dzb::InstallerAppState& state);

// The kinds of dropped file, by their name's ending (case matters).
enum class DropKind { Other, Colony, StoreBundle, DevConfig };
DropKind dropKindFor(const std::string& path);

// A dropped "file:///" URI as a local path: "file:///" removed wherever it
// stands, the rest percent-decoded ("+" stays), the third slash kept as the
// path's root.  "file://localhost/" counts as "file:///".  Nothing for other
// URIs (a file of another host, "file://host/...", among them), or a result
// that is not UTF-8 or holds a NUL byte.
std::optional<std::string> dropUriToPath(const std::string& uri);

// Copies source, a configuration file (a regular file of at most
// configFileByteLimit, never waited on), over target (mode 0600), first
// keeping an existing target as target + ".old" (replacing an older backup).
// Never copies a file onto itself.  Throws base::IOError.
void replaceWithBackup(const std::string& source, const std::string& target);

// Writes bytes in place of target (replaceFile, mode 0644), first keeping an
// existing target as target + ".old" (replacing an older backup).  Throws
// base::IOError.
void storeWithBackup(std::string_view bytes, const std::string& target);

// The removal confirmation's secondary text: three paragraphs with one empty
// line between neighbours.
const std::string& removalConfirmationDetail();

}  // namespace gzell
