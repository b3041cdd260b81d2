/*
 * Edits the proxy settings, tries them out and saves them once they work. Save checks the fields,
 * puts the new values into the shared state and starts a worker that fetches the region list with
 * them. When that succeeds, the worker updates the state, writes the configuration and has the
 * window closed; when it fails, the window stays open for another try. Until a test has succeeded,
 * closing the window hands the backup taken at opening to restoreProxyBackup. Widgets are touched
 * in the GUI thread, and the shared ProxyDialog outlives the window while a worker holds it.
 */
#include "src/dialogs/ProxyDialog.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <thread>

#include "base/Cell.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/Bazaro.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/Constants.hpp"
#include "src/dialogs/ProxyDialogSupport.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"
#include "src/window/ProgressWindow.hpp"
#include "src/window/TranslatedText.hpp"

namespace gzell {
namespace {

const base::Logger log(proxyLogger);


GZELL_TRANSLATED_TEXT(enableProxyLabel, "Enable Proxy")
GZELL_TRANSLATED_TEXT(proxyAddressLabel, "Proxy server address")
GZELL_TRANSLATED_TEXT(proxyPortLabel, "Proxy server port")
GZELL_TRANSLATED_TEXT(enableProxyAuthLabel, "Enable Proxy Authentication")
GZELL_TRANSLATED_TEXT(proxyUserLabel, "User")
GZELL_TRANSLATED_TEXT(proxyPasswordLabel, "Password")
GZELL_TRANSLATED_TEXT(saveButtonLabel, "Save")

// One open dialog: its widgets and what its handlers share.  Freed with the
// window; workers hold it shared and find the window gone (null) then.
struct ProxyDialog {
  // Not owned: the builder, the state cell and the parent window must outlive the dialog and its
  // workers.
  GtkBuilder* builder = nullptr;
  dzb::AppStateCell* state = nullptr;
  // Called from the test's worker thread, so it must not touch widgets directly.
  std::function<void()> storeReached;
  GtkWidget* window = nullptr;  // weak: null once destroyed
  GtkWindow* parent = nullptr;
  GtkWidget* enable = nullptr;
  GtkWidget* address = nullptr;
  GtkWidget* port = nullptr;
  GtkWidget* auth = nullptr;
  GtkWidget* user = nullptr;
  GtkWidget* password = nullptr;
  // A Cell because the worker clears it while the GUI thread may be closing the window. True means
  // that closing brings the backup back.
  base::Cell<bool> restoreOnClose{true};
  ProxyConfBackup backup;
  // Kept apart from the state, where saveAndTest sets storeReachable to false before the worker
  // can look at it.
  bool reachableAtOpen = false;
  bool cancelled = false;
};
using DialogPtr = std::shared_ptr<ProxyDialog>;

// The values of one Save.
struct SaveInput {
  bool enabled = false;
  std::string host;
  // Between 1 and 65535 once saveAndTest has filled it in.
  int port = 0;
  bool authEnabled = false;
  std::string user;
  base::Secret password;
};

// Compares bytes directly, so the locale plays no part and negative char values are simply
// rejected.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// ---- handlers of the input rules ----------------------------------------

gboolean portKeyFilter(GtkWidget*, GdkEventKey* event, gpointer) {
  // The name is null for a key GDK does not know; the empty name used instead is refused.
  const char* name = gdk_keyval_name(event->keyval);
  // The result is inverted for GTK: TRUE means handled and keeps the key from the entry, FALSE
  // lets it through.
  return portKeyAccepted(name ? name : "", (event->state & GDK_SHIFT_MASK) != 0) ? FALSE : TRUE;
}

// Runs on key release, when the key press has already changed the text. Deleting the last digit
// therefore puts "1" into the entry, and text pasted with the mouse is corrected at the next key
// release.
gboolean portTextCheck(GtkWidget* entry, GdkEventKey*, gpointer) {
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
  const std::string corrected = correctedPortText(text);
  if (corrected != text) gtk_entry_set_text(GTK_ENTRY(entry), corrected.c_str());
  return TRUE;
}

bool active(GtkWidget* toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE; }

void proxyEnableToggled(GtkToggleButton* button, gpointer data) {
  auto* d = static_cast<ProxyDialog*>(data);
  const gboolean on = gtk_toggle_button_get_active(button);
  gtk_widget_set_sensitive(d->address, on);
  gtk_widget_set_sensitive(d->port, on);
  gtk_widget_set_sensitive(d->auth, on);
  // Emits "toggled" without changing the box, so that proxyAuthToggled works out the user and
  // password fields again.
  gtk_toggle_button_toggled(GTK_TOGGLE_BUTTON(d->auth));
}

void proxyAuthToggled(GtkToggleButton*, gpointer data) {
  auto* d = static_cast<ProxyDialog*>(data);
  // Both boxes must be on: with authentication ticked but the proxy off, the two fields stay
  // insensitive.
  const bool on = active(d->auth) && active(d->enable);
  gtk_widget_set_sensitive(d->user, on);
  gtk_widget_set_sensitive(d->password, on);
}

// ---- closing --------------------------------------------------------------

void restore(const DialogPtr& d, bool destroy) {
  // The callback captures these two pointers instead of d, so it does not depend on the dialog's
  // lifetime.
  GtkBuilder* builder = d->builder;
  dzb::AppStateCell* state = d->state;
  restoreProxyBackup(destroy ? d->window : nullptr, *state, d->backup, d->restoreOnClose, destroy,
                     [builder, state] { updateControlSensitivity(builder, *state); });
}

void onCancel(GtkButton*, gpointer data) {
  auto& d = *static_cast<DialogPtr*>(data);
  // Guards against a second click before the window is gone. When it goes, onUnrealize calls
  // restore again with the same restoreOnClose cell.
  if (d->cancelled) return;  // the window is going already
  d->cancelled = true;
  guarded("proxy dialog Cancel", [&] { restore(d, true); });
}

// Catches closings that bypass Cancel, such as the window manager's close button. It passes
// destroy as false because the window is already going.
void onUnrealize(GtkWidget*, gpointer data) {
  guarded("proxy dialog closing", [&] { restore(*static_cast<DialogPtr*>(data), false); });
}

// ---- saving and testing -----------------------------------------------

void showNotSaved(GtkWindow* parent) {
  showButtonDialog(parent, GTK_MESSAGE_ERROR, msgProxyNotSaved(), msgProxyNotSaved(), msgProxyNotSavedDetail(),
                   {{msgOk(), GTK_RESPONSE_OK}});
}

// Runs in a worker. The new settings are already in the state, so the fetch is the test of them.
void runProxyTest(const DialogPtr& d, const SaveInput& in, const ProgressWindow& progress) {
  dzb::AppStateCell& state = *d->state;
  const auto regions = dzb::fetchRegionInfo(dzb::readAppState(state).masterServer, state, versionText);
  // restoreOnClose stays true on this path, so closing the dialog after a failed test still goes
  // back to the backup.
  if (!regions) {
    postIdle([progress] { closeProgressWindow(progress); });
    // d->window is looked at inside the step, in the GUI thread, where GTK sets it to null; if the
    // dialog is gone, the error is shown over the main window.
    postIdle([d] { postProxyError(d->window ? GTK_WINDOW(d->window) : d->parent, msgProxyTestFailed()); });
    return;
  }
  // Cleared before the state is updated: from here on, closing the window keeps the tested
  // settings.
  d->restoreOnClose.update([](bool& v) { v = false; });
  const dzb::InstallerAppState now = dzb::readAppState(state);
  if (!keepSiteAfterTest(now.localServer, dzb::storeSettings().productionStoreUrl, regions->regions,
                         d->reachableAtOpen))
    dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) {
      // Site and list are replaced together, so the selected site comes from the same answer as
      // the list.
      s.localServer = regions->defaultSite;
      s.regionSites = regions->regions;
    });
  // Set before storeReached and the posted control refresh, which both come after it and so find
  // the store marked reachable.
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.storeReachable = true; });
  if (d->storeReached) d->storeReached();
  bool saved = true;
  // A failed write does not undo the settings: they stay in the state for this run, and the user
  // is told once the dialog is gone.
  try {
    saveProxyConfig(in.enabled, ProxyGeneric{in.host, in.port, ProxyAuth{in.authEnabled, in.user, in.password}});
  } catch (const std::exception& e) {
    log.error(std::string("Could not write proxy.conf: ") + e.what());
    saved = false;
  }
  postIdle([d, progress, saved] {
    updateControlSensitivity(d->builder, *d->state);
    closeProgressWindow(progress);
    // The user may have closed the window during the test, so it can be null. The box below uses
    // the parent because the dialog no longer exists by then.
    if (d->window) gtk_widget_destroy(d->window);
    if (!saved) showNotSaved(d->parent);
  });
}

