/*
 * Builds a modal window whose lists and check boxes write straight into the shared application
 * state, so there is nothing to confirm or undo. Choosing a main server also starts a worker that
 * fetches its region sites and refills the second list. Close starts another worker that asks the
 * store again, records whether it answered, and queues the window's end. Workers do the network
 * calls and leave the widgets to idle steps in the main loop. They reach those widgets through
 * weak references, since the window may be gone by then.
 */
#include "src/dialogs/ConfigDev.hpp"

#include <libintl.h>

#include <memory>

#include "base/Log.hpp"
#include "libdzb/Deskra/Bazaro.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "src/config/Constants.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/window/GuiPost.hpp"

namespace gzell {
namespace {

std::string tr(const char* key) { return gettext(key); }

// The logger is allocated once and not destroyed, so a worker still running while the program
// exits can log.
const base::Logger& log() {
  static const base::Logger& logger = *new base::Logger(configDevLogger);
  return logger;
}

// A widget that may be destroyed before a worker's step reaches it.
class WeakWidget {
 public:
  // GLib records the address of ref_, so the object must stay where it is; that is why copying is
  // deleted and workers share it through a shared_ptr.
  explicit WeakWidget(GtkWidget* widget) { g_weak_ref_init(&ref_, widget); }
  WeakWidget(const WeakWidget&) = delete;
  WeakWidget& operator=(const WeakWidget&) = delete;
  ~WeakWidget() { g_weak_ref_clear(&ref_); }
  // A new reference to the widget, or null when it is gone.
  GtkWidget* get() { return static_cast<GtkWidget*>(g_weak_ref_get(&ref_)); }

 private:
  GWeakRef ref_;
};

// What the dialog's handlers are bound to; freed with the window.
struct DevDialog {
  dzb::AppStateCell* state;
  GtkWidget* window;
  GtkComboBox* mainList;
  GtkComboBox* regionList;
  // Both functions are copied into the Close worker, so they stay callable after this struct is
  // freed.
  std::function<void()> refreshControls;
  std::function<void()> storeReached;
};

// Nothing when no row is active. GTK returns a newly allocated text, which must be freed here.
std::optional<std::string> activeText(GtkComboBox* combo) {
  gchar* text = gtk_combo_box_get_active_text(combo);
  if (text == nullptr) return std::nullopt;
  std::string out = text;
  g_free(text);
  return out;
}

// Clearing the list and activating a row can emit "changed". Code that fills a list with a
// connected handler must expect that handler to run.
void fillCombo(GtkComboBox* combo, const ComboChoice& choice) {
  auto* store = GTK_LIST_STORE(gtk_combo_box_get_model(combo));
  gtk_list_store_clear(store);
  for (const auto& row : choice.rows) gtk_combo_box_append_text(combo, row.c_str());
  if (choice.active) gtk_combo_box_set_active(combo, *choice.active);
}

// Runs in a worker thread: the fetch may block, so it happens here, and the list is touched in the
// posted step.
void reloadRegionSites(const std::string& server, dzb::AppStateCell& state, std::shared_ptr<WeakWidget> regionList) {
  const auto result = dzb::fetchRegionInfo(server, state, versionText);
  dzb::updateAppState(false, server, state, result);
  postIdle("region list", [&state, regionList] {
    // get() returns a strong reference, so the list cannot vanish while it is filled; the
    // reference must be dropped afterwards.
    if (GtkWidget* list = regionList->get()) {  // skipped when the dialog is gone
      fillRegionCombo(state, GTK_COMBO_BOX(list));
      g_object_unref(list);
    }
  });
}

void onMainServerChanged(GtkComboBox* combo, gpointer data) {
  auto* d = static_cast<DevDialog*>(data);
  guarded("main server list", [&] {
    const auto server = activeText(combo);
    if (!server) return;
    log().info("region changed :: " + zell::http::urlForLog(*server));
    // Stored before the fetch starts, so the chosen server is in the state even if its region list
    // cannot be read.
    dzb::modifyAppState(*d->state, [&](dzb::InstallerAppState& s) { s.masterServer = *server; });
    auto region = std::make_shared<WeakWidget>(GTK_WIDGET(d->regionList));
    // The worker gets the state pointer and a weak reference, not d, because d is freed with the
    // window and the fetch may take longer.
    startThread("region list",
                [server = *server, state = d->state, region] { reloadRegionSites(server, *state, region); });
  });
}

void onRegionServerChanged(GtkComboBox* combo, gpointer data) {
  auto* d = static_cast<DevDialog*>(data);
  guarded("region list", [&] {
    const auto site = activeText(combo);
    // A refill that selects the site already in use stops here, without a log line or a write.
    // When the site in use is not in the new list, row 0 becomes active and is stored: with sites
    // A and B and localServer C, localServer becomes A.
    if (!site || dzb::readAppState(*d->state).localServer == *site) return;
    log().info("server changed :: " + zell::http::urlForLog(*site));
    dzb::modifyAppState(*d->state, [&](dzb::InstallerAppState& s) { s.localServer = *site; });
  });
}

// A check box's handler: logs prefix and the new value, then stores it.
template <bool dzb::InstallerAppState::*field>
void onToggled(GtkToggleButton* box, gpointer data, const char* prefix) {
  auto* d = static_cast<DevDialog*>(data);
  // Read before guarded so that the log line and the stored field use the same value.
  const bool on = gtk_toggle_button_get_active(box);
  guarded(prefix, [&] {
    log().info(std::string(prefix) + (on ? "True" : "False"));
    dzb::modifyAppState(*d->state, [&](dzb::InstallerAppState& s) { s.*field = on; });
  });
}

// GTK passes a "toggled" handler just the box and the data pointer, so each check box needs its
// own function to supply the field and the log text.
void onExterminateColonyToggled(GtkToggleButton* box, gpointer data) {
  onToggled<&dzb::InstallerAppState::exterminateColony>(box, data, "Exterminate Colony after install? ");
}
void onMfpDebugToggled(GtkToggleButton* box, gpointer data) {
  onToggled<&dzb::InstallerAppState::mfpDebugMode>(box, data, "Enable MFP debug mode? ");
}
void onBypassRebootToggled(GtkToggleButton* box, gpointer data) {
  onToggled<&dzb::InstallerAppState::skipReboot>(box, data, "Bypass reboot? ");
}

void showRefreshFailedBox(const std::shared_ptr<WeakWidget>& options) {
  GtkWidget* parent = options->get();  // no parent once the dialog is gone
  const std::string title = tr("Server not responding");
  // The title goes through "%s", since a percent sign in a translation would otherwise be read as
  // a format.
  GtkWidget* box = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_NONE, "%s", title.c_str());
  // The reference from get() is needed only until the box has been created with its parent.
  if (parent) g_object_unref(parent);
  gtk_dialog_add_button(GTK_DIALOG(box), tr("OK").c_str(), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box), "%s",
      tr("The installer failed to connect to the website. Please select a different server and try again. "
         "Installation and removal will be disabled until this is corrected.")
          .c_str());
  runDialog(GTK_DIALOG(box));
}

