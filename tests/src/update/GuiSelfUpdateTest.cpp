// The update check, the store bundle retrieval and the installer update as
// the user sees them: the main window's builder on the test's own display,
// the simulated cloud service over validated TLS, the check on a worker
// thread while the test runs the main loop.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/Base64.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/Manifest.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "platform/Folders.hpp"
#include "src/config/Locations.hpp"
#include "src/config/Settings.hpp"
#include "src/update/BundleRetrieval.hpp"
#include "src/update/SelfUpdate.hpp"
#include "support/GzipBomb.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimCloud.hpp"
#include "tests/src/device/BundleKeys.hpp"
#include "tests/src/update/InstallerSigner.hpp"
#include "tests/src/window/GuiBuilder.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the main loop until done() holds or 20 s have passed.
bool pumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class GuiSimSelfUpdate : public gzelltest::GuiBuilderTest {
 protected:
  testsupport::TempDir home, tmp;
  ScopedEnv homeEnv{"HOME", home.path().string()};
  ScopedEnv tmpEnv{"TMPDIR", tmp.path().string()};
  dzb::StoreSettings savedStore = dzb::storeSettings();
  InstallerSettings savedInstaller = installerSettings();
  testsupport::SimCloud sim{{.tls = true, .storePassword = dzb::storeSettings().storePassword}};
  dzb::AppStateCell state{dzb::defaultAppState()};
  BundleCell bundles;
  base::ScopedLogCapture capture;
  const testsupport::HeldPort refusing;  // where nothing listens

  void SetUp() override {
    GuiBuilderTest::SetUp();
    auto s = dzb::storeSettings();
    s.caFile = sim.caFile().string();
    s.productionStoreUrl = sim.baseUrl();
    dzb::setStoreSettings(s);
  }
  void TearDown() override {
    while (GtkWidget* d = gzelltest::visibleWindow()) gtk_widget_destroy(d);
    GuiBuilderTest::TearDown();
    dzb::setStoreSettings(savedStore);
    setInstallerSettings(savedInstaller);
  }
  void unreachable() {
    auto s = dzb::storeSettings();
    s.productionStoreUrl = "https://" + refusing.hostAndPort();
    dzb::setStoreSettings(s);
  }
  GtkWindow* mainWindow() { return GTK_WINDOW(gtk_builder_get_object(builder, "window1")); }
  // Runs the check on a worker thread and the main loop until it is over.
  void check(bool manual) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
      checkForUpdates(builder, state, bundles, manual);
      done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    pumpUntil([] { return !gtk_events_pending(); });
  }
  GtkWidget* waitForDialog() {
    pumpUntil([] { return gzelltest::visibleWindow() != nullptr; });
    return gzelltest::visibleWindow();
  }
  // Answers dialog and gives the next dialog shown after it.
  GtkWidget* answerAndWaitForNext(GtkWidget* dialog, gint response) {
    gzelltest::clickResponse(dialog, response);
    pumpUntil([&] {
      GtkWidget* d = gzelltest::visibleWindow();
      return d != nullptr && d != dialog;
    });
    return gzelltest::visibleWindow();
  }
  static void expectUpdateDownloadFailed(GtkWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d), "Download Failed");
    EXPECT_EQ(secondary(d), "The update failed to download. Please try again later.");
  }
  static std::string title(GtkWidget* w) { return gtk_window_get_title(GTK_WINDOW(w)) ? gtk_window_get_title(GTK_WINDOW(w)) : ""; }
  static std::string text(GtkWidget* w) { return gzelltest::stringProperty(w, "text"); }
  static std::string secondary(GtkWidget* w) { return gzelltest::stringProperty(w, "secondary-text"); }
  dzb::InstallerAppState now() const { return dzb::readAppState(state); }
  std::vector<fs::path> tempFiles() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.is_regular_file()) files.push_back(e.path());  // the test's own folders aside
    return files;
  }
};

TEST_F(GuiSimSelfUpdate, AManualCheckThatFindsNothingSaysSo) {
  check(true);
  GtkWidget* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(title(d), "No update found");
  EXPECT_EQ(text(d), "No update found");
  EXPECT_EQ(secondary(d), "You are on the latest version");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), mainWindow());
  EXPECT_FALSE(now().bundleUpdating);
  // No bundle is loaded: the bundle query names the empty version.
  const auto bundleQueries = sim.requestsTo("/api-1/installer/package");
  ASSERT_EQ(bundleQueries.size(), 1u);
  EXPECT_EQ(bundleQueries[0].query, "name=Installer%20Bazaro%20Bundle&current_ver=");
  gzelltest::clickResponse(d, GTK_RESPONSE_OK);
  pumpUntil([] { return gzelltest::visibleWindow() == nullptr; });
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
}

