#pragma once
// X errors about Quillpost's windows that another X client destroyed.
// GTK+ learns that a window is gone from the event the X server sends, and
// until it has read that event it may still make a request on the window:
// when the dialog goes, GTK+ takes the WM_TRANSIENT_FOR property off the box
// above it, which may be gone as well.  The server refuses such a request,
// and GDK's own handler for an X error ends the program with status 1 ("This
// probably reflects a bug in the program").

namespace qlp {

// From here on, an X error that another X client's destruction of a window
// of this program's explains is passed over: one about that window itself
// (refused as BadWindow or BadDrawable while GDK still has it, or named by
// the server's DestroyNotify), one on a request this program made after the
// server destroyed a window and before GDK read of it (the program drew on,
// and made pixmaps and pictures from, a window that was gone), and one about
// a resource such a request made, refused as missing later on.  The request
// had nothing left to act on, and the destruction's own event ends the box or
// the program.  Every other X error goes to GDK's handler as before; GDK's
// error traps put their own handler in place for their time.  Call once, on
// the GUI thread, after gtk_init and outside any error trap.
void passOverErrorsOnDestroyedWindows();

}  // namespace qlp
