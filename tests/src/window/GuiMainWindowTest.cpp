// The main window's handlers on the real window: the shortcuts, the drop
// target and the buttons reach the program's actions.

#include <gtk/gtk.h>
#include <gdk/gdkkeysyms.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "src/config/Locations.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/MainWindowHandlers.hpp"
#include "tests/src/device/BundleKeys.hpp"
#include "tests/src/tasks/TaskFakes.hpp"
#include "tests/src/window/GuiBuilder.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;

class GuiMainWindow : public gzelltest::GuiBuilderTest {
 protected:
  void SetUp() override {
    gzelltest::GuiBuilderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto note = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
    FrontEndActions& a = frontEnd.actions;
    // Install's thread and Uninstall's GUI thread both hold the GDK lock.
    a.runCommand = [this](bool install) {
      const std::lock_guard lock(commandsMutex);
      calls.push_back(std::string(install ? "install" : "remove") + (holdsGdkLock() ? "" : " without the GDK lock"));
      commandStarted.notify_all();
    };
    a.showDevOptionsDialog = note("devOptions");
    a.showProxyDialog = note("proxy");
    a.onQuitMenu = note("quit");
    a.showLanguageDialog = note("language");
    a.showAboutWindow = note("about");
    a.checkForUpdates = [this](bool manual) { calls.push_back(manual ? "update (asked)" : "update"); };
    a.loadStoreBundle = note("loadBundle");
    a.restartInstaller = [this] {
      calls.push_back("restart");
      return restartStarts;
    };
    a.quitProgram = note("quitProgram");
    a.confirmQuit = [this] {
      ++quitQuestions;
      return quitAnswer;
    };
    frontEnd.builder = builder;
    frontEnd.mainWindow = lookupObject(builder, windowCast, "window1");
    frontEnd.state = &state;
    connectMainWindowHandlers(frontEnd);
    gtk_widget_show(GTK_WIDGET(frontEnd.mainWindow));
  }

  bool press(guint keyval, GdkModifierType modifiers) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(frontEnd.mainWindow))));
    event->key.keyval = keyval;
    event->key.state = modifiers;
    gboolean handled = FALSE;
    g_signal_emit_by_name(frontEnd.mainWindow, "key_press_event", event, &handled);
    gdk_event_free(event);
    return handled != 0;
  }

  void drop(const std::vector<std::string>& uris) {
    std::vector<gchar*> list;
    for (const auto& u : uris) list.push_back(const_cast<gchar*>(u.c_str()));
    list.push_back(nullptr);
    GtkSelectionData blank{};
    blank.display = gdk_display_get_default();
    GtkSelectionData* selection = gtk_selection_data_copy(&blank);
    selection->target = gdk_atom_intern_static_string("text/uri-list");
    gtk_selection_data_set_uris(selection, list.data());
    g_signal_emit_by_name(frontEnd.mainWindow, "drag-data-received", nullptr, 0, 0, selection, 1u, 0u);
    gtk_selection_data_free(selection);
  }

  dzb::AppStateCell state{dzb::InstallerAppState{}};
  FrontEnd frontEnd;
  std::vector<std::string> calls;
  int quitQuestions = 0;
  bool quitAnswer = true;
  bool restartStarts = false;  // the restart finds the installer's program
  std::mutex commandsMutex;
  std::condition_variable commandStarted;
};

