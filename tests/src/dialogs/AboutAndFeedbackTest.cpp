#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/Errors.hpp"
#include "base/FeedbackAttachment.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "src/config/Constants.hpp"
#include "src/config/Locations.hpp"
#include "src/config/Settings.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/window/WindowTexts.hpp"
#include "support/TempDir.hpp"
#include "tests/src/config/HomeFixture.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
using namespace gzelltest;
using gzelltest::HomeFixture;

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SupportPage, Address) {
  dzb::InstallerAppState state = dzb::defaultAppState();
  EXPECT_EQ(supportPageUrl(state), dzb::storeSettings().productionStoreUrl + "/support/media");
  state.localServer = "https://eu.store.example";
  EXPECT_EQ(supportPageUrl(state), "https://eu.store.example/support/media");

  const std::pair<const char*, bool> cases[] = {
      {"https://eu.store.example", false},
      {"HTTP://eu.store.example", false},
      {"file:///etc", true},
      {"javascript:alert(1)//", true},
      {"/usr/bin/x", true},
      {"ftp://x", true},
  };
  for (const auto& [site, refused] : cases) {
    base::ScopedLogCapture capture;
    dzb::AppStateCell cell(dzb::defaultAppState());
    cell.update([&](dzb::InstallerAppState& s) { s.localServer = site; });
    if (refused) {
      openSupportPage(cell);
      EXPECT_EQ(capture.messages("UIDialogs"),
                std::vector<std::string>{"Not opening the support page, which is no web address: " + std::string(site) +
                                         "/support/media"})
          << site;
    }
  }
}

// Web pages go to the desktop's browser: here a stand-in browser, named the
// handler of http and https in desktop folders of the test's own, that notes
// each page it is given.  GLib reads those folders once per process, so the
// test needs a process where nothing read them before (as ctest runs it).
TEST(SupportPage, WebPagesAreOpenedInTheBrowser) {
  testsupport::TempDir dir;
  const auto data = dir / "data";
  const auto config = dir / "config";
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(config);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
  if (std::filesystem::path(g_get_user_data_dir()) != data)
    GTEST_SKIP() << "GLib read its folders before this test; run it in a process of its own";
  const auto opened = dir / "opened";
  testsupport::writeExecutable(dir / "browser", "#!/bin/sh\necho \"$1\" >> \"" + opened.string() + "\"\n");
  std::ofstream(data / "applications" / "stand-in-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << (dir / "browser").string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                             "x-scheme-handler/http=stand-in-browser.desktop\n"
                                             "x-scheme-handler/https=stand-in-browser.desktop\n";
  for (const char* site : {"https://eu.store.example", "http://us.store.example"}) {
    dzb::AppStateCell cell(dzb::defaultAppState());
    cell.update([&](dzb::InstallerAppState& s) { s.localServer = site; });
    openSupportPage(cell);
  }
  std::vector<std::string> pages;
  for (int i = 0; i < 2000 && pages.size() < 2; ++i) {  // the browser runs on its own
    std::ifstream in(opened);
    pages.clear();
    for (std::string line; std::getline(in, line);) pages.push_back(line);
    if (pages.size() < 2) g_usleep(10000);
  }
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"http://us.store.example/support/media",
                                             "https://eu.store.example/support/media"}));
}

// Where no program opens the licence document or the user's guide, the log
// says which file was not opened and why: the click shows nothing else.  A
// desktop without any program (folders of the test's own, read once per
// process, as ctest runs it).
TEST(SupportPage, WhatNoProgramOpensIsNamedInTheLog) {
  testsupport::TempDir dir;
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
    ::setenv(variable, (dir / "none").c_str(), 1);
  if (std::filesystem::path(g_get_user_data_dir()) != dir / "none")
    GTEST_SKIP() << "GLib read its folders before this test; run it in a process of its own";
  const auto data = dir / "data";
  ::setenv("deskra_bazaro_datadir", data.c_str(), 1);
  const std::string licence = (data / "docs/generated/license.html").string();
  const std::string noProgram = " was not opened: no program on this desktop is set to open it";
  {
    base::ScopedLogCapture capture;
    openLicenseDocument();
    EXPECT_EQ(capture.messages("UIDialogs"),
              std::vector<std::string>{"The licence document " + licence + " was not opened: there is no such file"});
  }
  std::filesystem::create_directories(data / "docs/generated");
  std::ofstream(licence) << "<html></html>";
  {
    base::ScopedLogCapture capture;
    openLicenseDocument();
    dzb::AppStateCell cell(dzb::defaultAppState());
    cell.update([&](dzb::InstallerAppState& s) { s.localServer = "https://ops:s3cret@eu.store.example"; });
    openSupportPage(cell);
    EXPECT_EQ(capture.messages("UIDialogs"),
              (std::vector<std::string>{"The licence document " + licence + noProgram,
                                        "The user's guide https://eu.store.example/support/media" + noProgram}));
  }
  ::unsetenv("deskra_bazaro_datadir");
}

