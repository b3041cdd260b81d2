/*
 * Drives the language dialog through its GTK widgets and checks what a restart in another language
 * hands to the new process. A test opens the dialog over the builder's window, picks a row of the
 * combo box and clicks a button. The program to restart is a shell script in a temporary
 * directory, so its arguments, environment and locale are read back from files. The script runs as
 * a process of its own: its files are complete only once done exists, and the tests wait for that
 * before reading them. The installer settings are shared by the whole process and are put back
 * after each test.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "libdzb/Deskra/Settings.hpp"
#include "src/config/Language.hpp"
#include "src/config/Settings.hpp"
#include "src/dialogs/LangSwitch.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/tasks/Callback.hpp"
#include "support/SimCloud.hpp"
#include "support/TempDir.hpp"
#include "tests/src/tasks/LastingState.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
using namespace gzelltest;

// Gives the lines without their newlines. A file that cannot be opened gives an empty vector, just
// as an empty file does, so wait for stubRan() before reading what the stub wrote.
std::vector<std::string> lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The language dialog over a stand-in main window, and a stub installer that
// records its arguments, environment and locale.
class GuiLanguageSwitch : public GuiFixture {
 protected:
  testsupport::TempDir dir;
  // A copy taken before SetUp changes restartProgram; TearDown puts it back, also after a failed
  // ASSERT.
  InstallerSettings savedSettings = installerSettings();
  // Stays null when SetUp returns early, hence the check before the unref in TearDown.
  GtkBuilder* builder = nullptr;

  void SetUp() override {
    GuiFixture::SetUp();
    // Returning here does not keep the test body from running, so each test checks ready_ again.
    if (!ready_) return;
    const auto stub = dir / "installer-stub";
    // args gets one line per argument. runs is appended to while the other files are overwritten,
    // so its lines count the starts. done is touched last, after everything else has been written.
    testsupport::writeExecutable(stub,
                                 "#!/bin/sh\n"
                                 "out=\"$STUB_OUT\"\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args\"\n"
                                 "env > \"$out/env\"\n"
                                 "locale > \"$out/locale\" 2> \"$out/locale-errors\"\n"
                                 "echo \"$LANG\" >> \"$out/runs\"\n"
                                 "touch \"$out/done\"\n");
    ::setenv("STUB_OUT", dir.path().c_str(), 1);
    InstallerSettings s = savedSettings;
    s.restartProgram = stub.string();
    setInstallerSettings(s);
    builder = mainWindowBuilder();
    gtk_entry_set_text(GTK_ENTRY(gtk_builder_get_object(builder, "mfpAddress")), "10.0.0.5");
    gtk_entry_set_text(GTK_ENTRY(gtk_builder_get_object(builder, "mfpPassword")), "pw secret");
    gtk_entry_set_text(GTK_ENTRY(gtk_builder_get_object(builder, "mfpAdminEmail")), "admin@example.com");
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::setenv("LANGUAGE", "fr", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    setInstallerSettings(savedSettings);
    if (builder) g_object_unref(builder);
    GuiFixture::TearDown();
  }

  // Returns while the dialog is still up, so the caller can work its widgets; null when no window
  // has that title.
  GtkWidget* open(dzb::AppStateCell& state) {
    showLanguageDialog(mainWindowOf(builder), builder, state);
    return windowTitled("Language Selection");
  }
  // Finds the combo box by position: second child of the third child of the dialog's box. A change
  // to the dialog's layout must be followed here and in buttonOf. The lists belong to the caller
  // and are freed; the widgets in them do not.
  static GtkComboBox* comboOf(GtkWidget* dialog) {
    GList* all = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(dialog))));
    GList* rowChildren = gtk_container_get_children(GTK_CONTAINER(g_list_nth_data(all, 2)));
    auto* combo = GTK_COMBO_BOX(g_list_nth_data(rowChildren, 1));
    g_list_free(rowChildren);
    g_list_free(all);
    return combo;
  }
  // The buttons are in the fifth child of the dialog's box: index 0 is Apply, 1 is Cancel.
  static GtkButton* buttonOf(GtkWidget* dialog, int index) {
    GList* all = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(dialog))));
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(g_list_nth_data(all, 4)));
    auto* button = GTK_BUTTON(g_list_nth_data(buttons, index));
    g_list_free(buttons);
    g_list_free(all);
    return button;
  }
  bool stubRan() const { return std::filesystem::exists(dir / "done"); }
};

TEST_F(GuiLanguageSwitch, TheDialogPreselectsTheCurrentLanguage) {
  if (!ready_) return;
  dzb::AppStateCell state(dzb::defaultAppState());
  ::setenv("LANG", "de_DE.UTF-8", 1);
  GtkWidget* dialog = open(state);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Language Selection");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), mainWindowOf(builder));
  EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(dialog)), GDK_WINDOW_TYPE_HINT_DIALOG);
  GtkComboBox* combo = comboOf(dialog);
  // Row 1 is German. LANGUAGE=fr and LC_ALL=C.UTF-8 from SetUp are still set, so the row has to
  // come from LANG alone.
  EXPECT_EQ(gtk_combo_box_get_active(combo), 1);
  EXPECT_STREQ(gtk_button_get_label(buttonOf(dialog, 0)), "Apply");
  EXPECT_STREQ(gtk_button_get_label(buttonOf(dialog, 1)), "Cancel");
  screenshot("language-dialog");

  // Apply with the current language only closes the dialog.
  gtk_button_clicked(buttonOf(dialog, 0));
  EXPECT_TRUE(runLoopUntil([] { return windowTitled("Language Selection") == nullptr; }));
  EXPECT_FALSE(stubRan());

  ::unsetenv("LANG");  // no current language: the first row
  EXPECT_EQ(gtk_combo_box_get_active(comboOf(open(state))), 0);
  gtk_button_clicked(buttonOf(windowTitled("Language Selection"), 1));  // Cancel
  EXPECT_TRUE(runLoopUntil([] { return windowTitled("Language Selection") == nullptr; }));

  // Escape does what Cancel does: closes the dialog, another language chosen or not.
  gtk_combo_box_set_active(comboOf(open(state)), 1);
  // LANG is unset and row 1 was picked, so there is a pending change for Escape to drop.
  pressEscape(windowTitled("Language Selection"));
  EXPECT_TRUE(runLoopUntil([] { return windowTitled("Language Selection") == nullptr; }));
  EXPECT_FALSE(stubRan());
}

// The restart posts its status message to the simulated cloud service.
using GuiSimLanguageSwitch = GuiLanguageSwitch;

// The password may reach the new process only through its environment, and the status post has to
// end before the main loop is left.
TEST_F(GuiSimLanguageSwitch, RestartsInTheChosenLanguageWithoutThePasswordInItsArguments) {
  if (!ready_) return;
  dzb::StoreSettings savedStore = dzb::storeSettings();
  testsupport::SimCloud sim{{.tls = true, .storePassword = savedStore.storePassword}};
  dzb::StoreSettings store = savedStore;
  // The poster talks TLS to the simulator, so it needs the simulator's CA file; the saved store
  // settings come back at the end of the test.
  store.caFile = sim.caFile().string();
  dzb::setStoreSettings(store);
  dzb::AppStateCell& state = gzelltest::lastingAppState();
  // These three values come back in the stub's arguments as --server-master, --noboot and
  // --callback.
  state.update([&](dzb::InstallerAppState& s) {
    s.masterServer = "https://store.example";
    s.skipReboot = true;
    s.callbackUrl = sim.baseUrl() + "/callback";
  });
  // Started before the click, so that something sends the message the switch queues.
  startCallbackPoster(state, "1.10.2");

  GtkWidget* dialog = open(state);
  gtk_combo_box_set_active(comboOf(dialog), 1);  // German
  gtk_button_clicked(buttonOf(dialog, 0));
  ASSERT_TRUE(runLoopUntilLeft());  // the switch leaves the main loop
  EXPECT_TRUE(noPostPending(state));  // the status post ended before
  ASSERT_TRUE(runLoopUntil([&] { return stubRan(); }));

  // The whole list is compared, so the order counts and a password anywhere in it would fail.
  EXPECT_EQ(lines(dir / "args"), (std::vector<std::string>{"--mfp", "10.0.0.5", "--email", "admin@example.com",
                                                           "--noboot", "--server-master", "https://store.example",
                                                           "--callback", sim.baseUrl() + "/callback"}));
  const auto env = lines(dir / "env");
  EXPECT_NE(std::find(env.begin(), env.end(), "LANG=de_DE.UTF-8"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), restartPasswordVariable + "=pw secret"), env.end());
  // LC_ALL overrides LANG, and gettext prefers LANGUAGE to both, so either one left from SetUp
  // would undo the choice. LANG=en would be a second, stale entry.
  for (const auto& line : env) {
    EXPECT_FALSE(line.starts_with("LC_ALL=") || line.starts_with("LANGUAGE=") || line.starts_with("LANG=en")) << line;
  }
  const auto locale = lines(dir / "locale");
  // locale prints a value in quotes when it is implied by another variable, so this one was
  // derived from LANG.
  EXPECT_NE(std::find(locale.begin(), locale.end(), "LC_MESSAGES=\"de_DE.UTF-8\""), locale.end());
  EXPECT_EQ(lines(dir / "locale-errors"), std::vector<std::string>{}) << "is the de_DE.UTF-8 locale generated?";

  const auto posts = sim.requestsTo("/callback");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"code":"de_DE.UTF-8","name":"German","type":"langswitch"})");
  dzb::setStoreSettings(savedStore);
}

TEST_F(GuiLanguageSwitch, ARunningCommandAsksAndAnUpdateDownloadRefuses) {
  if (!ready_) return;
  dzb::AppStateCell state(dzb::defaultAppState());
  state.update([](dzb::InstallerAppState& s) { s.commandRunning = true; });
  GtkWidget* dialog = open(state);
  gtk_combo_box_set_active(comboOf(dialog), 2);  // Japanese
  std::string asked;
  // Set up before the click: the question is answered while gtk_button_clicked is still running,
  // and asked is checked right after it.
  whenShown([&](GtkWidget* box) {
    asked = stringProperty(box, "text");
    clickResponse(box, GTK_RESPONSE_NO);
  });
  gtk_button_clicked(buttonOf(dialog, 0));
  EXPECT_EQ(asked, "Are you sure you would like to quit?");
  EXPECT_TRUE(gtk_widget_get_visible(dialog));  // No: the dialog stays, nothing starts

  // commandRunning is still true, so this also shows that the refusal comes before the question.
  state.update([](dzb::InstallerAppState& s) { s.installerUpdating = true; });
  std::string refusal;
  whenShown([&](GtkWidget* box) {
    refusal = stringProperty(box, "secondary-text");
    clickResponse(box, GTK_RESPONSE_OK);
  });
  gtk_button_clicked(buttonOf(dialog, 0));
  EXPECT_TRUE(runLoopUntil([&] { return !refusal.empty(); }));
  EXPECT_EQ(refusal, langSwitchRefusedText);

  // Once the download is over, Apply switches: the installer starts once, in
  // the language of this Apply, and none was started before.
  state.update([](dzb::InstallerAppState& s) { s.installerUpdating = false; s.commandRunning = false; });
  gtk_combo_box_set_active(comboOf(dialog), 1);  // German
  gtk_button_clicked(buttonOf(dialog, 0));
  ASSERT_TRUE(runLoopUntilLeft());
  ASSERT_TRUE(runLoopUntil([&] { return stubRan(); }));
  // One line means one start. Had the earlier clicks with row 2 started anything, a Japanese line
  // would stand before this one.
  EXPECT_EQ(lines(dir / "runs"), std::vector<std::string>{"de_DE.UTF-8"});
}

}  // namespace
