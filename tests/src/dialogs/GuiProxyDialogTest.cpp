// The proxy settings dialog under Xvfb: what it opens with, what Save
// refuses, a successful test against the simulated cloud service, the
// restore on Cancel or Escape, and the test through a real proxy (tinyproxy).
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/Base64.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/Locations.hpp"
#include "src/dialogs/ProxyDialog.hpp"
#include "src/window/Messages.hpp"
#include "support/Peers.hpp"
#include "support/SimCloud.hpp"
#include "tests/src/window/GuiBuilder.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
namespace fs = std::filesystem;

// Runs pending GTK events, then sleeps 5 ms so that other threads can post more, until the
// condition holds or the time is up. A condition that already holds returns at once without
// running an event. It is evaluated once more at the end, so success right at the deadline still
// counts.
bool pumpUntil(const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Depth first, each parent before its children, so the result follows the packing order that
// Fields relies on. The list is freed here; the widgets stay with their containers.
void collect(GtkWidget* w, std::vector<GtkWidget*>& out) {
  out.push_back(w);
  if (!GTK_IS_CONTAINER(w)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = children; l; l = l->next) collect(GTK_WIDGET(l->data), out);
  g_list_free(children);
}

// The dialog's widgets, found in the window's order.
struct Fields {
  GtkWidget* window = nullptr;
  GtkWidget* enable = nullptr;
  GtkWidget* address = nullptr;
  GtkWidget* port = nullptr;
  GtkWidget* auth = nullptr;
  GtkWidget* user = nullptr;
  GtkWidget* password = nullptr;
  GtkWidget* save = nullptr;
  GtkWidget* cancel = nullptr;
  // Also holds the labels GTK places inside check boxes and buttons, which is why "Enable Proxy"
  // and "Save" appear among them.
  std::vector<std::string> labels;

  // A null window is accepted: it matches none of the type checks, the counts stay zero and
  // complete() is false. Check boxes must be tested before buttons, because a GtkCheckButton is a
  // GtkButton as well.
  explicit Fields(GtkWidget* w) : window(w) {
    std::vector<GtkWidget*> all;
    collect(w, all);
    std::vector<GtkWidget*> entries, checks, buttons;
    for (GtkWidget* c : all) {
      if (GTK_IS_ENTRY(c)) entries.push_back(c);
      else if (GTK_IS_CHECK_BUTTON(c)) checks.push_back(c);
      else if (GTK_IS_BUTTON(c)) buttons.push_back(c);
      else if (GTK_IS_LABEL(c)) labels.push_back(gtk_label_get_text(GTK_LABEL(c)));
    }
    // With any other number of widgets the positions below would mean nothing, so the pointers
    // stay null.
    if (entries.size() != 4 || checks.size() != 2 || buttons.size() != 2) return;
    address = entries[0], port = entries[1], user = entries[2], password = entries[3];
    enable = checks[0], auth = checks[1];
    save = buttons[0], cancel = buttons[1];
  }
  // cancel is the last pointer assigned, so if it is set, the others are too.
  bool complete() const { return cancel != nullptr; }
  static std::string text(GtkWidget* e) { return gtk_entry_get_text(GTK_ENTRY(e)); }
  static bool on(GtkWidget* t) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(t)); }
  // Takes the parents into account, so a widget inside a greyed-out container counts as
  // insensitive.
  static bool sensitive(GtkWidget* w) { return gtk_widget_is_sensitive(w); }
};