// Reads the widgets into plain values and checks them before it changes the state, so a refused
// Save leaves the state untouched.
void saveAndTest(const DialogPtr& d) {
  SaveInput in;
  in.enabled = active(d->enable);
  in.host = gtk_entry_get_text(GTK_ENTRY(d->address));
  const std::string portText = gtk_entry_get_text(GTK_ENTRY(d->port));
  in.authEnabled = active(d->auth);
  in.user = gtk_entry_get_text(GTK_ENTRY(d->user));
  in.password = base::Secret(gtk_entry_get_text(GTK_ENTRY(d->password)));
  // An empty host is accepted while the proxy is off.
  if (in.enabled && in.host.empty()) return postProxyError(GTK_WINDOW(d->window), msgInvalidProxyHost());
  const auto port = readPortNumber(portText);
  // Checked even with the proxy off, since the number is saved either way. readPortNumber can
  // return 0, negative or very large values, and the range test is what makes the cast to int
  // below valid.
  if (!port || *port < 1 || *port > 65535) return postProxyError(GTK_WINDOW(d->window), msgInvalidProxyHost());
  in.port = static_cast<int>(*port);

  log.info(testingProxyLogText);
  // Must come before the worker starts, because the fetch takes its settings from the state.
  applyProxySettings(*d->state, in.enabled, in.host, in.port, in.authEnabled, in.user, in.password);
  // The store counts as unreachable until the test succeeds, and the control update below acts on
  // that.
  dzb::modifyAppState(*d->state, [](dzb::InstallerAppState& s) { s.storeReachable = false; });
  updateControlSensitivity(d->builder, *d->state);
  const ProgressWindow progress = showProgressWindow(GTK_WINDOW(d->window), msgCheckingConnection());
  // The captured d keeps the shared struct alive if the window is closed while the test runs.
  startThread("proxy test", [d, in, progress] { runProxyTest(d, in, progress); });
}

