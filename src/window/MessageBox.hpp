#pragma once
// The installer's message boxes: GTK+ message dialogs whose one button is the
// installer's own translated "OK" (msgOk, response OK), never GTK+'s stock
// button, and whose texts are shown as written (never read as a format).

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/device/ErrorDialogs.hpp"

namespace gzell {

// A box's text as Pango markup that shows it as written and keeps whole on
// one line what a user copies or types from it: each path, URL and option (a
// run of ASCII graphic characters that holds a "/" or a "-", such as
// "--mfp" or "/etc/bazaro/site.conf:") and each of the commands given, where
// it stands.  The box breaks its lines elsewhere, before such a run where it
// is too long for the rest of a line; nothing is added to the text, so that
// what is copied from the box is the text as written.
std::string keptWholeMarkup(std::string_view text, const std::vector<std::string>& commands = {});

// Sets the dialog's secondary text so (keptWholeMarkup); a text that cannot
// be markup (not UTF-8) as plain text.  GUI thread, GDK lock held.
void setSecondaryKeptWhole(GtkMessageDialog* dialog, std::string_view text,
                           const std::vector<std::string>& commands = {});

// The GTK+ message type of a box of that kind.
GtkMessageType gtkMessageType(MessageKind kind);

// A modal message dialog over parent (none: no parent) with that primary
// text and the "OK" button; not shown yet.  GUI thread, GDK lock held.
GtkWidget* newOkMessageDialog(GtkWindow* parent, GtkMessageType type, const std::string& primary);

// Shows a box over parent with title as window title and primary text and
// message as secondary text, and returns at once: the box runs no main loop
// of its own, so a quit can close it (quitMainLoop).  On its first response
// (the button, Escape or the window's close button) the box is hidden,
// afterClose runs (through guarded), and the box is destroyed.  GUI thread,
// GDK lock held.
void showMessageBox(GtkWindow* parent, GtkMessageType type, const std::string& title, const std::string& message,
                    std::function<void()> afterClose = {});

}  // namespace gzell
