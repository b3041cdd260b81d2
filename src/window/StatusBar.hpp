#pragma once
// The main window's status bar "statusbar".  Each context (the names in use
// are "update", "install" and "drag") holds at most one message: a new text
// replaces the context's previous one, and the bar shows the text put up last.

#include <gtk/gtk.h>

#include <string>

namespace gzell {

// Posts the change to the GUI thread and returns at once; callable from any
// thread.
void postStatusText(GtkBuilder* builder, const std::string& context, const std::string& text);

// The change itself, on the GUI thread under the GDK lock; none once the bar's
// window is destroyed (inLiveWindow).
void setStatusText(GtkBuilder* builder, const std::string& context, const std::string& text);

}  // namespace gzell