TEST_F(GuiSimSelfUpdate, AStartUpCheckThatFindsNothingShowsNothing) {
  check(false);
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
  EXPECT_FALSE(now().bundleUpdating);
}

TEST_F(GuiSimSelfUpdate, AFailedCheckIsShownOnlyWhenTheUserAsked) {
  unreachable();
  check(false);
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
  EXPECT_FALSE(now().bundleUpdating);
  const auto log = capture.messages("UIDialogs");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Error connecting to https://" + refusing.hostAndPort() + "/ - ", 0), 0u) << log[0];

  check(true);
  GtkWidget* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(title(d), "Cannot contact update server");
  EXPECT_EQ(secondary(d), "The update server could not be contacted at this time. Please try again later.");
  EXPECT_FALSE(now().bundleUpdating);
}

TEST_F(GuiSimSelfUpdate, AFailedBundleQueryIsNoLatestVersion) {
  sim.script(R"({"path": "/api-1/installer/package", "reset": true})");
  check(true);
  GtkWidget* d = waitForDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(text(d), "Cannot contact update server");
}

TEST_F(GuiSimSelfUpdate, ACorruptBundleDownloadLeavesTheStoredBundle) {
  { std::ofstream(storeBundlePath(), std::ios::binary) << "OLD"; }
  sim.setState(R"({"package_check": {"status": 200, "headers": [["X-Version-Number", "2.5"]]},
                   "package_download": {"body_b64": ")" + base::base64Encode("not a container") + "\"}}");
  check(false);
  GtkWidget* question = waitForDialog();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(title(question), "New Bazaro Version Found");
  EXPECT_EQ(secondary(question),
            "A new version of the Tavrin Osselt Bazaro package is available. (Version: 2.5) Would you like to update "
            "now?");
  EXPECT_FALSE(now().bundleUpdating);  // cleared once the question is up
  gzelltest::clickResponse(question, GTK_RESPONSE_YES);
  pumpUntil([&] {
    GtkWidget* d = gzelltest::visibleWindow();
    return d != nullptr && d != question && text(d) == "Download Failed";
  });
  GtkWidget* failed = gzelltest::visibleWindow();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(text(failed), "Download Failed");
  EXPECT_EQ(secondary(failed), "The update failed to download. Please try again later.");
  EXPECT_EQ(slurp(storeBundlePath()), "OLD");
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_FALSE(now().installerUpdating);
  EXPECT_FALSE(now().bundleUpdating);
  EXPECT_EQ(sim.requestsTo("/api-1/installer/package").back().query, "name=Installer%20Bazaro%20Bundle&ver=2.5");
}

// 1 MB of gzip that expands to 1 GiB: the download ends at the download
// limit and the user sees the failed download; nothing is left behind.
TEST_F(GuiSimSelfUpdate, AGzipBombEndsAsAFailedDownload) {
  const gzelltest::BundleKeys keys;  // as installed: a file gets as far as its check
  { std::ofstream(storeBundlePath(), std::ios::binary) << "OLD"; }
  sim.setState(R"({"package_check": {"status": 200, "headers": [["X-Version-Number", "2.5"]]},
                   "package_download": {"encoding": "gzip", "body_b64": ")" +
               base::base64Encode(testsupport::gzipOfZeros(std::uint64_t{1} << 30)) + "\"}}");
  check(false);
  GtkWidget* question = waitForDialog();
  ASSERT_NE(question, nullptr);
  expectUpdateDownloadFailed(answerAndWaitForNext(question, GTK_RESPONSE_YES));
  EXPECT_EQ(slurp(storeBundlePath()), "OLD");
  EXPECT_TRUE(tempFiles().empty());
  const auto log = capture.messages("UIDialogs");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("Error Downloading bundle " + sim.baseUrl() + "/ - ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(": the reply is larger than 268435456 bytes")) << log[0];
}

// The installer's own steps: the downloaded file is checked, and the bytes
// checked are stored and loaded.
TEST_F(GuiSimSelfUpdate, ADownloadedBundleIsStoredAsCheckedAndLoaded) {
  const gzelltest::BundleKeys keys;
  const std::string good = keys.goodBundle();
  sim.setState(R"({"package_download": {"body_b64": ")" + base::base64Encode(good) + "\"}}");
  std::atomic<bool> done = false;
  std::thread worker([&] {
    retrieveBundle(BundleDialogKind::BundleFetch, builder, mainWindow(), bundles, state, std::nullopt);
    done = true;
  });
  pumpUntil([&] { return done.load(); });
  worker.join();
  pumpUntil([&] { return !now().installerUpdating; });
  EXPECT_EQ(slurp(storeBundlePath()), good);
  const auto loaded = bundles.tryRead().value_or(std::nullopt);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(dzb::version(loaded->bundleAppInfo), "2.4");
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
}

TEST_F(GuiSimSelfUpdate, ADownloadedBundleReplacesTheStoredOneAndIsLoaded) {
  { std::ofstream(storeBundlePath(), std::ios::binary) << "OLD"; }
  sim.setState(R"({"package_download": {"body_b64": ")" + base::base64Encode("GOOD bundle") + "\"}}");
  bool loaded = false;
  BundleReplaceSteps steps;
  steps.openDownloaded = [](const std::string& path) {
    const std::string bytes = slurp(path);
    if (bytes.rfind("GOOD", 0) != 0) throw std::runtime_error("not a container");
    return bytes;
  };
  steps.store = [](const std::string& bytes) { std::ofstream(storeBundlePath(), std::ios::binary) << bytes; };
  steps.load = [&] { loaded = true; };
  std::atomic<bool> done = false;
  std::thread worker([&] {
    retrieveBundle(BundleDialogKind::BundleFetch, builder, mainWindow(), state, std::nullopt, steps);
    done = true;
  });
  pumpUntil([&] { return done.load(); });
  worker.join();
  pumpUntil([&] { return !now().installerUpdating; });
  EXPECT_EQ(slurp(storeBundlePath()), "GOOD bundle");
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
  EXPECT_EQ(sim.requestsTo("/api-1/installer/package")[0].query, "name=Installer%20Bazaro%20Bundle");
}

// A download that gives no bundle is said as the end of a sentence on the
// stored bundle, naming the download as it was contacted: the store's host
// and the path of the download, without its query.
TEST_F(GuiSimSelfUpdate, ADownloadThatGivesNoBundleIsNamedByItsLoggedForm) {
  const std::string download = sim.baseUrl() + "/api-1/installer/package";
  struct Case {
    std::string state;
    std::optional<std::string> version;
    std::string said;
  } cases[] = {
      {R"({"package_download": {}})", std::nullopt, "its download from " + download + " was empty"},
      {R"({"package_download": {}})", "2.5", "its download from " + download + " was empty"},
      {R"({"package_download": {"status": 404}})", std::nullopt, "nothing was downloaded from " + download},
      {R"({"package_download": {"body_b64": ")" + base::base64Encode("no container") + "\"}}", std::nullopt,
       "its download from " + download + " is no usable bundle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    sim.setState(c.state);
    std::optional<std::string> said;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      said = retrieveBundle(BundleDialogKind::BundleFetch, builder, mainWindow(), bundles, state, c.version);
      done = true;
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
    pumpUntil([] { return gzelltest::visibleWindow() != nullptr; });
    while (GtkWidget* d = gzelltest::visibleWindow()) gtk_widget_destroy(d);  // the "Download Failed" box
    EXPECT_EQ(said, c.said);
    EXPECT_FALSE(fs::exists(storeBundlePath()));
  }
}

// A failed download names the store site by its logged form: a token in
// the site's query (a site the region list named) is not logged.
TEST_F(GuiSimSelfUpdate, AFailedDownloadNamesTheSiteByItsLoggedForm) {
  const std::string site = "https://" + refusing.hostAndPort();
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) { s.localServer = site + "/?token=t0k3n"; });
  std::atomic<bool> done = false;
  std::thread worker([&] {
    retrieveBundle(BundleDialogKind::BundleFetch, builder, mainWindow(), state, std::nullopt, BundleReplaceSteps{});
    done = true;
  });
  pumpUntil([&] { return done.load(); });
  worker.join();
  pumpUntil([&] { return !now().installerUpdating; });
  const auto log = capture.messages("UIDialogs");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("Error Downloading bundle " + site + "/ - ")) << log[0];
  for (const auto& r : capture.handler().records()) EXPECT_EQ(r.message.find("t0k3n"), std::string::npos) << r.message;
}