TEST(Feedback, ReporterArguments) {
  EXPECT_EQ(reporterArguments(std::filesystem::path("/home/u/.cache/deskra-bazaro/bazaro.log.feedback")),
            (std::vector<std::string>{"/code", "BZO", "/name", "Tavrin Osselt Bazaro Installer", "/version", "1.10.2",
                                      "/build", "QERN0110021730501",
                                      "/attachment:/home/u/.cache/deskra-bazaro/bazaro.log.feedback"}));
  EXPECT_EQ(reporterArguments(std::nullopt).size(), 8u);
}

// The page "License Information" opens is built into the build's data folder
// (installed with it): the program's notice, each linked library's notice,
// and the full licence texts they refer to.
TEST(LicencePage, IsInTheDataFolder) {
  ::setenv("deskra_bazaro_datadir", (testsupport::binaryDir() / "share/deskra-bazaro").c_str(), 1);
  const auto page = licenseDocumentPath();
  ::unsetenv("deskra_bazaro_datadir");
  ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
  const std::string text = fileText(page);
  for (const char* part :
       {"Tavrin Osselt Bazaro Installer", "<h2 id=\"gtk\">GTK+ 2</h2>", "<h2 id=\"glib\">GLib</h2>",
        "<h2 id=\"curl\">libcurl</h2>", "<h2 id=\"openssl\">OpenSSL</h2>", "<h2 id=\"pugixml\">pugixml</h2>",
        "nlohmann-json)</h2>", "<h2 id=\"libarchive\">libarchive</h2>", "<h2 id=\"zlib\">zlib</h2>",
        "GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999", "TERMS AND CONDITIONS FOR USE, REPRODUCTION",
        "&lt;signature of Ty Coon&gt;"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(text.find("@TEXT"), std::string::npos);
}

// A stub reporter records its arguments, the attachment's content and mode.
class FeedbackLaunch : public HomeFixture {
 protected:
  testsupport::TempDir dir;
  InstallerSettings saved = installerSettings();

  void SetUp() override {
    HomeFixture::SetUp();
    const auto stub = dir / "qlp";
    testsupport::writeExecutable(stub,
                                 "#!/bin/sh\n"
                                 "out=\"$STUB_OUT\"\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args\"\n"
                                 "file=\"${9#/attachment:}\"\n"
                                 "cp \"$file\" \"$out/attached\"\n"
                                 "stat -c %a \"$file\" > \"$out/mode\"\n"
                                 "exit 3\n");
    ::setenv("STUB_OUT", dir.path().c_str(), 1);
    InstallerSettings s = saved;
    s.reporterProgram = stub.string();
    setInstallerSettings(s);
  }
  void TearDown() override {
    closeLogging();
    setInstallerSettings(saved);
    HomeFixture::TearDown();
  }
};

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST_F(FeedbackLaunch, HandsTheLogToTheReporterAndDeletesTheSnapshot) {
  setupLogging(base::Priority::NOTICE);
  base::Logger("test").notice("before the feedback");
  base::Logger("test").notice("<AuthKey>secret-key-123</AuthKey>");
  onCustomerFeedback(true);
  base::Logger("test").debug("after the feedback");
  const auto snapshot = configDir() / "bazaro.log.feedback";
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(dir / "mode") && !std::filesystem::exists(snapshot); }));
  const auto args = fileText(dir / "args");
  EXPECT_EQ(args,
            "/code\nBZO\n/name\nTavrin Osselt Bazaro Installer\n/version\n1.10.2\n/build\nQERN0110021730501\n"
            "/attachment:" +
                snapshot.string() + "\n");
  const auto attached = fileText(dir / "attached");
  EXPECT_NE(attached.find("before the feedback"), std::string::npos);
  EXPECT_EQ(attached.find("secret-key-123"), std::string::npos);
  EXPECT_EQ(attached.find("after the feedback"), std::string::npos);
  EXPECT_EQ(fileText(dir / "mode"), "600\n");
  // Logging was opened again, at DEBUG.
  EXPECT_NE(fileText(configDir() / "bazaro.log").find("after the feedback"), std::string::npos);
}

TEST_F(FeedbackLaunch, AReporterThatCannotStartLeavesNoSnapshot) {
  InstallerSettings s = installerSettings();
  s.reporterProgram = (dir / "missing-qlp").string();
  setInstallerSettings(s);
  setupLogging(base::Priority::NOTICE);
  onCustomerFeedback(false);
  const auto snapshot = configDir() / "bazaro.log.feedback";
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(snapshot); }));
  EXPECT_NE(fileText(configDir() / "bazaro.log").find("UIDialogs : WARNING] Could not start the feedback reporter: "),
            std::string::npos);
  base::Logger("test").debug("not at debug");
  base::Logger("test").notice("at notice");
  const auto log = fileText(configDir() / "bazaro.log");
  EXPECT_EQ(log.find("not at debug"), std::string::npos);
  EXPECT_NE(log.find("at notice"), std::string::npos);
}

