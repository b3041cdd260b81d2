/*
 * Turns what the user does to the main window into calls on the FrontEnd's actions. One FrontEnd
 * pointer travels as the user data of the connected signals, and each handler casts it back and
 * runs its work through guarded or startThread, so no exception reaches GTK+. Short work and
 * dialogs run on the GUI thread, while the install, update check and guide get detached threads.
 * Shortcuts and drops are first classified by plain functions that need no window. Dropped files
 * are read whole before the backup and the replacement are written. The two connect functions are
 * called in order, with the debug-logging item's initial state set between them.
 */
#include "src/window/MainWindowHandlers.hpp"

#include <gdk/gdkkeysyms.h>

#include <filesystem>
#include <thread>

#include "base/Log.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/BundleLoad.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Folders.hpp"
#include "src/config/AppConfig.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"
#include "src/device/BundleFile.hpp"
#include "src/tasks/Callback.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"
#include "src/window/StatusBar.hpp"

namespace gzell {
namespace {

namespace fs = std::filesystem;
const base::Logger log("gzell");

// The cast is unchecked: data must be the FrontEnd pointer that connect passed, not a pointer to
// another type.
FrontEnd& frontEndOf(gpointer data) { return *static_cast<FrontEnd*>(data); }


// G_CALLBACK erases the handler's type, so the compiler cannot check it against the signal:
// parameters and return type must match what GTK+ emits. The FrontEnd is not owned by the
// connection, hence no destroy notifier.
template <typename Handler>
void connect(gpointer object, const char* signal, Handler handler, FrontEnd& frontEnd) {
  g_signal_connect_data(object, signal, G_CALLBACK(handler), &frontEnd, nullptr, GConnectFlags(0));
}


// --- Buttons and menu items --------------------------------------------------

// runCommand reads and changes the window before it starts the run's own
// thread: this thread holds the GDK lock around it.
void onInstallClicked(GtkButton*, gpointer data) {
  FrontEnd& fe = frontEndOf(data);
  startThread("the install", [&fe] {
    // The GUI thread holds the GDK lock during the click, so this waits until the main loop lets
    // go of it. Being local to the body, the lock is released before guarded reports an exception,
    // and the error box is then posted to the GUI thread.
    const WorkerGdkLock lock;
    fe.actions.runCommand(true);
  });
}

void onUninstallClicked(GtkButton*, gpointer data) {
  guarded("the removal", [&fe = frontEndOf(data)] {
    // Translated texts go in as arguments of "%s", so a percent sign in a translation is shown and
    // not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(fe.mainWindow, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s",
                                               translate("Confirm removal of Tavrin Osselt Bazaro").c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), msgYes().c_str(), GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), msgNo().c_str(), GTK_RESPONSE_NO);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", removalConfirmationDetail().c_str());
    const gint response = runDialog(GTK_DIALOG(dialog));
    gtk_widget_queue_draw(GTK_WIDGET(fe.mainWindow));
    // Only an explicit Yes removes anything. Escape, the window's close button and a quit during
    // the dialog (GTK_RESPONSE_NONE) give other responses and count as No.
    if (response == GTK_RESPONSE_YES) fe.actions.runCommand(false);
  });
}

void onDebugLoggingToggled(GtkCheckMenuItem* item, gpointer) {
  log.info("log switch called.");
  // The item's state is read later, in an idle callback under the GDK lock, so two quick toggles
  // both see the final state. The new thread gets a copy of that bool and never touches the
  // widget.
  postIdle([item] {
    const bool debug = gtk_check_menu_item_get_active(item) != 0;
    // setupLogging replaces the handlers in one step; closing first would
    // drop whatever another thread writes in between.
    startThread("the log switch", [debug] { setupLogging(debug ? base::Priority::DEBUG : base::Priority::NOTICE); });
  });
  log.info("Log switch complete.");
}

void onMainWindowUnrealize(GtkWidget*, gpointer data) {
  guarded("the window's take-down", [&fe = frontEndOf(data)] {
    // The hand-over never waits for the poster: the take-down goes on at once.
    sendCallback(*fe.state, dzb::CBNotifyExit{});
    // Comes after the exit notice, so a failed save cannot hold that notice back.
    saveAppConfig(gtk_entry_get_text(lookupObject(fe.builder, entryCast, "mfpAdminEmail")));
  });
}

