/*
 * Shows the installer's dialogs with a German message catalogue and checks the translated titles
 * and texts. The fixture compiles the catalogue into a temporary folder, selects the locale, binds
 * the gettext domain to that folder and only then loads the main window's builder, so that the
 * builder's texts are looked up in German. Locale and text domain are process-wide, so TearDown
 * sets them again for the tests that follow.
 */
#include <gtk/gtk.h>
#include <libintl.h>

#include <clocale>

#include <gtest/gtest.h>

#include "platform/Process.hpp"
#include "src/dialogs/ConfigDev.hpp"
#include "src/dialogs/LangSwitch.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/window/WindowTexts.hpp"
#include "support/PeerProcess.hpp"
#include "support/TempDir.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
using namespace gzelltest;

// The dialogs in German, from a catalogue compiled from tests/src/fixtures/de.po.
class GuiGerman : public GuiFixture {
 protected:
  testsupport::TempDir dir;
  GtkBuilder* builder = nullptr;

  void SetUp() override {
    GuiFixture::SetUp();
    if (!ready_) return;
    const auto msgfmt = testsupport::requireProgram("msgfmt");
    if (!msgfmt) GTEST_SKIP() << "msgfmt is not installed";
    // gettext looks for locale/LC_MESSAGES/domain.mo below the bound folder and falls back from
    // de_DE to de, so this one folder serves de_DE.UTF-8.
    std::filesystem::create_directories(dir / "de/LC_MESSAGES");
    ASSERT_EQ(platform::runAndWait(*msgfmt, {"-o", (dir / "de/LC_MESSAGES/bazaro-installer.mo").string(),
                                             (testsupport::sourceDir() / "tests/src/fixtures/de.po").string()}),
              0);
    // gettext does not translate under the plain C locale, and a LANGUAGE variable would take
    // precedence over the locale chosen here, so it is cleared next.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup-deps generates the de_DE.UTF-8 locale";
    ::unsetenv("LANGUAGE");
    bindtextdomain("bazaro-installer", dir.path().c_str());
    // GTK expects UTF-8 text, whatever encoding the catalogue uses.
    bind_textdomain_codeset("bazaro-installer", "UTF-8");
    textdomain("bazaro-installer");
    builder = mainWindowBuilder();
  }
  void TearDown() override {
    // Still null when SetUp stopped before its last step.
    if (builder) g_object_unref(builder);
    textdomain("messages");
    std::setlocale(LC_ALL, "C.UTF-8");
    GuiFixture::TearDown();
  }
};

TEST_F(GuiGerman, TheAboutWindowTranslatesTheImmediateAndTheLateBundleLabel) {
  if (!ready_ || !builder) return;
  base::MVar<std::optional<std::string>> cell;
  const auto source = bundleVersionSource<std::string>(cell, [](const std::string& b) { return b; });
  const AboutWindowUi ui{testsupport::sourceDir() / "ui/gzell.ui", &translateAboutWindow};
  showAboutWindow(source, ui);
  GtkWidget* window = visibleWindow(GTK_TYPE_WINDOW);
  ASSERT_NE(window, nullptr);
  // Reads the label afresh on every call, since its text changes while the window is open. The
  // string is copied because GTK owns the label's text.
  auto bundleText = [&] {
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
    std::string text = gtk_label_get_text(GTK_LABEL(g_list_nth_data(children, 2)));
    g_list_free(children);
    return text;
  };
  EXPECT_EQ(bundleText(), "Bazaro-Version: Wird geladen...");
  // The window opened while the cell was empty and showed the loading text; the value reaches the
  // label only once the main loop runs.
  cell.replace(std::string("2.4.1"));
  EXPECT_TRUE(runLoopUntil([&] { return bundleText() == "Bazaro-Version: 2.4.1"; })) << bundleText();
  screenshot("about-window-de");
}

TEST_F(GuiGerman, DialogTexts) {
  if (!ready_ || !builder) return;
  dzb::AppStateCell state(dzb::defaultAppState());
  showLanguageDialog(mainWindowOf(builder), builder, state);
  ASSERT_NE(windowTitled("Sprachauswahl"), nullptr);
  screenshot("language-dialog-de");
  gtk_widget_destroy(windowTitled("Sprachauswahl"));

  postNetworkErrorDialog(mainWindowOf(builder));
  ASSERT_TRUE(runLoopUntil([] { return windowTitled("Fehler der Netzwerkverbindung") != nullptr; }));
  screenshot("network-error-de");
  gtk_widget_destroy(windowTitled("Fehler der Netzwerkverbindung"));

  state.update([](dzb::InstallerAppState& s) { s.commandRunning = true; });
  std::string question;
  // Registered before the call, because confirmQuit returns the answer and so cannot return until
  // the box has been answered.
  whenShown([&](GtkWidget* box) {
    question = stringProperty(box, "text");
    screenshot("confirm-quit-de");
    clickResponse(box, GTK_RESPONSE_YES);
  });
  EXPECT_TRUE(confirmQuit(builder, state));
  EXPECT_EQ(question, "Möchten Sie das Programm wirklich beenden?");

  // A store that refuses the connection: the box's "%" is shown as written.
  const testsupport::HeldPort refusing;
  state.update([&](dzb::InstallerAppState& s) { s.masterServer = "http://" + refusing.hostAndPort(); });
  showDevOptionsDialog(mainWindowOf(builder), state, nullptr);
  GtkWidget* options = windowTitled("Entwickleroptionen");
  ASSERT_NE(options, nullptr);
  screenshot("dev-options-de");
  std::string boxTitle;
  whenShown([&](GtkWidget* box) {
    boxTitle = stringProperty(box, "text");
    screenshot("server-not-responding-de");
    clickResponse(box, GTK_RESPONSE_OK);
  });
  GList* rows = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(options))));
  // Close is packed last, so the end of the list finds it without relying on its translated label.
  gtk_button_clicked(GTK_BUTTON(g_list_last(rows)->data));
  g_list_free(rows);
  EXPECT_TRUE(runLoopUntil([&] { return !boxTitle.empty(); }));
  // If the translation were used as a format string, "% e" would be read as a floating-point
  // conversion and the title would come out garbled.
  EXPECT_EQ(boxTitle, "Server antwortet nicht (0 % erreichbar)");
}

}  // namespace