void onProxySave(GtkButton*, gpointer data) {
  // A copy of the pointer, not a reference: the window may be destroyed while Save is running, and
  // its share would go with it.
  const DialogPtr d = *static_cast<DialogPtr*>(data);
  guarded("proxy dialog Save", [&] { saveAndTest(d); });
}

// ---- building ---------------------------------------------------------------

GtkWidget* row(GtkWidget* vbox, std::initializer_list<GtkWidget*> children) {
  GtkWidget* box = gtk_hbox_new(TRUE, 15);
  for (GtkWidget* c : children) gtk_box_pack_start(GTK_BOX(box), c, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), box, TRUE, TRUE, 0);
  return box;
}

// Deletes the window's share only; the struct itself goes when the last worker lets go of it.
void freeDialog(gpointer data) { delete static_cast<DialogPtr*>(data); }

// The cast to a plain callback drops type checking, so the handler's parameters must match the
// signal's by hand.
template <typename Handler>
void connect(GtkWidget* widget, const char* signal, Handler handler, gpointer data) {
  g_signal_connect_data(widget, signal, G_CALLBACK(handler), data, nullptr, GConnectFlags(0));
}

}  // namespace

GZELL_TRANSLATED_TEXT(proxyDialogTitle, "Proxy Configuration")
GZELL_TRANSLATED_TEXT(msgInvalidProxyHost, "Please provide a valid hostname or IP address for the proxy server.")
GZELL_TRANSLATED_TEXT(msgProxyTestFailed,
           "Could not connect to the network using these settings. Please check your configuration and try again.")
GZELL_TRANSLATED_TEXT(msgCheckingConnection, "Checking connection...")
GZELL_TRANSLATED_TEXT(msgProxyNotSaved, "Could not save the proxy settings")
GZELL_TRANSLATED_TEXT(msgProxyNotSavedDetail,
           "The new proxy settings are in use until the installer is closed, but they could not be saved.")

