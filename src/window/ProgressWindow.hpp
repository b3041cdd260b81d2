#pragma once
// A small modal window without frame or buttons over a parent window, with
// one pulsing progress bar that carries the message.  The code that ends the
// work closes it.

#include <gtk/gtk.h>

#include <string>

namespace gzell {

struct ProgressWindow {
  guint sourceId = 0;          // the pulse timeout
  GtkWidget* window = nullptr;  // the top-level window
};

// GUI thread.  Shown only when the parent is visible; the bar pulses every
// 100 ms either way until the window is closed.
ProgressWindow showProgressWindow(GtkWindow* parent, const std::string& message);

// Stops the pulse, then destroys the window.  Outside the GUI thread, called
// inside the GDK lock.
void closeProgressWindow(const ProgressWindow& progress);

}  // namespace gzell
