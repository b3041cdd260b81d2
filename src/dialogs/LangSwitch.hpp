#pragma once
// The "Language Selection" dialog and the switch it applies: the installer
// starts itself again with LANG set to the chosen language and its current
// field values and developer switches, announces the change to the status
// URL, and ends.  Logger: "LangSwitch".

#include <gtk/gtk.h>

#include <string>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

// Builds and shows the modal dialog over parent and returns; the answer
// arrives through its buttons.  builder is the main window's (its entries
// "mfpAddress", "mfpPassword", "mfpAdminEmail" and its check item
// "debuglogging" are read when Apply is pressed).  GUI thread.
void showLanguageDialog(GtkWindow* parent, GtkBuilder* builder, dzb::AppStateCell& state);

// Apply, in the GUI thread: reads the choice and the main window's fields
// here, and when the chosen language differs from currentCode (and no
// update download runs, and the user agrees to end a running command)
// restarts the installer from a worker thread.  Otherwise closes the dialog.
void switchLanguage(GtkBuilder* builder, dzb::AppStateCell& state, GtkWidget* dialog, const std::string& currentCode,
                    GtkComboBox* combo);

// The text shown while an update download keeps the language from changing.
inline constexpr const char* langSwitchRefusedText =
    "The language cannot be changed while an update is being downloaded. Please try again later.";

}  // namespace gzell