bool portKeyAccepted(std::string_view keyName, bool shiftHeld) {
  // Lets editing and movement keys through along with digits. Return and letters are refused.
  static constexpr std::string_view editing[] = {"BackSpace", "Delete", "End", "Home", "Left", "Right", "Tab"};
  for (const auto k : editing)
    if (keyName == k) return true;
  if (keyName.size() == 1 && isAsciiDigit(keyName[0])) return true;
  // Keypad digits have four-character names such as KP_7; the length test shuts out others like
  // KP_Enter.
  if (keyName.size() == 4 && keyName.starts_with("KP_") && isAsciiDigit(keyName[3])) return true;
  // Shift+Tab arrives under this name, and refusing it would block backward focus movement.
  return keyName == "ISO_Left_Tab" && shiftHeld;
}

// Applies one correction per call: "" gives "1", "80a" gives "80", "70000" gives "65535" and "0"
// gives "1". A valid text comes back unchanged, leading zeros included.
std::string correctedPortText(std::string_view text) {
  if (text.empty()) return "1";
  std::string digits;
  for (const char c : text)
    if (isAsciiDigit(c)) digits += c;  // bytes of other characters are never ASCII digits
  // Returns without a range check, so "0a" gives "0" and "abc" gives empty text; the next key
  // release turns both into "1". It also keeps std::stol from getting an empty string.
  if (digits.size() != text.size()) return digits;
  const long value = std::stol(digits);  // at most five digits
  if (value > 65535) return "65535";
  if (value < 1) return "1";
  return std::string(text);
}

