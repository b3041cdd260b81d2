#include "reporter/DestroyedWindows.hpp"

// Before Xlib's header for extensions, whose min and max are macros.
#include <algorithm>
#include <vector>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
// The connection's own resource IDs (resource_base, resource_mask) and the
// events it has read that nobody has taken yet (head): Xlib's header for
// extensions.
#include <X11/Xlibint.h>
#include <X11/extensions/render.h>

namespace qlp {
namespace {

// A window of this program's that another X client destroyed.
struct Destruction {
  XID window = 0;
  // Whether its DestroyNotify was seen: until then it is known only from a
  // request the server refused on it.
  bool eventSeen = false;
  // The last request of this program's that the server had processed when
  // it destroyed the window (the DestroyNotify's serial).
  unsigned long lastBefore = 0;
  // The first request made after GDK read the DestroyNotify; 0 until then.
  unsigned long firstAfterRead = 0;

  // Made after the server destroyed the window and before GDK read of it:
  // the request may have acted on the window, or on what was made from it.
  bool explains(unsigned long serial) const {
    return eventSeen && serial > lastBefore && (firstAfterRead == 0 || serial < firstAfterRead);
  }
};

// Used on the GUI thread only, from an event filter and from Xlib's error
// handler; never destroyed, since an error may come while the program ends.
struct Destroyed {
  XErrorHandler gdkHandler = nullptr;
  std::vector<Destruction> windows;
  // Resources named by requests that a destruction explains and refused as
  // missing: made from a window that was gone (a pixmap for drawing it, a
  // picture on that), they never came to be, and a later request on them,
  // freeing them included, fails as well.
  std::vector<XID> neverMade;
  int badPicture = -1;  // the render extension's error for a missing picture

  Destruction& note(XID window) {
    const auto known = std::ranges::find(windows, window, &Destruction::window);
    if (known != windows.end()) return *known;
    return windows.emplace_back(Destruction{.window = window});
  }
  bool gone(XID window) const { return std::ranges::find(windows, window, &Destruction::window) != windows.end(); }
  bool explains(unsigned long serial) const {
    return std::ranges::any_of(windows, [serial](const Destruction& d) { return d.explains(serial); });
  }
};

Destroyed& destroyed() {
  static auto& d = *new Destroyed;
  return d;
}

// A resource this connection made (a window, a pixmap, a graphics context,
// an extension's picture): its ID lies in the connection's own range.
bool ownResource(Display* display, XID id) {
  return id != 0 && (id & ~display->resource_mask) == display->resource_base;
}

// The window of this connection's that GDK has and has not destroyed
// itself, or null: when the server no longer has it, another client
// destroyed it.
GdkWindow* liveGdkWindow(Display* display, XID window) {
  if (!ownResource(display, window)) return nullptr;
  GdkDisplay* gdkDisplay = gdk_x11_lookup_xdisplay(display);
  if (gdkDisplay == nullptr) return nullptr;
  // GDK keeps its pixmaps in the same table.
  GdkWindow* w = gdk_window_lookup_for_display(gdkDisplay, window);
  return w != nullptr && GDK_IS_WINDOW(w) && !gdk_window_is_destroyed(w) ? w : nullptr;
}

// A DestroyNotify of a window GDK still has: another client destroyed it.
Destruction* noteDestroyNotify(const XDestroyWindowEvent& event) {
  if (liveGdkWindow(event.display, event.window) == nullptr) return nullptr;
  Destruction& d = destroyed().note(event.window);
  d.eventSeen = true;
  d.lastBefore = event.serial;
  return &d;
}

// Runs before GDK reads an event, while GDK still knows the window.
GdkFilterReturn noteDestruction(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type == DestroyNotify)
    if (Destruction* d = noteDestroyNotify(event->xdestroywindow); d != nullptr && d->firstAfterRead == 0)
      d->firstAfterRead = NextRequest(event->xdestroywindow.display);
  return GDK_FILTER_CONTINUE;
}

// Whether the server refused the request because a resource it named does
// not exist.
bool refusedAsMissing(const XErrorEvent& error, int badPicture) {
  switch (error.error_code) {
    case BadWindow:
    case BadPixmap:
    case BadDrawable:
    case BadGC:
      return true;
    default:
      return error.error_code == badPicture;
  }
}

// Xlib calls it for an X error outside GDK's error traps.  No request may be
// made here.
int onXError(Display* display, XErrorEvent* error) {
  Destroyed& d = destroyed();
  // The server sends a window's DestroyNotify before its answer to any later
  // request: a destruction that explains this error has been read, by GDK or
  // into the connection's queue, unless the request waited for a reply.
  for (const _XQEvent* queued = display->head; queued != nullptr; queued = queued->next)
    if (queued->event.type == DestroyNotify) noteDestroyNotify(queued->event.xdestroywindow);
  const XID id = error->resourceid;
  if (!ownResource(display, id)) return d.gdkHandler(display, error);
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) && liveGdkWindow(display, id) != nullptr)
    d.note(id);  // a request that waited for a reply: its event may still be on its way
  if (d.gone(id) || std::ranges::find(d.neverMade, id) != d.neverMade.end()) return 0;
  if (d.explains(error->serial)) {
    if (refusedAsMissing(*error, d.badPicture)) d.neverMade.push_back(id);
    return 0;
  }
  return d.gdkHandler(display, error);
}

}  // namespace

void passOverErrorsOnDestroyedWindows() {
  Destroyed& d = destroyed();
  if (d.gdkHandler != nullptr) return;
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (XQueryExtension(gdk_x11_get_default_xdisplay(), "RENDER", &opcode, &firstEvent, &firstError))
    d.badPicture = firstError + BadPicture;
  d.gdkHandler = XSetErrorHandler(&onXError);
  if (d.gdkHandler == nullptr) {  // no handler of GDK's to pass the rest to: Xlib's own stays
    XSetErrorHandler(nullptr);
    return;
  }
  gdk_window_add_filter(nullptr, &noteDestruction, nullptr);
}

}  // namespace qlp