TEST_F(GuiMainWindow, ControlKeysReachTheirActions) {
  base::ScopedLogCapture capture;
  EXPECT_TRUE(press(GDK_D, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_FALSE(press(GDK_d, GDK_CONTROL_MASK));
  EXPECT_TRUE(press(GDK_p, GDK_CONTROL_MASK));
  EXPECT_FALSE(press(GDK_P, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_TRUE(press(GDK_q, GDK_CONTROL_MASK));
  press(GDK_q, GdkModifierType(0));  // typed into the focused entry, no action
  EXPECT_TRUE(press(GDK_l, GDK_CONTROL_MASK));
  EXPECT_TRUE(press(GDK_t, GDK_CONTROL_MASK));
  // Control+U only once the store answered and nothing runs.
  EXPECT_FALSE(press(GDK_u, GDK_CONTROL_MASK));
  state.update([](auto& s) { s.storeReachable = true; });
  EXPECT_TRUE(press(GDK_u, GDK_CONTROL_MASK));
  for (int i = 0; i < 100 && calls.size() < 6; ++i) g_usleep(10000);
  EXPECT_EQ(calls, (std::vector<std::string>{"devOptions", "proxy", "quit", "language", "about", "update (asked)"}));
  EXPECT_EQ(capture.messages("gzell"), (std::vector<std::string>{"Development mode activated."}));
}

// With a home folder, and so a configuration folder, of the test's own.
class GuiMainWindowDrops : public GuiMainWindow {
 protected:
  testsupport::TempDir home;
  std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    GuiMainWindow::SetUp();
  }
  void TearDown() override {
    GuiMainWindow::TearDown();
    ::setenv("HOME", savedHome.c_str(), 1);
  }
};

TEST_F(GuiMainWindowDrops, FilesDispatchByTheirEnding) {
  const auto folder = home.path();
  std::ofstream(folder / "my colony.dzbc") << "colony";
  std::ofstream(folder / "notes.txt") << "notes";
  std::ofstream(folder / "Settings.CONF") << "{}";
  std::ofstream(folder / "dev.conf") << "{\"skip_reboot\": true}";
  drop({"file://" + (folder / "my%20colony.dzbc").string(), "file://" + (folder / "notes.txt").string(),
        "file://" + (folder / "Settings.CONF").string(), "http://example.com/x.app",
        "file://" + (folder / "dev.conf").string()});
  std::ifstream colony(configFilePath(colonyFileName));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(colony), {}), "colony");
  std::ifstream dev(configFilePath(devConfFileName));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(dev), {}), "{\"skip_reboot\": true}");
  EXPECT_EQ(calls, (std::vector<std::string>{"restart"}));  // no program file: the installer runs on

  // A bundle that is no protected container leaves the stored one alone.
  std::ofstream(storeBundlePath()) << "stored";
  std::ofstream(folder / "bad.app") << "not a container";
  drop({"file://" + (folder / "bad.app").string()});
  std::ifstream stored(storeBundlePath());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "stored");
  EXPECT_EQ(calls.size(), 1u);
}

// A new developer configuration restarts the installer: with a run going,
// the question quitting asks comes first, and No leaves everything as it was.
TEST_F(GuiMainWindowDrops, ADevConfigurationAsksBeforeItEndsARun) {
  const auto folder = home.path();
  std::ofstream(folder / "dev.conf") << "{\"skip_reboot\": true}";
  quitAnswer = false;
  drop({"file://" + (folder / "dev.conf").string()});
  EXPECT_EQ(quitQuestions, 1);
  EXPECT_FALSE(std::filesystem::exists(configFilePath(devConfFileName)));
  EXPECT_TRUE(calls.empty());

  quitAnswer = true;
  drop({"file://" + (folder / "dev.conf").string()});
  EXPECT_EQ(quitQuestions, 2);
  EXPECT_TRUE(std::filesystem::exists(configFilePath(devConfFileName)));
  EXPECT_EQ(calls, (std::vector<std::string>{"restart"}));

  // A restart that starts ends this program as the user's quit does.
  restartStarts = true;
  drop({"file://" + (folder / "dev.conf").string()});
  EXPECT_EQ(calls, (std::vector<std::string>{"restart", "restart", "quitProgram"}));
}

// Only "file:///" and "file://localhost/" name files of this machine; a file
// of another host is passed over even where the same path exists here.
TEST_F(GuiMainWindowDrops, FilesOfOtherHostsArePassedOver) {
  const auto folder = home.path();
  std::ofstream(folder / "remote.dzbc") << "remote";
  std::ofstream(folder / "local.dzbc") << "local";
  drop({"file://fileserver" + (folder / "remote.dzbc").string()});
  EXPECT_FALSE(std::filesystem::exists(configFilePath(colonyFileName)));
  drop({"file://localhost" + (folder / "local.dzbc").string(),
        "file://fileserver" + (folder / "remote.dzbc").string()});
  std::ifstream colony(configFilePath(colonyFileName));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(colony), {}), "local");
}

// A dropped bundle replaces the stored one only when it passes the check of a
// downloaded one: a good container of a readable bundle.
TEST_F(GuiMainWindowDrops, ADroppedBundleIsCheckedAsADownloadIs) {
  const gzelltest::BundleKeys keys;
  const auto stored = [] {
    std::ifstream in(storeBundlePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ofstream(storeBundlePath()) << "stored";
  // Signed for this installer, but with content that no start could load.
  { std::ofstream(home / "unreadable.app", std::ios::binary) << keys.container("not an archive"); }
  drop({"file://" + (home / "unreadable.app").string()});
  EXPECT_EQ(stored(), "stored");
  EXPECT_TRUE(calls.empty());

  const std::string good = keys.goodBundle();
  { std::ofstream(home / "good.app", std::ios::binary) << good; }
  drop({"file://" + (home / "good.app").string()});
  EXPECT_EQ(stored(), good);
  std::ifstream backup(storeBundlePath().string() + ".old");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(backup), {}), "stored");
  EXPECT_EQ(calls, (std::vector<std::string>{"loadBundle"}));
}