// The log never shrinks, and Quillpost sends no attachment over its cap: it
// is handed the log's last part that fits, from the start of a line.
TEST_F(FeedbackLaunch, HandsOverTheLogsLastPartThatQuillpostTakes) {
  {
    std::ofstream old(configFilePath(logFileName), std::ios::binary);
    old << "the oldest line\n";
    const std::string filler(99, 'x');
    for (std::uint64_t written = 0; written <= base::maxAttachmentSize; written += filler.size() + 1)
      old << filler << '\n';
  }
  setupLogging(base::Priority::NOTICE);
  base::Logger("test").notice("the newest line");
  onCustomerFeedback(false);
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(dir / "mode"); }));
  const auto attached = fileText(dir / "attached");
  EXPECT_LE(attached.size(), base::maxAttachmentSize);
  EXPECT_GT(attached.size(), base::maxAttachmentSize - 200);
  EXPECT_EQ(attached.find("the oldest line"), std::string::npos);
  EXPECT_TRUE(attached.starts_with(std::string(99, 'x') + "\n"));
  EXPECT_TRUE(attached.ends_with(" : test : NOTICE] the newest line\n"));
}

// The About window, built from the installer's own user-interface file.
class GuiAboutWindow : public GuiFixture {
 protected:
  base::MVar<std::optional<std::string>> cell;  // a bundle is its version text here
  // "manifest" stands for a bundle whose information carries no version.
  BundleVersionSource source = bundleVersionSource<std::string>(cell, [](const std::string& bundle) {
    if (bundle == "manifest") throw base::FieldAccessError("version");
    return bundle;
  });
  AboutWindowUi ui{testsupport::sourceDir() / "ui/gzell.ui", &translateAboutWindow};

  static std::string label(GtkWidget* window, const char* which) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    std::string text;
    for (GList* l = children; l; l = l->next)
      if (GTK_IS_LABEL(l->data) && std::string(gtk_buildable_get_name(GTK_BUILDABLE(l->data))) == which)
        text = gtk_label_get_text(GTK_LABEL(l->data));
    g_list_free(children);
    return text;
  }
  GtkWidget* aboutWindow() { return windowTitled("Tavrin Osselt Bazaro Installer"); }
};

TEST_F(GuiAboutWindow, ShowsTheVersionsAndThenTheLoadedBundle) {
  if (!ready_) return;
  showAboutWindow(source, ui);  // the cell is still empty
  GtkWidget* window = aboutWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(label(window, "labelVersion"), "Version: 1.10.2 [QERN0110021730501]");
  EXPECT_EQ(label(window, "labelBazaroBundle"), "Bazaro Version: Loading...");
  cell.replace(std::string("2.4.1"));
  EXPECT_TRUE(runLoopUntil([&] { return label(window, "labelBazaroBundle") == "Bazaro Version: 2.4.1"; }));
  screenshot("about-window");

  // The OK button closes it; a second window shows the bundle at once.
  gtk_button_clicked(GTK_BUTTON(gtk_window_get_focus(GTK_WINDOW(window))));
  EXPECT_TRUE(runLoopUntil([&] { return aboutWindow() == nullptr; }));
  showAboutWindow(source, ui);
  EXPECT_EQ(label(aboutWindow(), "labelBazaroBundle"), "Bazaro Version: 2.4.1");
  pressEscape(aboutWindow());  // as OK does
  EXPECT_TRUE(runLoopUntil([&] { return aboutWindow() == nullptr; }));
}

TEST_F(GuiAboutWindow, NoBundleAndAWindowClosedBeforeTheBundleArrives) {
  if (!ready_) return;
  // The window's waiting thread holds its copy of the source until it has
  // posted the late update.
  auto waiting = std::make_shared<int>();
  const std::weak_ptr<int> waiter = waiting;
  showAboutWindow({source.peek, [wait = source.wait, waiting] { return wait(); }}, ui);
  waiting.reset();
  gtk_widget_destroy(aboutWindow());
  cell.replace(std::nullopt);  // the load gave no bundle
  ASSERT_TRUE(runLoopUntil([&] { return waiter.expired(); }));
  EXPECT_TRUE(runPostedWork());  // the late update runs and finds no window
  showAboutWindow(source, ui);
  EXPECT_EQ(label(aboutWindow(), "labelBazaroBundle"), "Bazaro Version: Loading...");
  EXPECT_THROW(showAboutWindow(source, {"/nonexistent/gzell.ui", nullptr}), base::IOError);
}

TEST_F(GuiAboutWindow, ABundleWithoutAVersionShowsTheLabelWithoutOne) {
  if (!ready_) return;
  // Known when the window opens, and arriving while it is open.
  cell.replace(std::string("manifest"));
  showAboutWindow(source, ui);
  EXPECT_EQ(label(aboutWindow(), "labelBazaroBundle"), "Bazaro Version: ");
  gtk_widget_destroy(aboutWindow());

  base::MVar<std::optional<std::string>> later;
  showAboutWindow(bundleVersionSource<std::string>(later, [](const std::string&) -> std::string {
                    throw base::FieldAccessError("version");
                  }),
                  ui);
  later.replace(std::string("manifest"));
  EXPECT_TRUE(runLoopUntil([&] { return label(aboutWindow(), "labelBazaroBundle") == "Bazaro Version: "; }));
  EXPECT_EQ(visibleWindow(), nullptr);  // no error box
}

}  // namespace
