/*
 * Puts the translated texts on the widgets of the main and the about window. Each window has a
 * table of widget id, kind of setter and text, and apply walks it against the window's builder.
 * The tables are built on the first call and never destroyed, so setupTranslation has to come
 * before that call; later calls set the same texts again.
 */
#include "src/window/WindowTexts.hpp"

#include <string>
#include <vector>

#include "src/window/BuilderLookup.hpp"
#include "src/window/Messages.hpp"

namespace gzell {
namespace {

// Chooses the GTK+ call for a row, and with it the type its widget is looked up as, so it has to
// fit the widget behind the id.
enum class Setter { WindowTitle, MenuItemLabel, LabelText, ButtonLabel };

struct TextRow {
  const char* id;
  Setter setter;
  std::string text;  // translated once, on the window's first relabelling
};

// A new Setter value needs a case here as well: the switch has no default, so its rows would be
// passed over without a word.
void apply(GtkBuilder* builder, const std::vector<TextRow>& rows) {
  for (const auto& row : rows) {
    switch (row.setter) {
      case Setter::WindowTitle:
        gtk_window_set_title(lookupObject(builder, windowCast, row.id), row.text.c_str());
        break;
      case Setter::MenuItemLabel:
        // The underscore in a text such as "_Quit" marks the access key where the item has
        // underlines turned on; a translation may place it before another letter.
        gtk_menu_item_set_label(lookupObject(builder, menuItemCast, row.id), row.text.c_str());
        break;
      case Setter::LabelText:
        // gtk_label_set_text shows its text literally, underscores and markup included, so the
        // LabelText rows carry neither.
        gtk_label_set_text(lookupObject(builder, labelCast, row.id), row.text.c_str());
        break;
      case Setter::ButtonLabel:
        gtk_button_set_label(lookupObject(builder, buttonCast, row.id), row.text.c_str());
        break;
    }
  }
}

}  // namespace

void translateMainWindow(GtkBuilder* builder) {
  // To label another widget, add a row with its id in this window's builder. Texts that have an
  // accessor in Messages come from there, and the others are translated while the table is built.
  static const std::vector<TextRow>& rows = *new std::vector<TextRow>{
      {"window1", Setter::WindowTitle, msgInstallerTitle()},
      {"bazaromenu", Setter::MenuItemLabel, translate("_Bazaro")},
      {"debuglogging", Setter::MenuItemLabel, translate("_Enable Debug Logging")},
      {"proxy", Setter::MenuItemLabel, translate("_Proxy Configuration")},
      {"lang", Setter::MenuItemLabel, translate("_Language")},
      {"exit", Setter::MenuItemLabel, translate("_Quit")},
      {"menuitem4", Setter::MenuItemLabel, translate("_Help")},
      {"updateCheck", Setter::MenuItemLabel, translate("Check for _Updates")},
      {"usersGuide", Setter::MenuItemLabel, translate("View Installation _Guide")},
      {"feedback", Setter::MenuItemLabel, translate("Customer _Feedback")},
      {"about", Setter::MenuItemLabel, translate("_About")},
      {"mfpAddressLabel", Setter::LabelText, translate("MFP Address")},
      {"mfpPasswordLabel", Setter::LabelText, translate("MFP Admin Password")},
      {"mfpAdminEmailLabel", Setter::LabelText, translate("Bazaro Username")},
      {"davPasswordLabel", Setter::LabelText, translate("WebDAV Admin Password")},
      {"installButton", Setter::ButtonLabel, translate("_Install")},
      {"deleteButton", Setter::ButtonLabel, translate("_Uninstall")},
  };
  apply(builder, rows);
}

void translateAboutWindow(GtkBuilder* builder) {
  // A table of its own, because these ids are looked up in the builder passed here and the texts
  // are not needed until this window is first labelled.
  static const std::vector<TextRow>& rows = *new std::vector<TextRow>{
      {"aboutWindow", Setter::WindowTitle, msgInstallerTitle()},
      {"label1", Setter::LabelText, msgInstallerShortTitle()},
      {"label5", Setter::LabelText, translate("This software makes use of third-party libraries.")},
      {"aboutLicenses", Setter::ButtonLabel, translate("License Information")},
      {"label4", Setter::LabelText, translate("")},
      {"aboutOkButton", Setter::ButtonLabel, msgOk()},
  };
  apply(builder, rows);
}

}  // namespace gzell
