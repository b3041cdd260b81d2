// qlp: Quillpost, the crash and comment reporter.  Started with switches
// (/type, /code, /name, /version, /build, /info, /attachment) or with the
// path of a report file; shows its dialog and ends when it closes (or when
// another X client destroys it).

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <span>

#include "base/Log.hpp"
#include "platform/Process.hpp"
#include "reporter/DestroyedWindows.hpp"
#include "reporter/MainDialog.hpp"

namespace {

// The dialog while it lives, and GDK's handler for a lost display.
const qlp::MainDialog* dialogShown = nullptr;
XIOErrorHandler gdkDisplayLost = nullptr;

// Xlib calls it when the connection to the display is lost (the X server
// ended, or closed the connection at another client's request); it must not
// return.  With a send still on its worker, the program ends here as it does
// when the dialog is destroyed during a send, without the exit handlers that
// GDK's handler would run under the worker.
int onDisplayLost(Display* display) {
  const bool sending = dialogShown != nullptr && dialogShown->sendInFlight();
  if (!sending && gdkDisplayLost != nullptr) return gdkDisplayLost(display);
  platform::writeAtOnce(2, "qlp: the connection to the display was lost\n");
  base::logging::lastLinesThen(
      {{"Quillpost", base::Priority::WARNING, "The connection to the display was lost; Quill Post ends."}},
      std::chrono::steady_clock::now() + std::chrono::seconds(2), [] { platform::endProcess(1); });
  platform::endProcess(1);  // not reached: the end ends the process
}

// While it lives, onDisplayLost asks the dialog whether its send is under way.
struct ShownDialog {
  explicit ShownDialog(const qlp::MainDialog& dialog) { dialogShown = &dialog; }
  ~ShownDialog() { dialogShown = nullptr; }
  ShownDialog(const ShownDialog&) = delete;
  ShownDialog& operator=(const ShownDialog&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  // With a standard stream closed, the X connection would take its number and
  // GLib's warnings would go into the X stream.
  platform::openStandardStreams();
  try {
    const qlp::SwitchTable table = qlp::makeSwitchTable(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    if (!gtk_init_check(&argc, &argv)) {
      std::fputs("qlp: cannot open the display\n", stderr);
      return 1;
    }
    qlp::passOverErrorsOnDestroyedWindows();
    gdkDisplayLost = XSetIOErrorHandler(&onDisplayLost);
    qlp::MainDialog dialog(qlp::defaultSettings(), qlp::readReportArguments(table));
    const ShownDialog shown(dialog);
    dialog.run();
    // The dialog was destroyed during a send: the program ends now, not when
    // the post gives up, and runs no exit handler or destructor under the
    // worker (the TLS library's clean-up is one, and its connection uses it).
    if (dialog.sendInFlight()) base::logging::whileQuiet([] { platform::endProcess(0); });
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return 0;
  } catch (const std::exception& e) {
    base::Logger("Quillpost").error(e.what());
    std::fprintf(stderr, "qlp: %s\n", e.what());
    return 1;
  }
}