// Worker side of Close. It takes copies of what it needs, because the window and its DevDialog can
// go while the store is being asked.
void refreshStoreConfiguration(dzb::AppStateCell& state, std::shared_ptr<WeakWidget> options,
                               std::function<void()> refreshControls, std::function<void()> storeReached) {
  const bool reachable = dzb::refreshRegionInfo(state, versionText);
  // Stored before the control refresh is posted, so refreshControls finds the new value in the
  // state.
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) { s.storeReachable = reachable; });
  if (reachable && storeReached) storeReached();
  postIdle("control refresh", [refreshControls] {
    if (refreshControls) refreshControls();
  });
  // The close step queues the box itself: however the main loop interleaves
  // with this thread's posts, the dialog is gone before the box shows.
  postIdle("close development options", [options, reachable] {
    if (GtkWidget* window = options->get()) {
      // Destroying the window frees the DevDialog, but the reference held by this step keeps the
      // window object itself valid until the unref.
      gtk_widget_destroy(window);
      g_object_unref(window);
    }
    if (!reachable) postIdle("refresh failed", [options] { showRefreshFailedBox(options); });
  });
}

// Reads what it needs from d now and returns at once; the window stays open until the worker's
// posted step destroys it.
void onCloseClicked(GtkButton*, gpointer data) {
  auto* d = static_cast<DevDialog*>(data);
  log().info("Refreshing configuration");
  auto options = std::make_shared<WeakWidget>(d->window);
  startThread("store configuration refresh",
              [state = d->state, options, refresh = d->refreshControls, reached = d->storeReached] {
                refreshStoreConfiguration(*state, options, refresh, reached);
              });
}

void freeDialog(gpointer data, GClosure*) { delete static_cast<DevDialog*>(data); }

// A row of two equal cells; left goes into the first.
GtkWidget* newRow(GtkWidget* left) {
  GtkWidget* row = gtk_hbox_new(TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), left, TRUE, TRUE, 5);
  return row;
}

// Completes a row from newRow: packing order puts right into the second cell, then the row goes
// below those already in the column.
void finishRow(GtkWidget* column, GtkWidget* row, GtkWidget* right) {
  gtk_box_pack_start(GTK_BOX(row), right, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(column), row, TRUE, TRUE, 5);
}

