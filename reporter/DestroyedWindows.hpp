#pragma once
// X errors about Quillpost's windows that another X client destroyed.
// GTK+ learns that a window is gone from the event the X server sends, and
// until it has read that event it may still make a request on the window:
// when the dialog goes, GTK+ takes the WM_TRANSIENT_FOR property off the box
// above it, which may be gone as well.  The server refuses such a request,
// and GDK's own handler for an X error ends the program with status 1 ("This
// probably reflects a bug in the program").

namespace qlp {

// From here on, once another X client has destroyed a window of this
// program's (the server reported it, or refused a request on a window that
// GDK still has as BadWindow or BadDrawable), an X error about a resource
// this program made (that window, or a pixmap or picture made for drawing
// it) is passed over: the request had nothing left to act on, and the
// destruction's own event ends the box or the program.  Every other X error
// goes to GDK's handler as before; GDK's error traps put their own handler
// in place for their time.  Call once, on the GUI thread, after gtk_init and
// outside any error trap.
void passOverErrorsOnDestroyedWindows();

}  // namespace qlp
