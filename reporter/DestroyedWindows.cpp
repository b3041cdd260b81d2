#include "reporter/DestroyedWindows.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
// The connection's own resource IDs (resource_base, resource_mask): Xlib's
// header for extensions.
#include <X11/Xlibint.h>

namespace qlp {
namespace {

// Used on the GUI thread only, from an event filter and from Xlib's error
// handler; never destroyed, since an error may come while the program ends.
struct Destroyed {
  XErrorHandler gdkHandler = nullptr;
  // Another X client destroyed a window of this program's: requests GTK+
  // made before it read of that fail, and so do the requests on what they
  // would have made (a pixmap for drawing the window, a picture on that).
  bool windowGone = false;
};

Destroyed& destroyed() {
  static auto& d = *new Destroyed;
  return d;
}

GdkWindow* gdkWindow(Display* display, XID window) {
  GdkDisplay* gdkDisplay = gdk_x11_lookup_xdisplay(display);
  return gdkDisplay != nullptr ? gdk_window_lookup_for_display(gdkDisplay, window) : nullptr;
}

// A resource this connection made (a window, a pixmap, a graphics context,
// an extension's picture): its ID lies in the connection's own range.
bool ownResource(Display* display, XID id) {
  return id != 0 && (id & ~display->resource_mask) == display->resource_base;
}

// Runs before GDK reads an event, while GDK still knows the window: a
// window that GDK has not destroyed itself is gone.
GdkFilterReturn noteDestruction(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type == DestroyNotify)
    if (GdkWindow* w = gdkWindow(event->xdestroywindow.display, event->xdestroywindow.window))
      if (!gdk_window_is_destroyed(w)) destroyed().windowGone = true;
  return GDK_FILTER_CONTINUE;
}

// Xlib calls it for an X error outside GDK's error traps.  No request may be
// made here.
int onXError(Display* display, XErrorEvent* error) {
  Destroyed& d = destroyed();
  // The server lacks a window that GDK still has: another client destroyed
  // it, and its event has not been read yet.
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      gdkWindow(display, error->resourceid) != nullptr)
    d.windowGone = true;
  if (d.windowGone && ownResource(display, error->resourceid)) return 0;
  return d.gdkHandler(display, error);
}

}  // namespace

void passOverErrorsOnDestroyedWindows() {
  Destroyed& d = destroyed();
  if (d.gdkHandler != nullptr) return;
  d.gdkHandler = XSetErrorHandler(&onXError);
  if (d.gdkHandler == nullptr) {  // no handler of GDK's to pass the rest to: Xlib's own stays
    XSetErrorHandler(nullptr);
    return;
  }
  gdk_window_add_filter(nullptr, &noteDestruction, nullptr);
}

}  // namespace qlp