// A dropped file is the user's own choice: a link to a good bundle is
// followed, and the bundle it names is stored.
TEST_F(GuiMainWindowDrops, ADroppedLinkToABundleIsFollowed) {
  const gzelltest::BundleKeys keys;
  const std::string good = keys.goodBundle();
  std::filesystem::create_directories(home / "bundles");
  { std::ofstream(home / "bundles/good.app", std::ios::binary) << good; }
  std::filesystem::create_symlink(home / "bundles/good.app", home / "linked.app");
  drop({"file://" + (home / "linked.app").string()});
  std::ifstream in(storeBundlePath(), std::ios::binary);
  const std::string stored(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(stored == good) << "stored: " << stored.size() << " bytes";
  EXPECT_EQ(calls, (std::vector<std::string>{"loadBundle"}));
}

// The handlers start-up connects late too: the feedback item and the
// window's take-down.
class GuiMainWindowAtHome : public GuiMainWindowDrops {
 protected:
  void SetUp() override {
    GuiMainWindowDrops::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    frontEnd.actions.onCustomerFeedback = [this] { calls.push_back("feedback"); };
    connectLateMainWindowHandlers(frontEnd);
  }
  void TearDown() override {
    // The fixture's state goes with the test: no take-down work may reach it.
    if (frontEnd.mainWindow != nullptr)
      g_signal_handlers_disconnect_matched(frontEnd.mainWindow, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                           &frontEnd);
    closeLogging();
    GuiMainWindowDrops::TearDown();
  }
  static std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(GuiMainWindowAtHome, MenuItemsReachTheirActions) {
  for (const char* id : {"exit", "about", "proxy", "lang", "feedback", "updateCheck"})
    gtk_menu_item_activate(lookupObject(builder, menuItemCast, id));
  for (int i = 0; i < 2000 && calls.size() < 6; ++i) g_usleep(10000);  // the update check has a thread
  EXPECT_EQ(calls, (std::vector<std::string>{"quit", "about", "proxy", "language", "feedback", "update (asked)"}));
}

TEST_F(GuiMainWindowAtHome, TheDebugLoggingItemSwitchesTheLogLevel) {
  setupLogging(base::Priority::NOTICE);
  GtkCheckMenuItem* item = lookupObject(builder, checkMenuItemCast, "debuglogging");
  int probe = 0;
  // Each look logs a new probe: a debug line reaches the file once the switch is done.
  gtk_check_menu_item_set_active(item, TRUE);
  EXPECT_TRUE(gzelltest::runLoopUntil([&] {
    const std::string line = "debug probe " + std::to_string(++probe);
    base::Logger("test").debug(line);
    return fileText(logFilePath()).find(line) != std::string::npos;
  }));
  gtk_check_menu_item_set_active(item, FALSE);
  EXPECT_TRUE(gzelltest::runLoopUntil([&] {
    const std::string n = std::to_string(++probe);
    base::Logger("test").debug("debug probe " + n);
    base::Logger("test").notice("notice probe " + n);
    const std::string text = fileText(logFilePath());
    return text.find("notice probe " + n) != std::string::npos && text.find("debug probe " + n) == std::string::npos;
  }));
}

TEST_F(GuiMainWindowAtHome, TheTakeDownSendsTheExitMessageAndKeepsTheEmail) {
  gzelltest::CallbackSink sink(state);
  gtk_entry_set_text(lookupObject(builder, entryCast, "mfpAdminEmail"), "admin@example.com");
  gtk_widget_unrealize(GTK_WIDGET(frontEnd.mainWindow));
  EXPECT_EQ(fileText(appConfPath()), R"({"admin_email":"admin@example.com"})");
  EXPECT_TRUE(gzelltest::runLoopUntil([&] { return !sink.messages().empty(); }));
  EXPECT_EQ(sink.messages(), std::vector<std::string>{"CBNotifyExit"});
}

TEST_F(GuiMainWindow, InstallRunsInAThreadAndUninstallAsksFirst) {
  for (const char* id : {"installButton", "deleteButton"})
    EXPECT_FALSE(gtk_widget_get_sensitive(lookupObject(builder, widgetCast, id))) << id;
  gtk_button_clicked(lookupObject(builder, buttonCast, "installButton"));
  {
    std::unique_lock lock(commandsMutex);
    commandStarted.wait(lock, [&] { return !calls.empty(); });
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"install"}));

  // The confirmation answered No starts nothing; Yes starts the removal.
  for (const gint answer : {GTK_RESPONSE_NO, GTK_RESPONSE_YES}) {
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          GList* all = gtk_window_list_toplevels();
          for (GList* l = all; l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
              gtk_dialog_response(GTK_DIALOG(l->data), GPOINTER_TO_INT(data));
          g_list_free(all);
          return FALSE;
        },
        GINT_TO_POINTER(answer));
    gtk_button_clicked(lookupObject(builder, buttonCast, "deleteButton"));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"install", "remove"}));
}

}  // namespace