class GuiSimInstallerUpdate : public GuiSimSelfUpdate {
 protected:
  gzelltest::InstallerSigner signer;

  void offer(const std::string& file) {
    auto s = installerSettings();
    s.installerSignerCertificate = *platform::readFileBytes(signer.certFile());
    setInstallerSettings(s);
    sim.setState(R"({"installer_check": {"status": 200, "headers": [["X-Version-Number", "1.11.0"]]},
                     "installer_download": {"body_b64": ")" + base::base64Encode(file) + "\"}}");
    check(true);
  }
  GtkWidget* answerYesAndWait() {
    GtkWidget* question = waitForDialog();
    EXPECT_NE(question, nullptr);
    if (question == nullptr) return nullptr;
    EXPECT_EQ(title(question), "New Version Found");
    EXPECT_EQ(secondary(question),
              "A new version of the Tavrin Osselt Bazaro installer is available. (Version: 1.11.0) Would you like to "
              "update now?");
    EXPECT_TRUE(now().bundleUpdating);
    return answerAndWaitForNext(question, GTK_RESPONSE_YES);
  }
};

// The lines of one logger that the GUI thread wrote.
class GuiThreadLines : public base::LogHandler {
 public:
  explicit GuiThreadLines(std::string logger) : LogHandler(base::Priority::DEBUG), logger_(std::move(logger)) {}
  void emit(const base::LogRecord& record) override {
    const std::lock_guard lock(mutex_);
    if (record.logger == logger_ && onGuiThread()) lines_.push_back(record.message);
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::string logger_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A signed script that leaves a marker when it runs: the started installer
// is seen, not only the dialog before it.  The start's check reads the whole
// file, up to the download limit: it must leave the GUI thread free, so no
// line of the start is logged there.
class GuiSimInstallerStart : public GuiSimInstallerUpdate {
 protected:
  fs::path marker = home / "started";
  ScopedEnv markerEnv{"BAZARO_UPDATE_MARKER", marker.string()};
  std::shared_ptr<GuiThreadLines> guiThreadLines = std::make_shared<GuiThreadLines>("UIDialogs");
  const std::string script = "#!/bin/sh\necho \"started $#\" > \"$BAZARO_UPDATE_MARKER.new\"\n"
                             "mv \"$BAZARO_UPDATE_MARKER.new\" \"$BAZARO_UPDATE_MARKER\"\nexit 0\n";

  GuiSimInstallerStart() { base::logging::addHandler(guiThreadLines); }
  ~GuiSimInstallerStart() override { base::logging::removeHandler(guiThreadLines); }

  GtkWidget* offerSignedScript() {
    offer(signer.sign(script));
    GtkWidget* ready = answerYesAndWait();
    EXPECT_NE(ready, nullptr);
    if (ready != nullptr) {
      EXPECT_EQ(text(ready), "Download Complete");
      EXPECT_EQ(secondary(ready), "The update is ready to start.");
    }
    return ready;
  }
};

TEST_F(GuiSimInstallerStart, ASignedInstallerIsOfferedAndStarted) {
  if (!testsupport::requireProgram("openssl")) return;
  GtkWidget* ready = offerSignedScript();
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(sim.requestsTo("/api-1/installer/package").size(), 0u);  // no bundle query after an offer
  // A dialog of the main window's that the quit closes.
  GtkWidget* other = gtk_dialog_new();
  bool closed = false;
  g_signal_connect(other, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &closed);
  gtk_widget_show(other);
  gzelltest::closeByFrame(ready);
  // The answer only started the start: the quit comes through the main loop.
  EXPECT_FALSE(closed);
  // Started with no arguments: the script ran and saw none.
  EXPECT_TRUE(pumpUntil([&] { return fs::exists(marker) && closed; }));
  EXPECT_EQ(slurp(marker), "started 0\n");
  if (!closed) gtk_widget_destroy(other);
  const auto files = tempFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(capture.messages("UIDialogs"), std::vector<std::string>{"Starting installer update " + files[0].string()});
  EXPECT_EQ(guiThreadLines->lines(), std::vector<std::string>{});
}

TEST_F(GuiSimInstallerStart, AnInstallerChangedAfterItsCheckIsNotStarted) {
  if (!testsupport::requireProgram("openssl")) return;
  GtkWidget* ready = offerSignedScript();
  ASSERT_NE(ready, nullptr);
  // Between the check after the download and the answer: the script's
  // first command changed, its length and signature block kept.
  const auto files = tempFiles();
  ASSERT_EQ(files.size(), 1u);
  std::string changed = slurp(files[0]);
  changed.replace(changed.find("started"), 7, "altered");
  { std::ofstream(files[0], std::ios::binary) << changed; }
  gzelltest::clickResponse(ready, GTK_RESPONSE_OK);
  // The answer only started the start: the failure comes through the main loop.
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
  expectUpdateDownloadFailed(waitForDialog());
  // Refused before anything was started.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_FALSE(now().installerUpdating);
  const auto log = capture.messages("UIDialogs");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Error starting update " + files[0].string() +
                        " - the release signature does not verify: Invalid");
  EXPECT_EQ(guiThreadLines->lines(), std::vector<std::string>{});
}

TEST_F(GuiSimInstallerUpdate, AnUnsignedInstallerIsNeverStarted) {
  if (!testsupport::requireProgram("openssl")) return;
  offer(slurp("/bin/true"));
  GtkWidget* failed = answerYesAndWait();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(text(failed), "Download Failed");
  EXPECT_EQ(secondary(failed), "The update failed to download. Please try again later.");
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_FALSE(now().bundleUpdating);
  EXPECT_FALSE(now().installerUpdating);
}

}  // namespace
