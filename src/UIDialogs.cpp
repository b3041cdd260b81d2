/*
 * Builds the installer's message boxes on GTK+ and picks the translated texts of the bundle
 * download. The message and network-error boxes are handed to postIdle, so their callers go on
 * before the user has answered, whereas confirmQuit runs its box within the call because it must
 * return the answer. A posted message box carries its own builder reference and looks the main
 * window up only when it runs.
 */
#include "src/UIDialogs.hpp"

#include <libintl.h>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "src/GuiPost.hpp"

namespace gzell {
namespace {

// gettext gives back the key itself when the catalogue has no entry, so an untranslated text
// appears in English.
std::string tr(const char* key) { return gettext(key); }

// A message dialog without stock buttons whose texts are shown as written.
GtkWidget* newMessageDialog(GtkWindow* parent, GtkMessageType type, const std::string& primary) {
  return gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", primary.c_str());
}

void setSecondary(GtkWidget* dialog, const std::string& text) {
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
}

// The builder reference a posted box holds until it has run.
struct BuilderRef {
  // Takes a reference of its own, so the caller may drop its reference once the box is posted.
  explicit BuilderRef(GtkBuilder* b) : builder(GTK_BUILDER(g_object_ref(b))) {}
  // Copying the posted closure copies this too; each copy adds a reference, so that each
  // destructor has one to give back.
  BuilderRef(const BuilderRef& other) : builder(GTK_BUILDER(g_object_ref(other.builder))) {}
  BuilderRef& operator=(const BuilderRef&) = delete;
  ~BuilderRef() { g_object_unref(builder); }
  GtkBuilder* builder;
};

void runMessageBox(GtkMessageType type, const ResponseAction& action, GtkBuilder* builder, const std::string& title,
                   const std::string& message) {
  // The window is looked up before the dialog is created, so an error thrown by mainWindowOf
  // leaves no widget behind.
  GtkWidget* dialog = newMessageDialog(mainWindowOf(builder), type, title);
  gtk_dialog_add_button(GTK_DIALOG(dialog), tr("OK").c_str(), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  setSecondary(dialog, message);
  // Blocks in a nested main loop until the box is answered. The response is dropped, so Escape
  // leads to the action just as OK does.
  gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run leaves the dialog on screen; hiding it first keeps the answered box out of
  // sight while the action runs.
  gtk_widget_hide(dialog);
  try {
    if (action) action(builder);
  } catch (...) {
    // The dialog has to be destroyed on this path too, before the action's exception goes on to
    // the caller.
    gtk_widget_destroy(dialog);
    throw;
  }
  gtk_widget_destroy(dialog);
}

void destroyOnResponse(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

}  // namespace

void ignoreResponse(GtkBuilder*) {}

GtkWindow* mainWindowOf(GtkBuilder* builder) {
  GObject* object = gtk_builder_get_object(builder, "window1");
  // GTK_IS_WINDOW is false for null as well, so this earlier test is what gives a missing object
  // its own message.
  if (object == nullptr) throw base::IOError("No object with the id window1 in the user interface");
  if (!GTK_IS_WINDOW(object)) throw base::IOError("Cannot cast object to Window");
  return GTK_WINDOW(object);
}

void postMessageBox(GtkMessageType type, ResponseAction action, GtkBuilder* builder, const std::string& title,
                    const std::string& message) {
  // Title and message are captured as copies, because the closure runs after this call has
  // returned and the caller's strings may be gone.
  postIdle("message box", [type, action = std::move(action), ref = BuilderRef(builder), title, message] {
    runMessageBox(type, action, ref.builder, title, message);
  });
}

void postWarningBox(GtkBuilder* builder, const std::string& title, const std::string& message) {
  postMessageBox(GTK_MESSAGE_WARNING, &ignoreResponse, builder, title, message);
}

void postNetworkErrorDialog(GtkWindow* parent) {
  postIdle("network error box", [parent] {
    const std::string title = tr(networkErrorTitle);
    GtkWidget* dialog = newMessageDialog(parent, GTK_MESSAGE_ERROR, title);
    gtk_dialog_add_button(GTK_DIALOG(dialog), tr("OK").c_str(), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    setSecondary(dialog, tr(networkErrorMessage));
    // Without gtk_dialog_run nothing waits for the answer, so this handler is what destroys the
    // dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(&destroyOnResponse), nullptr);
    gtk_widget_show_all(dialog);
  });
}

bool confirmQuit(GtkBuilder* builder, const dzb::AppStateCell& state) {
  // The state is read once, before the question; a command that ends while the box is open does
  // not withdraw it.
  if (!dzb::readAppState(state).commandRunning) return true;
  GtkWidget* dialog = newMessageDialog(mainWindowOf(builder), GTK_MESSAGE_QUESTION, tr(quitQuestion));
  gtk_dialog_add_button(GTK_DIALOG(dialog), tr("Yes").c_str(), GTK_RESPONSE_YES);
  gtk_dialog_add_button(GTK_DIALOG(dialog), tr("No").c_str(), GTK_RESPONSE_NO);
  setSecondary(dialog, tr(quitWarning));
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Escape or the close button gives GTK_RESPONSE_DELETE_EVENT, which counts as No.
  return response == GTK_RESPONSE_YES;
}

std::string showsPrec(int, BundleDialogKind kind) {
  return kind == BundleDialogKind::BundleUpdate ? "BundleUpdate" : "BundleFetch";
}

// Here and in the functions like it, a kind other than BundleUpdate gets the fetch text, so a new
// enumerator needs its own branch in each.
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

}  // namespace gzell