// TRUE stops GTK+ from destroying the window. If onMainWindowDelete throws, keep is still false
// and the window closes, so an error cannot leave a window that refuses to close.
gboolean onMainWindowDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  bool keep = false;
  guarded("the close request", [&] { keep = frontEndOf(data).actions.onMainWindowDelete(); });
  return keep ? TRUE : FALSE;
}

// Taking the action as a template argument makes a separate plain function for each menu item,
// which leaves the user data free for the FrontEnd.
template <auto Member>
void onMenuItem(GtkMenuItem*, gpointer data) {
  guarded("a menu item", [&fe = frontEndOf(data)] { (fe.actions.*Member)(); });
}

void onUpdateCheck(GtkMenuItem*, gpointer data) {
  FrontEnd& fe = frontEndOf(data);
  // No GDK lock is held in this thread, unlike in the install's: checkForUpdates may call GTK+
  // only after taking the lock or by posting to the GUI thread.
  startThread("the update check", [&fe] { fe.actions.checkForUpdates(true); });
}

void onUsersGuide(GtkMenuItem*, gpointer data) {
  FrontEnd& fe = frontEndOf(data);
  startThread("the installation guide", [&fe] { fe.actions.openSupportPage(); });
}

// --- Keys and drops ---------------------------------------------------------

gboolean onMainWindowKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  FrontEnd& fe = frontEndOf(data);
  const KeyAction action = keyActionFor((event->state & GDK_CONTROL_MASK) != 0, (event->state & GDK_SHIFT_MASK) != 0,
                                        gdk_keyval_to_unicode(event->keyval));
  // Stays true when the action throws: the key was a shortcut even if its work failed.
  bool handled = action != KeyAction::None;
  guarded("a keyboard shortcut", [&] {
    switch (action) {
      case KeyAction::None:
        break;
      case KeyAction::DevOptions:
        log.info("Development mode activated.");
        fe.actions.showDevOptionsDialog();
        break;
      case KeyAction::Proxy:
        fe.actions.showProxyDialog();
        break;
      case KeyAction::Quit:
        fe.actions.onQuitMenu();
        break;
      case KeyAction::Language:
        fe.actions.showLanguageDialog();
        break;
      case KeyAction::About:
        fe.actions.showAboutWindow();
        break;
      case KeyAction::UpdateCheck:
        // A refused Control+U is reported as not handled, so GTK+ passes the key on as if it were
        // no shortcut.
        handled = updateCheckAllowed(dzb::readAppState(*fe.state));
        if (handled) startThread("the update check", [&fe] { fe.actions.checkForUpdates(true); });
        break;
    }
  });
  return handled ? TRUE : FALSE;
}

// Returns at once and runs no loop of its own: the box destroys itself on its first response, and
// meanwhile the remaining dropped files are still taken.
void showBadBundleMessage(GtkWindow* parent) {
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                          "%s", translate(dzb::corruptDataTitle).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                           translate(dzb::corruptDataMessage).c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

void replaceStoreBundle(FrontEnd& fe, const std::string& path) {
  // Checked as a downloaded bundle is; the bytes checked are the bytes stored.
  // A link is followed: the file dropped is the user's own choice, as a
  // dropped colony file or developer configuration is.
  std::string bytes;
  // Covers the check alone. An error while storing is no sign of a bad bundle, so it goes on to
  // the guarded call in onFilesDropped.
  try {
    bytes = readReplacementBundle(path, platform::InputFile::Links::Follow);
  } catch (const std::exception& e) {
    log.warning(std::string("A dropped bundle is not usable (") + e.what() + "); the stored bundle stays.");
    showBadBundleMessage(fe.mainWindow);
    return;
  }
  // Stored before loadStoreBundle is called, so that the load comes after the new file is in
  // place.
  storeWithBackup(bytes, storeBundlePath().string());
  fe.actions.loadStoreBundle();
  postStatusText(fe.builder, "drag", msgAppBundleUpdated());
}

// The developer configuration is read at start: taking a new one restarts
// the installer, which would end a running command half-way, so a run going
// asks first, as quitting does.
void replaceDevConfig(FrontEnd& fe, const std::string& path) {
  if (!fe.actions.confirmQuit()) {
    log.info("The dropped file " + path + " is not taken: the running command goes on.");
    return;
  }
  // The new file must be in place before the restart. When restartInstaller gives false, this
  // instance keeps running and the file waits for the next start.
  replaceWithBackup(path, configFilePath(devConfFileName).string());
  if (fe.actions.restartInstaller()) fe.actions.quitProgram();
}

void takeDroppedFile(FrontEnd& fe, const std::string& path) {
  switch (dropKindFor(path)) {
    case DropKind::Colony:
      replaceWithBackup(path, configFilePath(colonyFileName).string());
      postStatusText(fe.builder, "drag", translate("Colony file updated"));
      break;
    case DropKind::StoreBundle:
      replaceStoreBundle(fe, path);
      break;
    case DropKind::DevConfig:
      replaceDevConfig(fe, path);
      break;
    case DropKind::Other:
      break;
  }
}

void onFilesDropped(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                    gpointer data) {
  FrontEnd& fe = frontEndOf(data);
  gchar** uris = gtk_selection_data_get_uris(selection);
  // Null when the selection holds no URI list; there is then nothing to free.
  if (uris == nullptr) return;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    const auto path = dropUriToPath(*uri);
    if (!path) continue;  // not a file of this machine
    // Guarded file by file: when the first of three fails, its error is shown and the other two
    // are still taken.
    guarded("a dropped file", [&] { takeDroppedFile(fe, *path); });
  }
  g_strfreev(uris);
}

}  // namespace

