/*
 * Checks the development options dialog in two layers: table tests of the functions that work out
 * the rows and active index of its two lists, and GTK tests that drive the dialog against a
 * simulated store over TLS. The fixture offers the simulator as the development store and keeps
 * the installer state in a cell that the dialog reads and writes. Tests open the dialog, act on
 * its widgets, and compare the cell, the captured log and two callback counters. Replies from the
 * store arrive later, so tests run the main loop until a condition holds. Store settings are
 * process-wide and are put back after every test.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>

#include "base/Log.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "src/dialogs/ConfigDev.hpp"
#include "support/SimCloud.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
using namespace gzelltest;

TEST(DevOptions, MainServerList) {
  const auto s = dzb::storeSettings();
  const std::string prod = s.productionStoreUrl, dev = s.developmentStoreUrl;
  const std::pair<std::string, ComboChoice> cases[] = {
      {prod, {{prod, dev}, 0}},
      {dev, {{prod, dev}, 1}},
      {"https://other", {{"https://other", prod, dev}, 0}},
      {prod + "/", {{prod + "/", prod, dev}, 0}},
  };
  for (const auto& [master, expected] : cases) EXPECT_EQ(mainServerChoice(master), expected) << master;
}

// The index is that of the first exact match: "B" in A, B, B gives 1, not 2. In the list A, B an
// unset server, the wrongly cased "b" and the unlisted "C" all give row 0, while an empty list has
// no active row.
TEST(DevOptions, RegionList) {
  using V = std::vector<std::string>;
  const std::tuple<std::optional<std::string>, V, ComboChoice> cases[] = {
      {std::nullopt, V{"A", "B"}, {{"A", "B"}, 0}},
      {"B", V{"A", "B", "B"}, {{"A", "B", "B"}, 1}},
      {"b", V{"A", "B"}, {{"A", "B"}, 0}},
      {"C", V{"A", "B"}, {{"A", "B"}, 0}},
      {"A", V{}, {{}, std::nullopt}},
      {std::nullopt, V{"A", ""}, {{"A", ""}, 1}},
  };
  for (const auto& [local, sites, expected] : cases) {
    dzb::InstallerAppState state = dzb::defaultAppState();
    state.localServer = local;
    state.regionSites = sites;
    EXPECT_EQ(regionChoice(state), expected);
  }
}

// The dialog over a stand-in main window, the store answering from the
// simulated cloud service.
class GuiSimDevOptions : public GuiFixture {
 protected:
  // Filled when the fixture is constructed, before SetUp changes the settings, so TearDown has the
  // original values even if SetUp returns early.
  dzb::StoreSettings saved = dzb::storeSettings();
  std::unique_ptr<testsupport::SimCloud> sim;
  std::unique_ptr<dzb::AppStateCell> state;
  GtkWidget* main = nullptr;
  // Raised by the callback the dialog runs after a refresh: once for Close or Escape, even if the
  // store fails, and not at all when the window is closed by its frame.
  int refreshes = 0;
  std::atomic<int> storeReached = 0;  // counted in the refresh's thread

  void SetUp() override {
    GuiFixture::SetUp();
    // When this returns early the pointers above stay null, so the GUI tests repeat the check
    // before they touch them.
    if (!ready_) return;
    sim = std::make_unique<testsupport::SimCloud>(
        testsupport::SimCloud::Options{.tls = true, .storePassword = saved.storePassword});
    dzb::StoreSettings s = saved;
    // The simulator's certificate comes from its own CA, so the store client needs this file
    // before it can connect. The simulator's URL then becomes row 1 of the main server list.
    s.caFile = sim->caFile().string();
    s.developmentStoreUrl = sim->baseUrl();
    dzb::setStoreSettings(s);
    sim->setState(R"({"region": {"region_site": "https://eu", "region_site_list": ["https://us", "https://eu"]}})");
    auto initial = dzb::defaultAppState();
    initial.regionSites = {"https://old"};
    initial.localServer = "https://old";
    state = std::make_unique<dzb::AppStateCell>(initial);
    main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(main);
  }
  void TearDown() override {
    dzb::setStoreSettings(saved);
    GuiFixture::TearDown();
  }
  GtkWidget* open() {
    // Both callbacks capture the fixture, and the second one runs outside the main thread, which
    // is why its counter is atomic.
    showDevOptionsDialog(GTK_WINDOW(main), *state, [this] { ++refreshes; }, [this] { ++storeReached; });
    return windowTitled("Development Options");
  }
  // The dialog's controls in packing order: the two lists, three check boxes, Close.
  static std::vector<GtkWidget*> controls(GtkWidget* dialog) {
    std::vector<GtkWidget*> out;
    // The window holds one box, and its children are the rows. Check boxes are GtkButtons too, so
    // this test takes them as well as Close; other rows are containers whose second cell is the
    // combo box. That makes 2 + 3 + 1 = 6 entries. The caller frees the lists, not the widgets in
    // them.
    GList* rows = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(dialog))));
    for (GList* r = rows; r; r = r->next) {
      if (GTK_IS_BUTTON(r->data)) {
        out.push_back(GTK_WIDGET(r->data));
        continue;
      }
      GList* cells = gtk_container_get_children(GTK_CONTAINER(r->data));
      out.push_back(GTK_WIDGET(g_list_nth_data(cells, 1)));
      g_list_free(cells);
    }
    g_list_free(rows);
    return out;
  }
  static std::vector<std::string> rows(GtkWidget* combo) {
    std::vector<std::string> out;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
      gchar* text = nullptr;
      // For a string column GTK hands out a copy that the caller must free; -1 ends the list of
      // columns.
      gtk_tree_model_get(model, &it, 0, &text, -1);
      out.push_back(text ? text : "");
      g_free(text);
    }
    return out;
  }
};

TEST_F(GuiSimDevOptions, OpeningShowsTheStateAndChangesNothing) {
  if (!ready_) return;
  // Capturing starts before the dialog opens, so that a change handler set off by filling the
  // lists would show up in the log.
  base::ScopedLogCapture capture;
  const auto before = state->read();
  GtkWidget* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(main));
  const auto c = controls(dialog);
  // An assertion rather than an expectation, because the lines below index up to c[5].
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(rows(c[0]), storeServerUrls());
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(c[0])), 0);
  EXPECT_EQ(rows(c[1]), std::vector<std::string>{"https://old"});
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c[2])));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c[3])));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c[4])));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(c[2])), "Exterminate Colony after install");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(c[5])), "Close");
  EXPECT_EQ(capture.messages(configDevLogger), std::vector<std::string>{});
  EXPECT_EQ(state->read(), before);
  screenshot("dev-options");

  // Each real change logs one line at once, without waiting for Close. The last box starts off, so
  // it goes on and off again; the first starts on, so one call clears it.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c[4]), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c[4]), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c[2]), FALSE);
  EXPECT_EQ(capture.messages(configDevLogger), (std::vector<std::string>{"Bypass reboot? True", "Bypass reboot? False",
                                                                         "Exterminate Colony after install? False"}));
  EXPECT_FALSE(state->read().exterminateColony);
  closeByFrame(dialog);  // no refresh, the switch stays
  EXPECT_TRUE(runLoopUntil([] { return windowTitled("Development Options") == nullptr; }));
  EXPECT_FALSE(state->read().exterminateColony);
  EXPECT_EQ(refreshes, 0);
}

TEST_F(GuiSimDevOptions, ChoosingAMainServerReloadsTheRegionList) {
  if (!ready_) return;
  base::ScopedLogCapture capture;
  GtkWidget* dialog = open();
  const auto c = controls(dialog);
  // Setting the active row emits the same "changed" signal as a user's choice. The region list is
  // filled only when the store has answered, hence the wait on its rows.
  gtk_combo_box_set_active(GTK_COMBO_BOX(c[0]), 1);  // the simulated store
  ASSERT_TRUE(runLoopUntil([&] { return rows(c[1]) == std::vector<std::string>{"https://us", "https://eu"}; }));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(c[1])), 1);
  const auto s = state->read();
  EXPECT_EQ(s.masterServer, sim->baseUrl());
  EXPECT_EQ(s.localServer, "https://eu");
  EXPECT_EQ(capture.messages(configDevLogger), std::vector<std::string>{"region changed :: " + sim->baseUrl()});
  gtk_combo_box_set_active(GTK_COMBO_BOX(c[1]), 0);
  EXPECT_EQ(state->read().localServer, "https://us");
  EXPECT_EQ(capture.messages(configDevLogger).back(), "server changed :: https://us");
}

// Close, and Escape as Close does, refresh through the store and close.
TEST_F(GuiSimDevOptions, CloseOrEscapeRefreshesThroughTheStore) {
  if (!ready_) return;
  // Set directly in the state, so the refresh asks the simulator without a choice in the list,
  // which would start a reload of its own.
  state->update([&](dzb::InstallerAppState& s) { s.masterServer = sim->baseUrl(); });
  bool boxShown = false;
  whenShown([&](GtkWidget* box) {
    boxShown = true;
    clickResponse(box, GTK_RESPONSE_OK);
  });
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Close");
    base::ScopedLogCapture capture;
    state->update([](dzb::InstallerAppState& s) { s.localServer = "https://old"; });
    const int before = refreshes;
    const int reachedBefore = storeReached;
    GtkWidget* dialog = open();
    if (byEscape)
      pressEscape(dialog);
    else
      gtk_button_clicked(GTK_BUTTON(controls(dialog)[5]));
    // The callback and the closing of the window are separate steps, so both are awaited.
    ASSERT_TRUE(
        runLoopUntil([&] { return refreshes == before + 1 && windowTitled("Development Options") == nullptr; }));
    EXPECT_TRUE(state->read().storeReachable);
    EXPECT_EQ(storeReached, reachedBefore + 1);  // the start's remaining steps may run now
    EXPECT_EQ(state->read().localServer, "https://eu");
    EXPECT_EQ(capture.messages(configDevLogger), std::vector<std::string>{"Refreshing configuration"});
    // A failed refresh's box is posted by the close step, which has run: once
    // the posted work is done, a box would have shown.
    EXPECT_TRUE(runPostedWork());
  }
  endAnswerers();
  EXPECT_FALSE(boxShown);
  // One request for each pass, so opening the dialog asks the store nothing.
  EXPECT_EQ(sim->requestsTo("/region/sites").size(), 2u);

  // A store that does not answer: the dialog closes, then the box.
  sim->script(R"({"path": "/region/sites", "reset": true})");
  // The answerer can be registered after the click because the box is shown later, from the main
  // loop.
  gtk_button_clicked(GTK_BUTTON(controls(open())[5]));
  std::string title, secondary;
  bool dialogGone = false;
  whenShown([&](GtkWidget* box) {
    dialogGone = windowTitled("Development Options") == nullptr;
    title = gtk_window_get_title(GTK_WINDOW(box));
    secondary = stringProperty(box, "secondary-text");
    screenshot("server-not-responding");
    clickResponse(box, GTK_RESPONSE_OK);
  });
  ASSERT_TRUE(runLoopUntil([&] { return !title.empty() && visibleWindow() == nullptr; }));
  EXPECT_TRUE(dialogGone);
  EXPECT_EQ(title, "Server not responding");
  EXPECT_EQ(secondary,
            "The installer failed to connect to the website. Please select a different server and try again. "
            "Installation and removal will be disabled until this is corrected.");
  const auto s = state->read();
  EXPECT_FALSE(s.storeReachable);
  // After a failed refresh the main server itself becomes the local server and the single region
  // site, replacing the list from the earlier passes.
  EXPECT_EQ(s.localServer, sim->baseUrl());
  EXPECT_EQ(s.regionSites, std::vector<std::string>{sim->baseUrl()});
  // The refresh callback also runs after a failure, making 2 + 1 = 3, whereas the store-reached
  // count stays at the two successful passes.
  EXPECT_EQ(refreshes, 3);
  EXPECT_EQ(storeReached, 2);
}

}  // namespace
