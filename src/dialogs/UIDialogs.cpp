/*
 * Shows the installer's message boxes, the quit question and the About window, and hands a copy of
 * the log to the feedback reporter. Boxes asked for through the post functions are queued with
 * postIdle and built in the main loop, holding a builder reference until they are answered. Work
 * that has to wait, such as running the reporter or getting the bundle version, goes to a thread
 * of its own, and a result meant for a widget comes back through postIdle. Documents and web pages
 * are opened with openWithShell, and a failure there is logged.
 */
#include "src/dialogs/UIDialogs.hpp"

#include <gdk/gdkkeysyms.h>
#include <libintl.h>

#include <cstdio>

#include "base/Errors.hpp"
#include "base/FeedbackAttachment.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Shell.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Folders.hpp"
#include "platform/Process.hpp"
#include "src/config/Constants.hpp"
#include "src/config/Locations.hpp"
#include "src/config/Settings.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/MessageBox.hpp"

namespace gzell {
namespace {

std::string tr(const char* key) { return gettext(key); }

// A message dialog without stock buttons whose texts are shown as written.
GtkWidget* newMessageDialog(GtkWindow* parent, GtkMessageType type, const std::string& primary) {
  // The text is an argument to "%s" and not the format itself, since a percent sign in it would
  // otherwise be read as a printf directive.
  return gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", primary.c_str());
}

void setSecondary(GtkWidget* dialog, const std::string& text) {
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
}

// Heap-held callback owned by the signal connection: GLib calls freeHandler when the connection
// goes, so nobody else may delete it.
struct ResponseHandler {
  std::function<void(int)> onResponse;
};

void onDialogResponse(GtkDialog* dialog, gint response, gpointer data) {
  // The handler outlives the dialog's destruction: it is freed with the
  // signal connection, after this call.
  const std::function<void(int)> action = static_cast<ResponseHandler*>(data)->onResponse;
  // The box goes before the action runs, so whatever the action opens does not stack on a modal
  // box already answered. Closing the box by its frame also arrives here, as
  // GTK_RESPONSE_DELETE_EVENT, so an action must cope with a code that no button has.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (action) guarded("dialog response", [&] { action(response); });
}

void freeHandler(gpointer data, GClosure*) { delete static_cast<ResponseHandler*>(data); }

// The builder reference a posted box holds until it has run.
struct BuilderRef {
  explicit BuilderRef(GtkBuilder* b) : builder(GTK_BUILDER(g_object_ref(b))) {}
  // The answer callback in postMessageBox captures a copy that outlives the posted function, so
  // each copy takes its own reference and gives it back in its destructor. Declaring this
  // constructor also means there is no implicit move: moving a BuilderRef adds a reference too.
  BuilderRef(const BuilderRef& other) : builder(GTK_BUILDER(g_object_ref(other.builder))) {}
  BuilderRef& operator=(const BuilderRef&) = delete;
  ~BuilderRef() { g_object_unref(builder); }
  GtkBuilder* builder;
};

const base::Logger& dialogLog() {
  // Allocated once and never deleted, so a thread that still logs while static objects are being
  // destroyed at exit finds the logger intact.
  static const base::Logger& log = *new base::Logger("UIDialogs");
  return log;
}

// Copies to the snapshot the log's last part that Quillpost sends (the log
// never shrinks), from the first line that starts in it; gives the reason
// when it cannot.
std::optional<std::string> copyLog(const std::filesystem::path& log, const std::filesystem::path& snapshot) {
  try {
    const auto file = platform::InputFile::openRegular(log);
    if (!file) return log.string() + ": cannot read the log: " + file.error().message();
    auto bytes = file->readTail(base::maxAttachmentSize);
    if (!bytes) return log.string() + ": cannot read the log: " + bytes.error().message();
    // Only a log above the limit was cut, so only then may the tail begin in the middle of a line.
    // Everything up to the first newline is dropped: "ing x\nnext\n" becomes "next\n". A tail
    // without a newline is kept whole.
    if (file->size() > base::maxAttachmentSize) {
      const auto lineEnd = bytes->find('\n');
      if (lineEnd != std::string::npos) bytes->erase(0, lineEnd + 1);
    }
    // Mode 0600 lets only the owner read the copy of the log.
    platform::replaceFile(snapshot, *bytes, 0600);
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

void destroyWindow(GtkButton*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

gboolean escapeClicks(GtkWidget*, GdkEventKey* event, gpointer button) {
  // The default modifier mask leaves out Caps Lock and Num Lock, so Escape counts with either of
  // them on, while Shift+Escape or Control+Escape is passed on to the other handlers.
  if (event->keyval != GDK_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  // With the button insensitive nothing is clicked, yet the key press still counts as handled and
  // goes no further.
  if (gtk_widget_is_sensitive(GTK_WIDGET(button))) gtk_button_clicked(GTK_BUTTON(button));
  return TRUE;
}

void openLicense(GtkButton*, gpointer) { openLicenseDocument(); }

// What openWithShell could not open, said: a user who clicked sees nothing.
void warnNotOpened(const std::string& what, const std::string& why) {
  dialogLog().warning(what + " was not opened: " + why);
}
const std::string noProgram = "no program on this desktop is set to open it";

// After the bundle arrived: sets the label if it still exists.
void updateBundleLabelLater(GtkWidget* label, BundleVersionSource bundle) {
  // The user may close the window before the version is known, so the thread carries a weak
  // reference and not the label. It lives on the heap because a GWeakRef must keep its address
  // while it is set; the idle callback clears and deletes it.
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, label);
  startThread("About window", [ref, bundle = std::move(bundle)] {
    const BundleVersion version = bundle.wait();
    postIdle("About window", [ref, version] {
      // g_weak_ref_get gives a new strong reference or null, so the label cannot vanish between
      // the check and the change; the reference is given back right after.
      if (GObject* alive = static_cast<GObject*>(g_weak_ref_get(ref))) {
        gtk_label_set_text(GTK_LABEL(alive), aboutBundleText(version).c_str());
        g_object_unref(alive);
      }
      g_weak_ref_clear(ref);
      delete ref;
    });
  });
}

bool isWebAddress(const std::string& url) {
  const auto scheme = url.substr(0, url.find(':'));
  return g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0;
}

}  // namespace

// Returns as soon as the dialog is shown; onResponse runs later from the "response" signal. The
// pointer returned is good only until the first response, which destroys the dialog, so a caller
// that keeps it must forget it then. An empty title leaves the window's title unset, and an empty
// onResponse just closes the box.
GtkWidget* showButtonDialog(GtkWindow* parent, GtkMessageType type, const std::string& title,
                            const std::string& primary, const std::string& secondary,
                            const std::vector<DialogButton>& buttons, std::function<void(int)> onResponse) {
  GtkWidget* dialog = newMessageDialog(parent, type, primary);
  for (const auto& b : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.label.c_str(), b.response);
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  setSecondary(dialog, secondary);
  g_signal_connect_data(dialog, "response", G_CALLBACK(&onDialogResponse),
                        new ResponseHandler{std::move(onResponse)}, &freeHandler, GConnectFlags(0));
  gtk_widget_show_all(dialog);
  return dialog;
}

void ignoreResponse(GtkBuilder*) {}

GtkWidget* newDialogWindow(const std::string& title, GtkWindow* parent) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  return window;
}

// The button is handed over as plain signal data without a reference, so it must live as long as
// the window receives key presses; a button inside that window does.
void clickOnEscape(GtkWidget* window, GtkWidget* button) {
  g_signal_connect(window, "key_press_event", G_CALLBACK(&escapeClicks), button);
}

GtkWindow* mainWindowOf(GtkBuilder* builder) { return lookupObject(builder, windowCast, mainWindowId); }

// The base of the warning and error variants below. All arguments are captured by value because
// the box is built after the caller has returned, and the main window is looked up only then. The
// action gets the builder once the box is answered; an empty action is allowed.
void postMessageBox(GtkMessageType type, ResponseAction action, GtkBuilder* builder, const std::string& title,
                    const std::string& message) {
  postIdle("message box", [type, action = std::move(action), ref = BuilderRef(builder), title, message] {
    showMessageBox(mainWindowOf(ref.builder), type, title, message, [action, ref] {
      if (action) action(ref.builder);
    });
  });
}

void postWarningBox(GtkBuilder* builder, const std::string& title, const std::string& message) {
  postMessageBox(GTK_MESSAGE_WARNING, &ignoreResponse, builder, title, message);
}

void postWarningBoxThen(ResponseAction action, GtkBuilder* builder, const std::string& title,
                        const std::string& message) {
  postMessageBox(GTK_MESSAGE_WARNING, std::move(action), builder, title, message);
}

void postWarningBoxHidingStatus(GtkBuilder* builder, const std::string& title, const std::string& message) {
  postMessageBox(GTK_MESSAGE_WARNING, &hideStatusTable, builder, title, message);
}

void postErrorBox(GtkBuilder* builder, const std::string& title, const std::string& message) {
  postMessageBox(GTK_MESSAGE_ERROR, &ignoreResponse, builder, title, message);
}

void postErrorBoxThen(ResponseAction action, GtkBuilder* builder, const std::string& title,
                      const std::string& message) {
  postMessageBox(GTK_MESSAGE_ERROR, std::move(action), builder, title, message);
}

void postErrorBoxHidingStatus(GtkBuilder* builder, const std::string& title, const std::string& message) {
  postMessageBox(GTK_MESSAGE_ERROR, &hideStatusTable, builder, title, message);
}

// Unlike postMessageBox, this captures the parent as a bare pointer, so that window must still
// exist when the main loop gets to the box.
void postNetworkErrorDialog(GtkWindow* parent, std::function<void()> afterAnswer) {
  postIdle("network error box", [parent, afterAnswer = std::move(afterAnswer)] {
    showMessageBox(parent, GTK_MESSAGE_ERROR, tr(networkErrorTitle), tr(networkErrorMessage), afterAnswer);
  });
}

// Asks only while commandRunning is set; otherwise the answer is true without a dialog. Only Yes
// counts as consent: every other response code, not just No, gives false.
bool confirmQuit(GtkBuilder* builder, const dzb::AppStateCell& state) {
  if (!dzb::readAppState(state).commandRunning) return true;
  GtkWidget* dialog = newMessageDialog(mainWindowOf(builder), GTK_MESSAGE_QUESTION, tr(quitQuestion));
  gtk_dialog_add_button(GTK_DIALOG(dialog), tr("Yes").c_str(), GTK_RESPONSE_YES);
  gtk_dialog_add_button(GTK_DIALOG(dialog), tr("No").c_str(), GTK_RESPONSE_NO);
  setSecondary(dialog, tr(quitWarning));
  const gint response = runDialog(GTK_DIALOG(dialog));
  return response == GTK_RESPONSE_YES;
}

// The precedence goes unused because a single bare word needs no parentheses around it.
std::string showsPrec(int, BundleDialogKind kind) {
  return kind == BundleDialogKind::BundleUpdate ? "BundleUpdate" : "BundleFetch";
}

std::string bundleDownloadingText(BundleDialogKind kind) {
  return tr(kind == BundleDialogKind::BundleUpdate ? "Downloading update..." : "Retrieving Bazaro...");
}

std::string bundleCompleteText(BundleDialogKind kind) {
  return tr(kind == BundleDialogKind::BundleUpdate ? "Update Complete." : "Download Complete.");
}

std::string bundleFailedText(BundleDialogKind kind) {
  return tr(kind == BundleDialogKind::BundleUpdate
                ? "The update failed to download. Please try again later."
                : "Failed to download the initial bundle. Please restart the installer to try again.");
}

std::string downloadFailedTitle() { return tr("Download Failed"); }

std::filesystem::path feedbackSnapshotPath() { return logFilePath().string() + ".feedback"; }

std::filesystem::path reporterProgramPath() {
  // A program set in the settings wins; an empty setting falls back to the one in the data folder.
  const auto configured = installerSettings().reporterProgram;
  if (!configured.empty()) return configured;
  return dataFolder() / "feedback" / "qlp";
}

// Switches and their values are separate items, except the attachment, which is one item joined by
// a colon: a snapshot /tmp/a.feedback becomes "/attachment:/tmp/a.feedback". Without a snapshot
// that switch is left out.
std::vector<std::string> reporterArguments(const std::optional<std::filesystem::path>& snapshot) {
  std::vector<std::string> args = {"/code",    "BZO",       "/name",  tr("Tavrin Osselt Bazaro Installer"),
                                   "/version", versionText, "/build", versionId()};
  if (snapshot) args.push_back("/attachment:" + snapshot->string());
  return args;
}

void onCustomerFeedback(bool debugLogging) {
  const auto log = logFilePath();
  const auto snapshot = feedbackSnapshotPath();
  // Both failures are only noted inside the block, where the log is closed, and are reported once
  // it has ended.
  std::optional<std::string> copyFailure;
  std::optional<std::string> reopenFailure;
  base::logging::whileQuiet([&] {
    closeLogging();
    copyFailure = copyLog(log, snapshot);
    try {
      // Logging is set up anew, so the level has to be chosen again: DEBUG when debugLogging is
      // set, else NOTICE.
      setupLogging(debugLogging ? base::Priority::DEBUG : base::Priority::NOTICE);
    } catch (const std::exception& e) {
      reopenFailure = e.what();
    }
  });
  // This one goes to stderr because the log it would belong in could not be opened.
  if (reopenFailure) std::fprintf(stderr, "Could not open the log again: %s\n", reopenFailure->c_str());
  if (copyFailure) dialogLog().warning("Could not copy the log for the feedback: " + *copyFailure);
  std::optional<std::filesystem::path> attachment;
  // A failed copy does not stop the feedback: the reporter then starts without an attachment.
  if (!copyFailure) attachment = snapshot;
  // runFeedbackReporter waits for the reporter to end, which would freeze the windows if it ran on
  // this thread.
  startThread("customer feedback", [attachment] { runFeedbackReporter(attachment); });
}

void runFeedbackReporter(const std::optional<std::filesystem::path>& snapshot) {
  try {
    platform::runAndWait(reporterProgramPath(), reporterArguments(snapshot));
  } catch (const base::IOError& e) {
    dialogLog().warning(std::string("Could not start the feedback reporter: ") + e.what());
  }
  // The snapshot is removed only after the reporter has ended, since the reporter is given its
  // path, and also when the reporter could not be started. The error_code overload keeps a failed
  // removal from throwing.
  std::error_code ec;
  if (snapshot) std::filesystem::remove(*snapshot, ec);
}

std::string aboutVersionText() { return tr("Version:") + " " + versionText + " [" + versionId() + "]"; }

// An empty version means it is not known, and "Loading..." stands in its place.
std::string aboutBundleText(const BundleVersion& version) {
  return tr("Bazaro Version: ") + (version ? *version : tr("Loading..."));
}

std::filesystem::path licenseDocumentPath() { return dataFolder() / "docs" / "generated" / "license.html"; }

void openLicenseDocument() {
  const std::string path = licenseDocumentPath().string();
  if (dzb::openWithShell(path)) return;
  // The file is looked for only after opening has failed, to choose the reason logged: a file that
  // exists points to a missing program, otherwise the file itself is missing.
  std::error_code ec;
  warnNotOpened("The licence document " + path,
                std::filesystem::is_regular_file(path, ec) ? noProgram : "there is no such file");
}

// Throws base::IOError when the UI file cannot be loaded; an exception from the translation or a
// lookup is passed on after the builder is released. The bundle label is filled at once when the
// version is already held, and later by updateBundleLabelLater otherwise.
void showAboutWindow(const BundleVersionSource& bundle, const AboutWindowUi& ui) {
  GtkBuilder* builder = gtk_builder_new();
  GError* error = nullptr;
  if (!gtk_builder_add_from_file(builder, ui.uiFile.c_str(), &error)) {
    // The message is copied first because g_error_free releases it along with the error.
    const std::string reason = error->message;
    g_error_free(error);
    g_object_unref(builder);
    throw base::IOError(ui.uiFile.string() + ": " + reason);
  }
  try {
    // Translation comes before the version labels are filled, so it cannot overwrite the texts set
    // below.
    if (ui.translate) ui.translate(builder);
    GtkWidget* window = GTK_WIDGET(lookupObject(builder, windowCast, "aboutWindow"));
    GtkWidget* ok = GTK_WIDGET(lookupObject(builder, buttonCast, "aboutOkButton"));
    g_signal_connect(ok, "clicked", G_CALLBACK(&destroyWindow), window);
    // Escape clicks the OK button, so both ways of closing end in destroyWindow.
    clickOnEscape(window, ok);
    gtk_widget_grab_focus(ok);
    GtkWidget* licenses = GTK_WIDGET(lookupObject(builder, buttonCast, "aboutLicenses"));
    g_signal_connect(licenses, "clicked", G_CALLBACK(&openLicense), nullptr);
    GtkLabel* version = lookupObject(builder, labelCast, "labelVersion");
    gtk_label_set_text(version, aboutVersionText().c_str());
    gtk_label_set_selectable(version, TRUE);
    GtkLabel* bundleLabel = lookupObject(builder, labelCast, "labelBazaroBundle");
    gtk_label_set_selectable(bundleLabel, TRUE);
    // Two levels of optional: an empty outer one means the version has not arrived, and a thread
    // then waits for it. An outer one holding an empty version also shows "Loading...", but starts
    // no thread.
    const auto held = bundle.peek();
    gtk_label_set_text(bundleLabel, aboutBundleText(held ? *held : std::nullopt).c_str());
    if (!held) updateBundleLabelLater(GTK_WIDGET(bundleLabel), bundle);
    gtk_widget_show_all(window);
  } catch (...) {
    g_object_unref(builder);
    throw;
  }
  g_object_unref(builder);  // the window lives on by itself
}

std::string supportPageUrl(const dzb::InstallerAppState& state) { return dzb::siteBaseUrl(state) + "support/media"; }

void openSupportPage(const dzb::AppStateCell& state) {
  const std::string url = supportPageUrl(dzb::readAppState(state));
  // openWithShell takes local paths too, as openLicenseDocument shows, so an address built from
  // the state has to be http or https before it is passed on.
  if (!isWebAddress(url)) {
    dialogLog().warning("Not opening the support page, which is no web address: " +
                        zell::http::urlForLog(url));
    return;
  }
  if (!dzb::openWithShell(url)) warnNotOpened("The user's guide " + zell::http::urlForLog(url), noProgram);
}

}  // namespace gzell