// Shift and the character are both tested for "D": with Caps Lock on, Control+D gives 'D' without
// Shift and matches nothing. Control+Shift+P gives 'P', which is not 'p', so it matches nothing
// either.
KeyAction keyActionFor(bool control, bool shift, gunichar character) {
  if (!control) return KeyAction::None;
  switch (character) {
    case 'D':
      return shift ? KeyAction::DevOptions : KeyAction::None;
    case 'p':
      return KeyAction::Proxy;
    case 'q':
      return KeyAction::Quit;
    case 'l':
      return KeyAction::Language;
    case 't':
      return KeyAction::About;
    case 'u':
      return KeyAction::UpdateCheck;
    default:
      return KeyAction::None;
  }
}

bool updateCheckAllowed(const dzb::InstallerAppState& s) {
  // Any one running job, or an unreachable store, is enough to refuse.
  return !s.bundleUpdating && !s.installerUpdating && !s.commandRunning && s.storeReachable;
}

// The whole ending counts: "site.dzbc" is a colony file, while "site.dzbc.old" and "site.DZBC" are
// Other and are ignored.
DropKind dropKindFor(const std::string& path) {
  if (path.ends_with(".dzbc")) return DropKind::Colony;
  if (path.ends_with(".app")) return DropKind::StoreBundle;
  if (path.ends_with(".conf")) return DropKind::DevConfig;
  return DropKind::Other;
}

std::optional<std::string> dropUriToPath(const std::string& dropped) {
  // Allocated and never freed, so no destructor runs for it at exit while a detached thread may
  // still be working.
  static const std::string& scheme = *new std::string("file:///");
  static const std::string& localhost = *new std::string("file://localhost/");
  std::string uri = dropped;
  if (uri.size() >= localhost.size() && g_ascii_strncasecmp(uri.c_str(), localhost.c_str(), localhost.size()) == 0)
    uri = scheme + uri.substr(localhost.size());
  if (!uri.starts_with(scheme)) return std::nullopt;  // another scheme, or a file of another host
  std::string rest;
  for (std::size_t i = 0; i < uri.size();) {
    if (uri.compare(i, scheme.size(), scheme) == 0) {
      i += scheme.size();
    } else {
      rest += uri[i++];
    }
  }
  // Decoded after the scheme is removed, so an escaped "file%3A///" inside a name survives as part
  // of the path.
  const std::string path = "/" + zell::http::percentDecode(rest);
  // A NUL byte would cut the path short at the file system: another file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return std::nullopt;
  return path;
}

namespace {

// Keeps the file at target as target + ".old" when it is a regular file of at
// most maxBytes; anything else there is not kept.
void keepBackup(const std::string& target, std::uint64_t maxBytes, unsigned mode) {
  // A copy, not a rename: target stays in place until its replacement is written. When nothing is
  // read, an older ".old" file is left as it was.
  if (const auto old = platform::readRegularFile(target, maxBytes)) platform::replaceFile(target + ".old", *old, mode);
}

}  // namespace