GtkWidget* checkRow(GtkWidget* column, const char* label, bool on, GCallback handler, DevDialog* d) {
  // The empty label fills the left cell, so the check box lines up with the lists in the right
  // half.
  GtkWidget* row = newRow(gtk_label_new(""));
  GtkWidget* box = gtk_check_button_new_with_label(tr(label).c_str());
  // Set before the handler is connected, so opening the dialog neither logs nor stores a value.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), on);
  finishRow(column, row, box);
  g_signal_connect(box, "toggled", handler, d);
  return box;
}

}  // namespace

std::vector<std::string> storeServerUrls() {
  const auto s = dzb::storeSettings();
  return {s.productionStoreUrl, s.developmentStoreUrl};
}

// With built-in URLs P and D, a masterServer X gives rows X, P, D with row 0 active; a
// masterServer D gives P, D with row 1 active.
ComboChoice mainServerChoice(const std::string& masterServer) {
  ComboChoice c{storeServerUrls(), std::nullopt};
  if (std::find(c.rows.begin(), c.rows.end(), masterServer) == c.rows.end())
    c.rows.insert(c.rows.begin(), masterServer);
  // Searched again because the insertion shifts the rows. The text is in the list by now, so the
  // index is valid.
  c.active = static_cast<int>(std::find(c.rows.begin(), c.rows.end(), masterServer) - c.rows.begin());
  return c;
}

// Sites A, B, B with localServer B activate row 1, the first match; localServer C activates row 0.
// An empty list has no active row.
ComboChoice regionChoice(const dzb::InstallerAppState& state) {
  ComboChoice c{state.regionSites, std::nullopt};
  if (c.rows.empty()) return c;
  const std::string wanted = state.localServer.value_or("");
  const auto it = std::find(c.rows.begin(), c.rows.end(), wanted);
  c.active = it == c.rows.end() ? 0 : static_cast<int>(it - c.rows.begin());
  return c;
}

void fillRegionCombo(const dzb::AppStateCell& state, GtkComboBox* regionList) {
  fillCombo(regionList, regionChoice(dzb::readAppState(state)));
}

void showDevOptionsDialog(GtkWindow* mainWindow, dzb::AppStateCell& state, std::function<void()> refreshControls,
                          std::function<void()> storeReached) {
  GtkWidget* window = newDialogWindow(tr("Development Options"), mainWindow);
  GtkWidget* column = gtk_vbox_new(FALSE, 0);
  // One snapshot supplies the main server and the three switches; fillRegionCombo reads the state
  // for itself.
  const dzb::InstallerAppState now = dzb::readAppState(state);

  GtkWidget* row1 = newRow(gtk_label_new(tr("Main Bazaro Server").c_str()));
  auto* mainList = GTK_COMBO_BOX(gtk_combo_box_new_text());
  fillCombo(mainList, mainServerChoice(now.masterServer));
  finishRow(column, row1, GTK_WIDGET(mainList));

  GtkWidget* row2 = newRow(gtk_label_new(tr("Region Specific Server").c_str()));
  auto* regionList = GTK_COMBO_BOX(gtk_combo_box_new_text());
  fillRegionCombo(state, regionList);
  finishRow(column, row2, GTK_WIDGET(regionList));

  auto* d = new DevDialog{&state, window, mainList, regionList, std::move(refreshControls), std::move(storeReached)};
  // The handler does nothing. The connection exists for its destroy notification: freeDialog
  // deletes d when the window's connections are removed, so d has exactly one owner.
  g_signal_connect_data(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}), d, &freeDialog, GConnectFlags(0));
  // Both lists are connected after they have been filled; otherwise opening the dialog would start
  // a fetch and could overwrite localServer.
  g_signal_connect(mainList, "changed", G_CALLBACK(&onMainServerChanged), d);
  g_signal_connect(regionList, "changed", G_CALLBACK(&onRegionServerChanged), d);
  checkRow(column, "Exterminate Colony after install", now.exterminateColony, G_CALLBACK(&onExterminateColonyToggled),
           d);
  checkRow(column, "Enable MFP debug mode", now.mfpDebugMode, G_CALLBACK(&onMfpDebugToggled), d);
  checkRow(column, "Bypass MFP Reboot", now.skipReboot, G_CALLBACK(&onBypassRebootToggled), d);

  GtkWidget* close = gtk_button_new_with_label(tr("Close").c_str());
  g_signal_connect(close, "clicked", G_CALLBACK(&onCloseClicked), d);
  clickOnEscape(window, close);
  gtk_box_pack_start(GTK_BOX(column), close, TRUE, TRUE, 5);
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_show_all(window);
}

}  // namespace gzell
