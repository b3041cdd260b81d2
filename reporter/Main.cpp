// qlp: Quillpost, the crash and comment reporter.  Started with switches
// (/type, /code, /name, /version, /build, /info, /attachment) or with the
// path of a report file; shows its dialog and ends when it closes.

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <span>

#include "base/Log.hpp"
#include "reporter/MainDialog.hpp"

int main(int argc, char** argv) {
  try {
    const qlp::SwitchTable table = qlp::makeSwitchTable(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    if (!gtk_init_check(&argc, &argv)) {
      std::fputs("qlp: cannot open the display\n", stderr);
      return 1;
    }
    qlp::MainDialog dialog(qlp::defaultSettings(), qlp::readReportArguments(table));
    dialog.run();
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return 0;
  } catch (const std::exception& e) {
    base::Logger("Quillpost").error(e.what());
    std::fprintf(stderr, "qlp: %s\n", e.what());
    return 1;
  }
}
