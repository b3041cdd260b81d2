#pragma once
// Relabels the main window and the About window with the texts of the
// current language, right after their objects are loaded into a builder.

#include <gtk/gtk.h>

namespace gzell {

void translateMainWindow(GtkBuilder* builder);
void translateAboutWindow(GtkBuilder* builder);

}  // namespace gzell
