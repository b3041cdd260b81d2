/*
 * Lets the user pick a language and applies it by starting a second copy of the program and ending
 * this one. The Apply handler reads the choice and the main window's fields in the GUI thread,
 * packs them into a Restart value and hands that to a worker. The worker starts the new process
 * first and only then posts the quit to the main loop. The dialog stays open when the switch is
 * refused, and closes without a restart when the language is unchanged.
 */
#include "src/dialogs/LangSwitch.hpp"

#include <libintl.h>

#include <optional>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "platform/Process.hpp"
#include "src/config/Language.hpp"
#include "src/config/Settings.hpp"
#include "src/dialogs/QuitHandlers.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/tasks/Callback.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"

namespace gzell {
namespace {

std::string tr(const char* key) { return gettext(key); }

// What the dialog's buttons are bound to; freed with the window.
struct LanguageDialog {
  // Holds its own reference, taken when the dialog is built and dropped in freeDialog.
  GtkBuilder* builder;
  dzb::AppStateCell* state;
  GtkWidget* window;
  std::string currentCode;
  GtkComboBox* combo;
};

// What the worker is handed: everything read in the GUI thread.
struct Restart {
  LanguageEntry language;
  std::string address;
  base::Secret password;
  std::string email;
  bool debugLogging = false;
};

std::string entryText(GtkBuilder* builder, const char* id) {
  return gtk_entry_get_text(lookupObject(builder, entryCast, id));
}

// Empty text when no row is active; g_free accepts null, so both cases share one path.
std::string activeText(GtkComboBox* combo) {
  gchar* text = gtk_combo_box_get_active_text(combo);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Destroys the window later in the main loop; the reference keeps it valid
// until then, whoever destroys it first.
void postDestroy(GtkWidget* window) {
  g_object_ref(window);
  postIdle("language dialog", [window] {
    gtk_widget_destroy(window);
    g_object_unref(window);
  });
}

// Runs in a worker and touches no widget: the field values come in r, the rest from the shared
// state.
void restartInstaller(dzb::AppStateCell& state, const Restart& r) {
  // An empty restartProgram means that the running program's own path is started again.
  const auto configured = installerSettings().restartProgram;
  const std::filesystem::path program =
      configured.empty() ? platform::ownProgramPath() : std::filesystem::path(configured);
  // The password is handed over in the environment; the arguments below, which process listings
  // can show, are built without it.
  const auto environment = restartEnvironment(r.language.localeCode, r.password, platform::currentEnvironment());
  // One snapshot serves both the arguments and the queue check, so a change in between cannot make
  // them disagree.
  const dzb::InstallerAppState snapshot = dzb::readAppState(state);
  const auto arguments = restartArguments(r.address, r.email, r.debugLogging, snapshot);
  // Queued before the new process starts and before the wait below, so the announcement is pending
  // when waitForLastPosts is called.
  if (snapshot.callbackQueue)
    sendCallback(state, dzb::CBNotifyLangChange{r.language.localeCode, r.language.displayName});
  // Comes before the quit: if starting throws, the lines below do not run and this installer is
  // not ended.
  platform::startDetached(program, arguments, environment);
  waitForLastPosts(state);
  // Quitting has to happen in the GUI thread, hence the idle step.
  postIdle("language switch", [&state] { quitProgram(state); });
}

void onApply(GtkButton*, gpointer data) {
  // The quit question runs a main loop, in which the dialog and its bindings
  // may go away: the switch works on copies.
  const LanguageDialog d = *static_cast<LanguageDialog*>(data);
  // The copied struct holds a bare builder pointer. Without this reference, freeDialog could drop
  // the dialog's own one while the quit question is open.
  g_object_ref(d.builder);
  guarded("language switch", [&] { switchLanguage(d.builder, *d.state, d.window, d.currentCode, d.combo); });
  g_object_unref(d.builder);
}

void onCancel(GtkButton*, gpointer data) { postDestroy(static_cast<LanguageDialog*>(data)->window); }

void onSiteButton(GtkButton*, gpointer) { openTranslationToolSite(); }

void freeDialog(gpointer data, GClosure*) {
  // Called when Apply's connection goes away, which happens with the window.
  auto* d = static_cast<LanguageDialog*>(data);
  g_object_unref(d->builder);
  delete d;
}

GtkWidget* row(GtkWidget* column, bool homogeneous) {
  GtkWidget* box = gtk_hbox_new(homogeneous, 15);
  gtk_box_pack_start(GTK_BOX(column), box, TRUE, TRUE, 0);
  return box;
}

void pack(GtkWidget* box, GtkWidget* child) { gtk_box_pack_start(GTK_BOX(box), child, TRUE, TRUE, 0); }

}  // namespace

void switchLanguage(GtkBuilder* builder, dzb::AppStateCell& state, GtkWidget* dialog, const std::string& currentCode,
                    GtkComboBox* combo) {
  base::Logger(langSwitchLogger).info(switchingLanguageText);
  const auto chosen = chosenLanguage(languageList(), activeText(combo));
  // No match in the language list and the language already in use are treated alike: the dialog
  // closes and nothing restarts.
  if (!chosen || chosen->localeCode == currentCode) {
    postDestroy(dialog);
    return;
  }
  const dzb::InstallerAppState now = dzb::readAppState(state);
  // Tested before the quit question, so the user is not asked to end a command for a switch that
  // is then refused. The dialog stays open.
  if (now.installerUpdating) {
    postWarningBox(builder, tr("Language Selection"), tr(langSwitchRefusedText));
    return;
  }
  // The question is asked only while a command runs; answering no leaves the dialog and the
  // command as they are.
  if (now.commandRunning && !confirmQuit(builder, state)) return;
  // Read after the question, so changes made to the fields while it was open are included. These
  // reads must stay in the GUI thread.
  Restart r{*chosen, entryText(builder, "mfpAddress"), base::Secret(entryText(builder, "mfpPassword")),
            entryText(builder, "mfpAdminEmail")};
  r.debugLogging = gtk_check_menu_item_get_active(lookupObject(builder, checkMenuItemCast, "debuglogging"));
  startThread("language switch", [&state, r = std::move(r)] { restartInstaller(state, r); });
}

void showLanguageDialog(GtkWindow* parent, GtkBuilder* builder, dzb::AppStateCell& state) {
  GtkWidget* window = newDialogWindow(tr("Language Selection"), parent);
  GtkWidget* column = gtk_vbox_new(FALSE, 15);

  GtkWidget* note = gtk_label_new(
      tr("In order to add or edit languages, you must download the free Parlesk utility from our website below.")
          .c_str());
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  pack(row(column, true), note);

  GtkWidget* site = gtk_button_new_with_label(installerSettings().translationToolSiteUrl.c_str());
  g_signal_connect(site, "clicked", G_CALLBACK(&onSiteButton), nullptr);
  pack(row(column, true), site);

  // Finding the current language may fail with an IOError. The dialog still opens, with current
  // left unset.
  std::string current;
  try {
    current = currentLanguage();
  } catch (const base::IOError&) {
  }
  GtkWidget* chooser = row(column, true);
  pack(chooser, gtk_label_new(tr("Select Language").c_str()));
  GtkWidget* combo = gtk_combo_box_new_text();
  const auto languages = languageList();
  std::optional<int> active;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    gtk_combo_box_append_text(GTK_COMBO_BOX(combo), languages[i].displayName.c_str());
    // The first match wins: codes en, de, fr with current de activate row 1. Without a match, row
    // 0 is used.
    if (!active && languages[i].localeCode == current) active = static_cast<int>(i);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active.value_or(0));
  pack(chooser, combo);

  pack(row(column, true), gtk_label_new(tr("Note: Changing the language may restart this application.").c_str()));

  GtkWidget* buttons = row(column, false);
  auto* bound = new LanguageDialog{GTK_BUILDER(g_object_ref(builder)), &state, window, current, GTK_COMBO_BOX(combo)};
  GtkWidget* apply = gtk_button_new_with_label(tr("Apply").c_str());
  // Only this connection carries freeDialog. Cancel shares the same pointer without it, since a
  // second notification would delete the struct twice.
  g_signal_connect_data(apply, "clicked", G_CALLBACK(&onApply), bound, &freeDialog, GConnectFlags(0));
  pack(buttons, apply);
  GtkWidget* cancel = gtk_button_new_with_label(tr("Cancel").c_str());
  g_signal_connect(cancel, "clicked", G_CALLBACK(&onCancel), bound);
  clickOnEscape(window, cancel);
  gtk_box_pack_end(GTK_BOX(buttons), cancel, TRUE, TRUE, 0);

  gtk_container_set_border_width(GTK_CONTAINER(window), 15);
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_show_all(window);
}

}  // namespace gzell
