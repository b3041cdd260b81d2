/*
 * The tests run the real action table against the real main window and watch for what each action
 * causes: a top-level window with a certain title, or a marker file written by a started script.
 * The fixture points HOME and the data folder at test locations, loads the interface file, and
 * only then binds the actions to the program record. Effects may arrive through the GTK+ main loop
 * or from another process, so the tests run the loop until they see them.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "src/config/Constants.hpp"
#include "src/config/Settings.hpp"
#include "src/program/ProgramActions.hpp"
#include "src/window/BuilderLookup.hpp"
#include "support/TempDir.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
using namespace gzelltest;

// The program's own actions over the real main window (ui/gzell.ui from the
// build's data folder): each one must open its own dialog or start its own
// program, so an action bound to the wrong function shows here.
class GuiProgramActions : public GuiFixture {
 protected:
  testsupport::TempDir home;
  // Taken when the fixture is constructed, before a test installs its own programs, so that
  // TearDown can put the process-wide settings back.
  InstallerSettings savedSettings = installerSettings();
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  Program program;
  FrontEndActions actions;

  void SetUp() override {
    GuiFixture::SetUp();
    if (!ready_) return;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("deskra_bazaro_datadir", (testsupport::binaryDir() / "share/deskra-bazaro").c_str(), 1);
    program.builder = gtk_builder_new();
    GError* error = nullptr;
    const auto ui = testsupport::binaryDir() / "share/deskra-bazaro/ui/gzell.ui";
    // GTK+ returns 0 when the file cannot be loaded. A fatal failure during set-up also keeps the
    // test body from running with an incomplete window.
    ASSERT_NE(gtk_builder_add_from_file(program.builder, ui.c_str(), &error), 0u)
        << (error != nullptr ? error->message : ui.string());
    program.mainWindow = lookupObject(program.builder, windowCast, mainWindowId);
    program.bundle.put(std::nullopt);  // start-up found no stored bundle
    // Bound last, once the builder, the main window and the bundle are in place.
    actions = programActions(program);
  }
  void TearDown() override {
    if (ready_) {
      // Work still queued may refer to the window or the builder, so it runs before either is
      // released.
      runPostedWork();
      GuiFixture::TearDown();
    }
    if (program.builder != nullptr) g_object_unref(program.builder);
    setInstallerSettings(savedSettings);
    ::unsetenv("deskra_bazaro_datadir");
    ::setenv("HOME", savedHome.c_str(), 1);
  }

  // A stand-in program that leaves a file named after it when started.
  std::string markerProgram(const std::string& name) {
    const auto path = home / name;
    // The path is quoted for the shell, and the marker gets the suffix .ran so that it does not
    // coincide with the script itself.
    testsupport::writeExecutable(path, "#!/bin/sh\ntouch \"" + (home / (name + ".ran")).string() + "\"\n");
    return path.string();
  }
  bool ran(const std::string& name) {
    // The script runs as a separate process, so its marker can appear some time after the action
    // has returned.
    return runLoopUntil([&] { return std::filesystem::exists(home / (name + ".ran")); });
  }
};

TEST_F(GuiProgramActions, EachDialogActionOpensItsOwnWindow) {
  struct Row {
    const char* title;
    std::function<void()> action;
  };
  const Row rows[] = {
      {"Tavrin Osselt Bazaro Installer", actions.showAboutWindow},
      {"Proxy Configuration", actions.showProxyDialog},
      {"Language Selection", actions.showLanguageDialog},
      {"Development Options", actions.showDevOptionsDialog},
      {"Network Connection Error", [this] { actions.postNetworkErrorDialog({}); }},
  };
  for (const Row& row : rows) {
    // Calling an empty std::function would throw, so an unbound action is reported by its title
    // instead.
    ASSERT_TRUE(row.action) << row.title;
    row.action();
    EXPECT_TRUE(runLoopUntil([&] { return windowTitled(row.title) != nullptr; })) << row.title;
    // No other dialog came up in its place.
    for (const Row& other : rows) {
      if (other.title != row.title) {
        EXPECT_EQ(windowTitled(other.title), nullptr) << row.title << " opened " << other.title;
      }
    }
    // A window left open would be found in the next round and counted as the wrong dialog for that
    // row.
    if (GtkWidget* window = windowTitled(row.title)) gtk_widget_destroy(window);
    runPostedWork();
  }
}

TEST_F(GuiProgramActions, FeedbackAndRestartStartTheirPrograms) {
  InstallerSettings s = savedSettings;
  s.reporterProgram = markerProgram("reporter");
  s.restartProgram = markerProgram("installer");
  setInstallerSettings(s);

  actions.onCustomerFeedback();
  EXPECT_TRUE(ran("reporter"));
  // Checked before the restart is asked for, this shows that feedback did not start the other
  // program.
  EXPECT_FALSE(std::filesystem::exists(home / "installer.ran"));

  ASSERT_TRUE(actions.restartInstaller());
  EXPECT_TRUE(ran("installer"));

  // No file of this name is created, so the start fails, and the caller has to learn that from the
  // returned false.
  s.restartProgram = (home / "missing").string();
  setInstallerSettings(s);
  EXPECT_FALSE(actions.restartInstaller());
}

}  // namespace
