/*
 * Puts a failed load of the store bundle into words and shows the damaged-data dialog in the GUI
 * thread. The two halves share no state. The wording goes by the failure's type first and asks the
 * file system only when the type does not settle it; the dialog's data travels as a heap object to
 * an idle callback that runs once.
 */
#include "libdzb/Deskra/BundleLoad.hpp"

#include <gtk/gtk.h>
#include <libintl.h>

#include <functional>

#include "platform/Folders.hpp"

namespace dzb {
namespace {

struct CorruptDataDialog {
  GtkWindow* parent;
  std::function<void()> end;
};

gboolean showCorruptDataDialog(gpointer data) {
  const auto* box = static_cast<const CorruptDataDialog*>(data);
  // GLib calls idle functions without the GDK lock, so it is taken here before any GTK+ call.
  gdk_threads_enter();
  GtkWidget* dialog = gtk_message_dialog_new(box->parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                             "%s", corruptDataTitle);
  gtk_dialog_add_button(GTK_DIALOG(dialog), gettext("OK"), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), corruptDataTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", corruptDataMessage);
  gtk_dialog_run(GTK_DIALOG(dialog));
  bool ended = false;
  if (box->end) {
    try {
      box->end();
      ended = true;
    } catch (...) {  // nothing crosses the callback: the loop is left below
    }
  }
  // ended stays false without an end function and also when end throws, so the answered dialog
  // leaves the main loop in both cases.
  if (!ended) gtk_main_quit();
  gdk_threads_leave();
  return FALSE;
}

UnusableStoreBundle unusable(const std::string& path, UnusableStoreBundle::Fault fault, const std::string& cause) {
  const std::string file = "the store bundle " + path;
  switch (fault) {
    case UnusableStoreBundle::Fault::Missing:
      return {fault, file + " is missing"};
    case UnusableStoreBundle::Fault::Damaged:
      // At start a missing bundle is downloaded.
      return {fault, file + " is damaged: " + cause + "; delete it to fetch it again"};
    case UnusableStoreBundle::Fault::Unreadable:
      break;
  }
  return {fault, file + " cannot be read: " + cause};
}

}  // namespace

UnusableStoreBundle unusableStoreBundle(const std::string& path, const std::exception& loadFailure) {
  using Fault = UnusableStoreBundle::Fault;
  if (const auto* crypto = dynamic_cast<const CryptoError*>(&loadFailure))
    return unusable(path, Fault::Damaged,
                    crypto->kind() == CryptoError::Kind::InvalidSignature ? "its signature does not check"
                                                                          : "its content does not match its digest");
  if (dynamic_cast<const DecodeError*>(&loadFailure)) return unusable(path, Fault::Damaged, "it is no protected file");
  if (const auto* rsa = dynamic_cast<const RsaError*>(&loadFailure))
    return unusable(path, Fault::Damaged,
                    std::string(rsa->refused() == RsaError::Refused::Signature ? "its signature is malformed ("
                                                                               : "its key block does not open (") +
                        rsa->what() + ")");
  // The file system's own words, not the reader's.
  auto file = platform::InputFile::openRegular(path);
  // Opening the file again shows its present state, which gives the reason when it is missing or
  // refused; if it opens, the load's own text is used below.
  if (!file && file.error() == std::errc::no_such_file_or_directory) return unusable(path, Fault::Missing, "");
  if (!file) return unusable(path, Fault::Unreadable, file.error().message());
  std::string text = loadFailure.what();
  // unusable puts the path in front itself. With path /v/b, the text "/v/b: too large" loses 4 + 2
  // characters and becomes "too large".
  if (text.starts_with(path + ": ")) text.erase(0, path.size() + 2);
  return unusable(path, Fault::Unreadable, text);
}

void postCorruptDataDialog(GtkWindow* parent, std::function<void()> end) {
  // GLib owns the box from here: the notify deletes it once the callback has returned FALSE, or
  // when the source is removed before it ran.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &showCorruptDataDialog, new CorruptDataDialog{parent, std::move(end)},
                  [](gpointer data) { delete static_cast<CorruptDataDialog*>(data); });
}

}  // namespace dzb