// Reads an integer at the start of the text and ignores most of what follows: "80", "(80)",
// "0x50", "0o120" and "80abc" all give 80. The caller must check the range.
std::optional<long long> readPortNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool parenthesised = false;
  if (i < text.size() && text[i] == '(') {
    parenthesised = true;
    ++i;
  }
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int base = 10;
  // The prefix counts only when a digit of its base follows. "0x" alone is read as decimal 0 with
  // the x left over, and "0o9" also gives 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X' || text[i + 1] == 'o' ||
                                                text[i + 1] == 'O')) {
    const int prefixed = (text[i + 1] == 'x' || text[i + 1] == 'X') ? 16 : 8;
    if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        (prefixed == 16 || (text[i + 2] >= '0' && text[i + 2] <= '7'))) {
      base = prefixed;
      i += 2;
    }
  }
  // Gives -1 for a character that is no digit in the current base. In decimal, "e" would be 14 and
  // is refused, so the loop stops there and the exponent test below can see it.
  auto digitValue = [base](char c) -> int {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
  };
  const std::size_t start = i;
  long long value = 0;
  while (i < text.size() && digitValue(text[i]) >= 0) {
    // From 1000000000 on, further digits are skipped over but not added. The value stays below
    // about 16 thousand million even in base 16, so it cannot overflow.
    if (value < 1000000000LL) value = value * base + digitValue(text[i]);  // far out of range stays so
    ++i;
  }
  // No digit was read, as with "", "-" or "abc".
  if (i == start) return std::nullopt;
  // A decimal number with a fraction or an exponent is no integer at all.
  const auto digitAt = [&](std::size_t k) { return k < text.size() && isAsciiDigit(text[k]); };
  if (base == 10 && i < text.size()) {
    // "8.5" gives nothing, while "8." gives 8 because no digit follows the point.
    if (text[i] == '.' && digitAt(i + 1)) return std::nullopt;
    // "1e3" and "1e+3" give nothing; "8e" gives 8.
    if ((text[i] == 'e' || text[i] == 'E') &&
        (digitAt(i + 1) || (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') && digitAt(i + 2))))
      return std::nullopt;
  }
  // The bracket must close right after the last digit: "(80" and "(80a)" give nothing.
  if (parenthesised && (i >= text.size() || text[i] != ')')) return std::nullopt;
  return negative ? -value : value;
}

// Decides whether the site in use survives a successful test. An unset site stands for the
// production URL. With regions A and B, site B is kept if the store was reachable at opening; if
// it was not, the answer is false whatever the site.
bool keepSiteAfterTest(const std::optional<std::string>& localServer, const std::string& productionUrl,
                       const std::vector<std::string>& regions, bool reachableAtOpen) {
  const std::string current = localServer.value_or(productionUrl);
  return reachableAtOpen && std::find(regions.begin(), regions.end(), current) != regions.end();
}

void showProxyDialog(GtkBuilder* builder, GtkWindow* parent, dzb::AppStateCell& state,
                     std::function<void()> storeReached) {
  auto d = std::make_shared<ProxyDialog>();
  d->builder = builder;
  d->state = &state;
  d->storeReached = std::move(storeReached);
  d->parent = parent;
  const dzb::InstallerAppState snapshot = dzb::readAppState(state);
  // Taken before the dialog can change anything. The values are matched by position, so they must
  // follow the field order of ProxyConfBackup.
  d->backup = {snapshot.regionSites, snapshot.localServer, snapshot.proxySettings, snapshot.masterServer,
               snapshot.storeReachable};
  d->reachableAtOpen = snapshot.storeReachable;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  d->window = window;
  // GLib writes null into d->window when the window goes. That address lies inside d, so d must
  // live as long as the window, which the share attached below ensures.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&d->window));
  gtk_window_set_title(GTK_WINDOW(window), proxyDialogTitle().c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_container_set_border_width(GTK_CONTAINER(window), 15);
  // The handlers' shared part lives as long as the window.
  auto* shared = new DialogPtr(d);
  g_object_set_data_full(G_OBJECT(window), "proxy-dialog", shared, &freeDialog);

  GtkWidget* vbox = gtk_vbox_new(FALSE, 15);
  d->enable = gtk_check_button_new_with_label(enableProxyLabel().c_str());
  row(vbox, {d->enable});
  d->address = gtk_entry_new();
  row(vbox, {gtk_label_new(proxyAddressLabel().c_str()), d->address});
  d->port = gtk_entry_new();
  // Five characters are enough for 65535 and bound what correctedPortText has to convert: 99999 at
  // most.
  gtk_entry_set_max_length(GTK_ENTRY(d->port), 5);
  connect(d->port, "key_press_event", &portKeyFilter, nullptr);
  connect(d->port, "key_release_event", &portTextCheck, nullptr);
  row(vbox, {gtk_label_new(proxyPortLabel().c_str()), d->port});
  d->auth = gtk_check_button_new_with_label(enableProxyAuthLabel().c_str());
  d->user = gtk_entry_new();
  d->password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(d->password), FALSE);
  // Authentication and its credentials come from the running state, while the enable box, host and
  // port are filled from the loaded configuration further down.
  if (snapshot.proxySettings) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->auth), snapshot.proxySettings->proxyAuth);
    gtk_entry_set_text(GTK_ENTRY(d->user), snapshot.proxySettings->proxyUser.c_str());
    gtk_entry_set_text(GTK_ENTRY(d->password), snapshot.proxySettings->proxyPass.value().c_str());
  }
  row(vbox, {d->auth});
  row(vbox, {gtk_label_new(proxyUserLabel().c_str()), d->user});
  row(vbox, {gtk_label_new(proxyPasswordLabel().c_str()), d->password});
  GtkWidget* cancel = gtk_button_new_with_label(msgCancel().c_str());
  connect(cancel, "clicked", &onCancel, shared);
  clickOnEscape(window, cancel);
  connect(window, "unrealize", &onUnrealize, shared);
  GtkWidget* save = gtk_button_new_with_label(saveButtonLabel().c_str());
  row(vbox, {save, cancel});

  const ProxyConfig config = loadProxyConfig();
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->enable), config.proxyEnable);
  gtk_entry_set_text(GTK_ENTRY(d->address), config.proxyServer ? config.proxyServer->proxyServerHost.c_str() : "");
  // Without a configured server, the port field starts at 8080.
  gtk_entry_set_text(GTK_ENTRY(d->port),
                     std::to_string(config.proxyServer ? config.proxyServer->proxyServerPort : 8080).c_str());
  // The raw pointer is enough here: these handlers only use d while they run, whereas Save needs
  // the shared pointer to pass on to its worker.
  connect(d->enable, "toggled", &proxyEnableToggled, d.get());
  connect(d->auth, "toggled", &proxyAuthToggled, d.get());
  // Runs both toggle handlers once, so the address, port, authentication, user and password
  // widgets start out matching the boxes. The handlers must be connected before this.
  gtk_toggle_button_toggled(GTK_TOGGLE_BUTTON(d->enable));
  connect(save, "clicked", &onProxySave, shared);

  gtk_container_add(GTK_CONTAINER(window), vbox);
  gtk_widget_show_all(window);
}

}  // namespace gzell
