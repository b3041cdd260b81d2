/*
 * Both entry points pack what the window work needs into a heap object and queue it with
 * g_idle_add_full. The idle callback takes ownership of that object, does the work between
 * gdk_threads_enter and gdk_threads_leave, and returns FALSE so that it runs once. The state is
 * restored on the calling thread before the refresh is queued, so the refreshed controls find the
 * values already put back.
 */
#include "src/dialogs/ProxyDialogSupport.hpp"

#include <libintl.h>

#include <exception>
#include <memory>

#include "base/Log.hpp"
#include "src/window/GuiPost.hpp"

namespace gzell {
namespace {

// The dialog is borrowed, with no reference taken: when closeDialog is set it must stay alive
// until the main loop runs the work.
struct RestoreWork {
  std::function<void()> refreshControls;
  GtkWidget* dialog;
  bool closeDialog;
};

struct ErrorBox {
  GtkWindow* parent;
  std::string secondary;
};

// Runs the window work of a posted callback under the GDK lock; nothing
// thrown leaves the callback.
template <typename F>
void underGdkLock(F&& work) {
  // Plain GLib idle callbacks run without the GDK lock, so it is taken here. Catching everything
  // keeps exceptions out of GLib's C frames and makes sure the lock is released below.
  gdk_threads_enter();
  try {
    work();
  } catch (const std::exception& e) {
    base::Logger(proxyLogger).error(std::string("proxy settings window: ") + e.what());
  } catch (...) {
    base::Logger(proxyLogger).error("proxy settings window: unknown error");
  }
  gdk_threads_leave();
}

gboolean runRestoreWork(gpointer data) {
  std::unique_ptr<RestoreWork> work(static_cast<RestoreWork*>(data));
  underGdkLock([&] {
    if (work->refreshControls) work->refreshControls();
    if (work->closeDialog && work->dialog != nullptr) gtk_widget_destroy(work->dialog);
  });
  return FALSE;
}

gboolean showErrorBox(gpointer data) {
  std::unique_ptr<ErrorBox> box(static_cast<ErrorBox*>(data));
  underGdkLock([&] {
    const char* title = gettext("Proxy configuration invalid");
    GtkWidget* dialog =
        gtk_message_dialog_new(box->parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", title);
    gtk_dialog_add_button(GTK_DIALOG(dialog), gettext("OK"), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", box->secondary.c_str());
    runDialog(GTK_DIALOG(dialog));
  });
  return FALSE;
}

}  // namespace

void restoreProxyBackup(GtkWidget* dialog, dzb::AppStateCell& state, const ProxyConfBackup& backup,
                        const base::Cell<bool>& restoreFlag, bool closeDialog, std::function<void()> refreshControls) {
  restoreProxyState(state, backup, restoreFlag);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &runRestoreWork,
                  new RestoreWork{std::move(refreshControls), dialog, closeDialog}, nullptr);
}

void postProxyError(GtkWindow* parent, const std::string& secondary) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &showErrorBox, new ErrorBox{parent, secondary}, nullptr);
}

}  // namespace gzell