GtkWidget* proxyWindow() {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    // A toplevel may have no title, hence the null check. Comparing with proxyDialogTitle() rather
    // than a literal also finds the window in another language, as the screenshot test needs, and
    // hidden windows are passed over.
    if (title && proxyDialogTitle() == title && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

// A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  // Empty when HOME was not set at all, so the destructor can unset it again instead of leaving it
  // as an empty value.
  std::optional<std::string> saved_;
};

class ProxyDialogFixture : public gzelltest::GuiBuilderTest {
 protected:
  testsupport::TempDir home;
  // Declared after home because it takes its path. Members are destroyed in reverse, so HOME
  // points back to its old value before the temporary folder goes.
  ScopedHome scopedHome{home.path()};
  dzb::StoreSettings savedStore = dzb::storeSettings();
  std::unique_ptr<testsupport::SimCloud> sim;
  dzb::AppStateCell state{dzb::defaultAppState()};
  // Lives as long as the fixture, so the messages of several dialogs opened in one test add up.
  base::ScopedLogCapture capture;

  void startSim(bool tls) {
    // The simulator takes the store password already in the settings, so the client and the
    // simulator agree on it without a further change.
    sim = std::make_unique<testsupport::SimCloud>(
        testsupport::SimCloud::Options{.tls = tls, .storePassword = dzb::storeSettings().storePassword});
    auto s = dzb::storeSettings();
    if (tls) s.caFile = sim->caFile().string();
    dzb::setStoreSettings(s);
    dzb::modifyAppState(state, [&](auto& st) { st.masterServer = sim->baseUrl(); });
    // A master over https may name only https sites.
    if (tls) sim->setState(R"({"region": {"region_site": "https://eu.example", "region_site_list": ["https://eu.example"]}})");
  }
  void TearDown() override {
    // Closes dialogs that a test left open. The main window is spared because it belongs to the
    // builder, which the base class still needs.
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && GTK_WIDGET(l->data) != mainWindowWidget())
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(all);
    // The steps the closing dialog posted use the builder: they run before it goes.
    testsupport::drainMainLoop();
    GuiBuilderTest::TearDown();
    // Comes last, so the steps run by the drain above still see the settings of the test.
    dzb::setStoreSettings(savedStore);
  }
  GtkWidget* mainWindowWidget() { return GTK_WIDGET(gtk_builder_get_object(builder, "window1")); }
  std::atomic<int> storeReached = 0;  // counted in the test's thread
  Fields open() {
    // The dialog is on screen when this call returns, so its widgets can be collected without
    // running the main loop. Callers check complete() before using them.
    showProxyDialog(builder, GTK_WINDOW(mainWindowWidget()), state, [this] { ++storeReached; });
    return Fields(proxyWindow());
  }
  // Presses Save; an error box that comes up is answered and its secondary
  // text returned; "" when the dialog closed instead.
  std::string save(const Fields& f) {
    // Shared with the handler because a successful save brings up no box, and the handler may then
    // still be registered when this function has returned.
    auto answer = std::make_shared<std::string>();
    gzelltest::whenShown([answer](GtkWidget* box) {
      *answer = gzelltest::stringProperty(box, "text") + "|" + gzelltest::stringProperty(box, "secondary-text");
      gzelltest::clickResponse(box, GTK_RESPONSE_OK);
    });
    gtk_button_clicked(GTK_BUTTON(f.save));
    // Saving ends in one of two ways: an error box while the dialog stays open, or the dialog
    // closing. The second, shorter wait lets events that are still queued finish.
    pumpUntil([&] { return !answer->empty() || proxyWindow() == nullptr; });
    pumpUntil([] { return !gtk_events_pending(); }, 1);
    return *answer;
  }
  // Lies below the temporary HOME, so tests neither read nor overwrite the user's own file.
  fs::path proxyConf() const { return home.path() / ".cache" / "deskra-bazaro" / "proxy.conf"; }
};

using GuiSimProxyDialog = ProxyDialogFixture;

// With BAZARO_SCREENSHOTS set: the dialog as a user of that language sees it
// (BAZARO_SCREENSHOT_LANG, a locale such as de_DE.UTF-8).
TEST_F(GuiSimProxyDialog, Screenshot) {
  if (std::getenv("BAZARO_SCREENSHOTS") == nullptr) GTEST_SKIP() << "no screenshot folder";
  const char* lang = std::getenv("BAZARO_SCREENSHOT_LANG");
  // LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared for the chosen language
  // to count, and this must happen before the translation is set up.
  if (lang != nullptr) {
    ::setenv("LANG", lang, 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    setupTranslation(gzelltest::buildDataFolder() / "po");
  }
  dzb::modifyAppState(state, [](auto& s) {
    s.proxySettings = zell::Proxy{"proxy.example", 3128, true, "bob", base::Secret("s3cret")};
  });
  // The dialog draws on both the saved file and the proxy in force, so both get the same values.
  saveProxyConfig(true, ProxyGeneric{"proxy.example", 3128, ProxyAuth{true, "bob", base::Secret("s3cret")}});
  const Fields f = open();
  ASSERT_TRUE(f.complete());
  gtk_widget_show(mainWindowWidget());
  gtk_window_present(GTK_WINDOW(f.window));
  gzelltest::screenshot(std::string("proxy-dialog-") + (lang ? lang : "en"));
}

TEST_F(GuiSimProxyDialog, OpensWithTheFileAndTheProxyInForce) {
  const Fields none = open();
  ASSERT_TRUE(none.complete());
  EXPECT_FALSE(Fields::on(none.enable));
  EXPECT_EQ(Fields::text(none.address), "");
  EXPECT_EQ(Fields::text(none.port), "8080");
  EXPECT_FALSE(Fields::on(none.auth));
  for (GtkWidget* w : {none.address, none.port, none.auth, none.user, none.password})
    EXPECT_FALSE(Fields::sensitive(w));
  EXPECT_EQ(none.labels, (std::vector<std::string>{"Enable Proxy", "Proxy server address", "Proxy server port",
                                                   "Enable Proxy Authentication", "User", "Password", "Save",
                                                   "Cancel"}));
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(none.window)));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(none.window)));
  // The highest port, 65535, has five digits.
  EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(none.port)), 5);
  gtk_widget_destroy(none.window);

  // File and state agree on the address but name different users. Finding "bob" below shows that
  // the credentials come from the proxy in force and not from the file.
  saveProxyConfig(true, ProxyGeneric{"proxy.example", 3128, ProxyAuth{true, "file-user", base::Secret("x")}});
  dzb::modifyAppState(state, [](auto& s) {
    s.proxySettings = zell::Proxy{"proxy.example", 3128, true, "bob", base::Secret("s3cret")};
  });
  const Fields f = open();
  ASSERT_TRUE(f.complete());
  EXPECT_TRUE(Fields::on(f.enable));
  EXPECT_EQ(Fields::text(f.address), "proxy.example");
  EXPECT_EQ(Fields::text(f.port), "3128");
  EXPECT_TRUE(Fields::on(f.auth));
  EXPECT_EQ(Fields::text(f.user), "bob");
  EXPECT_EQ(Fields::text(f.password), "s3cret");
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(f.password)));
  for (GtkWidget* w : {f.address, f.port, f.auth, f.user, f.password}) EXPECT_TRUE(Fields::sensitive(w));
  // Unchecking Enable Proxy greys out the rest and keeps the check box's state.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f.enable), FALSE);
  for (GtkWidget* w : {f.address, f.port, f.auth, f.user, f.password}) EXPECT_FALSE(Fields::sensitive(w));
  EXPECT_TRUE(Fields::on(f.auth));
}