void replaceWithBackup(const std::string& source, const std::string& target) {
  std::error_code ec;
  // Links to the same file count as equal. Going on would overwrite the older backup with the
  // current contents. If the comparison fails, as for a missing source, it gives false and the
  // read below throws.
  if (fs::exists(target) && fs::equivalent(source, target, ec)) return;
  // Read before anything is written: a missing or oversized source throws with target and backup
  // untouched, and a source that is itself the ".old" file is in memory before keepBackup replaces
  // it.
  const std::string bytes = platform::readRegularFileOrThrow(source, configFileByteLimit);
  keepBackup(target, configFileByteLimit, 0600);
  platform::replaceFile(target, bytes, 0600);
}

void storeWithBackup(std::string_view bytes, const std::string& target) {
  // The limit is the one for downloads, since a bundle may be far larger than a configuration
  // file; a present target above it is replaced without a backup.
  keepBackup(target, dzb::storeSettings().maxDownloadBytes, 0644);
  platform::replaceFile(target, bytes, 0644);
}

const std::string& removalConfirmationDetail() {
  // Built on the first call and kept, so translate must be ready by then. The returned reference
  // stays valid until the process ends.
  static const std::string& text = *new std::string(
      translate("If you continue, the Tavrin Osselt Bazaro and all associated apps will no longer be available from "
                "this MFP.") +
      "\n\n" + translate("") + "\n\n" + translate("Are you sure you wish to continue?"));
  return text;
}

void connectMainWindowHandlers(FrontEnd& fe) {
  GtkBuilder* b = fe.builder;
  GtkWidget* window = lookupObject(b, widgetCast, "window1");
  connect(window, "key_press_event", &onMainWindowKeyPress, fe);
  gtk_widget_add_events(window, GDK_KEY_PRESS_MASK);

  // No targets are given here; the list set below names the URI targets. The default drop flag
  // makes GTK+ fetch the data and finish the drag, so onFilesDropped does neither.
  gtk_drag_dest_set(window, GtkDestDefaults(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP), nullptr, 0,
                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 1);
  gtk_drag_dest_set_target_list(window, targets);
  // The window holds its own reference to the list, so the one from gtk_target_list_new is given
  // back.
  gtk_target_list_unref(targets);
  connect(window, "drag-data-received", &onFilesDropped, fe);

  // Neither button can be clicked until other code makes it sensitive again; nothing here does.
  for (const char* id : {"installButton", "deleteButton"})
    gtk_widget_set_sensitive(lookupObject(b, widgetCast, id), FALSE);
  connect(lookupObject(b, buttonCast, "installButton"), "clicked", &onInstallClicked, fe);
  connect(lookupObject(b, buttonCast, "deleteButton"), "clicked", &onUninstallClicked, fe);
  connect(lookupObject(b, menuItemCast, "exit"), "activate", &onMenuItem<&FrontEndActions::onQuitMenu>, fe);
  connect(lookupObject(b, menuItemCast, "about"), "activate", &onMenuItem<&FrontEndActions::showAboutWindow>, fe);
  connect(lookupObject(b, menuItemCast, "proxy"), "activate", &onMenuItem<&FrontEndActions::showProxyDialog>, fe);
  connect(lookupObject(b, menuItemCast, "lang"), "activate", &onMenuItem<&FrontEndActions::showLanguageDialog>, fe);
  connect(lookupObject(b, menuItemCast, "updateCheck"), "activate", &onUpdateCheck, fe);
  connect(lookupObject(b, menuItemCast, "usersGuide"), "activate", &onUsersGuide, fe);
  // Connected before start-up sets the item's state, so a change made there already runs the
  // handler and switches the logging.
  connect(lookupObject(b, checkMenuItemCast, "debuglogging"), "toggled", &onDebugLoggingToggled, fe);
}

// The handlers start-up connects after the debug-logging item's initial state.
void connectLateMainWindowHandlers(FrontEnd& fe) {
  GtkBuilder* b = fe.builder;
  connect(lookupObject(b, menuItemCast, "feedback"), "activate", &onMenuItem<&FrontEndActions::onCustomerFeedback>,
          fe);
  GtkWidget* window = lookupObject(b, widgetCast, "window1");
  // A close request that is not kept destroys the window, which then brings the unrealize handler:
  // the question comes first, the exit notice and the saving after it.
  connect(window, "delete_event", &onMainWindowDeleteEvent, fe);
  connect(window, "unrealize", &onMainWindowUnrealize, fe);
}

}  // namespace gzell
