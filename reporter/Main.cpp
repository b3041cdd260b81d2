// qlp: Quillpost, the crash and comment reporter.  Started with switches
// (/type, /code, /name, /version, /build, /info, /attachment) or with the
// path of a report file; shows its dialog and ends when it closes (or when
// another X client destroys it).

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <span>

#include "base/Log.hpp"
#include "platform/Process.hpp"
#include "reporter/DestroyedWindows.hpp"
#include "reporter/MainDialog.hpp"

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
    qlp::MainDialog dialog(qlp::defaultSettings(), qlp::readReportArguments(table));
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