TEST_F(GuiSimProxyDialog, SaveRefusesAnEmptyHostAndABadPort) {
  startSim(true);
  const dzb::InstallerAppState before = dzb::readAppState(state);
  const std::string refusal =
      "Proxy configuration invalid|Please provide a valid hostname or IP address for the proxy server.";
  const Fields f = open();
  ASSERT_TRUE(f.complete());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f.enable), TRUE);
  // The port still has its default of 8080, so this refusal is due to the empty address alone.
  EXPECT_EQ(save(f), refusal);
  gtk_entry_set_text(GTK_ENTRY(f.address), "127.0.0.1");
  // 0 and 70000 are outside 1 to 65535, and 70000 fits the five-character limit, so length alone
  // does not stop it. "8.5" and "1e3" begin with digits: a parser that stopped at the first other
  // character would accept them as 8 and 1.
  for (const char* port : {"0", "70000", "", "x80", "8.5", "1e3"}) {
    gtk_entry_set_text(GTK_ENTRY(f.port), port);
    EXPECT_EQ(save(f), refusal) << port;
  }
  // The refusal comes before the connection test: the state is untouched, the store has seen no
  // request, no test is logged and no file is written.
  EXPECT_EQ(dzb::readAppState(state), before);
  EXPECT_TRUE(sim->requests().empty());
  EXPECT_TRUE(capture.messages("proxy").empty());
  EXPECT_FALSE(fs::exists(proxyConf()));
}

TEST_F(GuiSimProxyDialog, AGoodSaveWritesTheFileSelectsTheSiteAndCloses) {
  startSim(true);
  sim->setState(R"({"region": {"region_site": "https://eu.example", "region_site_list": ["https://eu.example"]}})");
  const Fields f = open();
  ASSERT_TRUE(f.complete());
  // Enable Proxy is left off, so the store is tested with a direct connection and the file records
  // a disabled proxy with a null entry.
  EXPECT_EQ(save(f), "");
  EXPECT_EQ(proxyWindow(), nullptr);
  EXPECT_EQ(slurp(proxyConf()), R"({"enabled":false,"proxy":null})");
  const auto s = dzb::readAppState(state);
  EXPECT_TRUE(s.storeReachable);
  EXPECT_EQ(storeReached, 1);  // the start's remaining steps may run now
  EXPECT_EQ(s.localServer, "https://eu.example");
  EXPECT_EQ(s.regionSites, std::vector<std::string>{"https://eu.example"});
  EXPECT_EQ(capture.messages("proxy"), std::vector<std::string>{"Testing proxy configuration"});
}

TEST_F(GuiSimProxyDialog, AFileThatCannotBeWrittenIsReportedAndTheTestedProxyStays) {
  startSim(true);
  // Opening a folder for writing fails whatever the user's permissions are, so this also works for
  // root.
  fs::create_directories(proxyConf());  // a folder where the file should go
  const Fields f = open();
  ASSERT_TRUE(f.complete());
  gtk_entry_set_text(GTK_ENTRY(f.address), "proxy.example");
  auto box = std::make_shared<std::string>();
  gzelltest::whenShown([box](GtkWidget* w) {
    *box = gzelltest::stringProperty(w, "text");
    gzelltest::clickResponse(w, GTK_RESPONSE_OK);
  });
  // save() is not used here because it stops waiting once the dialog is gone. In this case the
  // dialog closes and a box appears too, so the wait must be for the box.
  gtk_button_clicked(GTK_BUTTON(f.save));
  pumpUntil([&] { return !box->empty(); });
  EXPECT_EQ(*box, "Could not save the proxy settings");
  EXPECT_EQ(proxyWindow(), nullptr);
  EXPECT_TRUE(dzb::readAppState(state).storeReachable);
  const auto errors = capture.messages("proxy");
  ASSERT_EQ(errors.size(), 2u);
  // rfind with position 0 tests for a prefix; the reason after it is left open and printed if the
  // check fails.
  EXPECT_EQ(errors[1].rfind("Could not write proxy.conf: ", 0), 0u) << errors[1];
}

// Cancel, and Escape as Cancel does (Cancel's own restore, then the one of
// the closing window), after a failed test: the state as it was.
TEST_F(GuiSimProxyDialog, CancelOrEscapeAfterAFailedTestPutsTheStateBack) {
  startSim(true);
  const dzb::InstallerAppState before = dzb::readAppState(state);
  // Reserves a port on which nothing accepts connections, so the test of the proxy fails in both
  // rounds.
  const testsupport::HeldPort nothingListens;
  const std::vector<std::string> oneRound = {"Testing proxy configuration", "Restoring Proxy Config",
                                             "Restoring Proxy Config"};
  std::vector<std::string> logged;
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
    const Fields f = open();
    ASSERT_TRUE(f.complete());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f.enable), TRUE);
    gtk_entry_set_text(GTK_ENTRY(f.address), "127.0.0.1");
    gtk_entry_set_text(GTK_ENTRY(f.port), std::to_string(nothingListens.port()).c_str());
    EXPECT_EQ(save(f), "Proxy configuration invalid|Could not connect to the network using these settings. Please "
                       "check your configuration and try again.");
    // A failed test leaves the dialog open with the tried proxy in the state, so Cancel has
    // something to undo. Without these two checks the comparison with the earlier state could pass
    // for the wrong reason.
    ASSERT_NE(proxyWindow(), nullptr);
    EXPECT_EQ(dzb::readAppState(state).proxySettings->proxyPort, nothingListens.port());
    if (byEscape)
      gzelltest::pressEscape(f.window);
    else
      gtk_button_clicked(GTK_BUTTON(f.cancel));
    EXPECT_TRUE(pumpUntil([] { return proxyWindow() == nullptr; }));
    pumpUntil([] { return !gtk_events_pending(); }, 1);
    EXPECT_EQ(dzb::readAppState(state), before);
    EXPECT_FALSE(fs::exists(proxyConf()));
    // The capture spans both rounds, so the expected list grows from three lines to six.
    logged.insert(logged.end(), oneRound.begin(), oneRound.end());
    EXPECT_EQ(capture.messages("proxy"), logged);
  }
  // The connection test failed in both rounds, and restoring the state must not count as reaching
  // the store.
  EXPECT_EQ(storeReached, 0);
}

class GuiSimPeerProxyDialog : public ProxyDialogFixture {
 protected:
  // Fills in the dialog for the given proxy and returns what save() does: an empty string when the
  // store was reached through it, otherwise the text of the error box.
  std::string saveThrough(const testsupport::TinyProxy& proxy, const std::string& password) {
    const Fields f = open();
    EXPECT_TRUE(f.complete());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f.enable), TRUE);
    gtk_entry_set_text(GTK_ENTRY(f.address), proxy.host().c_str());
    gtk_entry_set_text(GTK_ENTRY(f.port), std::to_string(proxy.port()).c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f.auth), TRUE);
    gtk_entry_set_text(GTK_ENTRY(f.user), "bazaro");
    gtk_entry_set_text(GTK_ENTRY(f.password), password.c_str());
    return save(f);
  }
  // Looks at the requests as the store received them. Proxy-Authorization is meant for the proxy
  // alone, so neither that header nor the given text may arrive there. With no requests the loop
  // checks nothing, so callers count them first.
  void expectNoPasswordAtTheOrigin(const std::string& password) {
    for (const auto& r : sim->requests())
      for (const auto& [name, value] : r.headers) {
        EXPECT_EQ(value.find(password), std::string::npos) << name;
        EXPECT_NE(name, "Proxy-Authorization");
      }
  }
};

TEST_F(GuiSimPeerProxyDialog, TheTestReachesAnHttpsStoreByConnect) {
  if (!testsupport::requireProgram("tinyproxy")) return;
  startSim(true);
  testsupport::TinyProxy proxy({.user = "bazaro", .password = "pr0xy-pass"});
  EXPECT_EQ(saveThrough(proxy, "pr0xy-pass"), "");
  EXPECT_EQ(sim->requestsTo("/region/sites").size(), 1u);
  // An https store is reached through a CONNECT tunnel. The entry in the proxy's log shows that
  // the request really took that way and did not go to the store directly.
  EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos) << proxy.log();
  expectNoPasswordAtTheOrigin("pr0xy-pass");
  // Basic authentication sends "user:password" in base64, so a search for the plain password alone
  // would not notice it.
  expectNoPasswordAtTheOrigin(base::base64Encode("bazaro:pr0xy-pass"));
  const std::string conf = slurp(proxyConf());
  EXPECT_NE(conf.find(R"("port":)" + std::to_string(proxy.port())), std::string::npos) << conf;
  // The proxy's port is saved, but the password must not appear in the file as plain text.
  EXPECT_EQ(conf.find("pr0xy-pass"), std::string::npos) << conf;
}

TEST_F(GuiSimPeerProxyDialog, TheTestReachesAPlainHttpStore) {
  if (!testsupport::requireProgram("tinyproxy")) return;
  // Without TLS there is no need for a tunnel: the proxy reads the request with its credentials
  // and passes it on, so the check of the headers at the store matters most here.
  startSim(false);
  testsupport::TinyProxy proxy({.user = "bazaro", .password = "pr0xy-pass"});
  EXPECT_EQ(saveThrough(proxy, "pr0xy-pass"), "");
  // Stops the test if no request arrived, since the header checks below would then pass without
  // having looked at anything.
  ASSERT_EQ(sim->requestsTo("/region/sites").size(), 1u);
  expectNoPasswordAtTheOrigin("pr0xy-pass");
  expectNoPasswordAtTheOrigin(base::base64Encode("bazaro:pr0xy-pass"));
}

TEST_F(GuiSimPeerProxyDialog, AWrongPasswordIsRefused) {
  if (!testsupport::requireProgram("tinyproxy")) return;
  startSim(true);
  testsupport::TinyProxy proxy({.user = "bazaro", .password = "pr0xy-pass"});
  // The proxy turns the connection down, and the user sees the same text as for a proxy that
  // cannot be reached.
  EXPECT_EQ(saveThrough(proxy, "wrong"), "Proxy configuration invalid|Could not connect to the network using these "
                                         "settings. Please check your configuration and try again.");
  // Nothing gets past the proxy to the store, so the state stays unreachable and the settings that
  // failed are not written to the file.
  EXPECT_TRUE(sim->requests().empty());
  EXPECT_FALSE(dzb::readAppState(state).storeReachable);
  EXPECT_FALSE(fs::exists(proxyConf()));
}

}  // namespace
