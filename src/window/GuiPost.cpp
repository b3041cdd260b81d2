#include "src/window/GuiPost.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "base/Log.hpp"
#include "src/window/MessageBox.hpp"
#include "src/window/Messages.hpp"

namespace gzell {
namespace {

std::atomic<std::thread::id> guiThread{};
thread_local bool workerHoldsLock = false;
std::atomic<int> exitStatus{0};
std::atomic<bool> mainLoopQuit{false};
// Set on a dialog while runDialog runs it.
constexpr const char* runningDialogKey = "gzell-dialog-running";

struct Posted {
  std::string what;
  std::function<void()> work;
};

gboolean runPosted(gpointer data) {
  std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
  gdk_threads_enter();
  guarded(posted->what, posted->work);
  gdk_threads_leave();
  return FALSE;
}

void showErrorBox(const std::string& text) {
  GtkWidget* box = newOkMessageDialog(nullptr, GTK_MESSAGE_ERROR, text);
  gtk_window_set_title(GTK_WINDOW(box), msgInstallerTitle().c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

void report(const std::string& what, const std::string& text) noexcept {
  try {
    base::Logger("gzell").error(what + ": " + text);
    if (onGuiThread()) {
      showErrorBox(text);
    } else if (guiThread.load() != std::thread::id{}) {
      postIdle("error box", [text] { showErrorBox(text); });
    }
  } catch (...) {
  }
}

}  // namespace

void setGuiThread() { guiThread = std::this_thread::get_id(); }
bool onGuiThread() { return guiThread.load() == std::this_thread::get_id(); }

WorkerGdkLock::WorkerGdkLock() {
  if (onGuiThread() || workerHoldsLock) return;
  gdk_threads_enter();
  workerHoldsLock = true;
  taken_ = true;
}

WorkerGdkLock::~WorkerGdkLock() {
  if (!taken_) return;
  workerHoldsLock = false;
  gdk_threads_leave();
}

bool holdsGdkLock() { return onGuiThread() || workerHoldsLock; }

bool guarded(const std::string& what, const std::function<void()>& f) noexcept {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    report(what, e.what());
  } catch (...) {
    report(what, "unknown error");
  }
  return false;
}

void postIdle(std::string what, std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &runPosted, new Posted{std::move(what), std::move(work)}, nullptr);
}

void startThread(std::string what, std::function<void()> body) {
  std::thread([what = std::move(what), body = std::move(body)] { guarded(what, body); }).detach();
}

namespace detail {
void postDefault(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &runPosted, new Posted{"GUI work", std::move(work)}, nullptr);
}
}  // namespace detail

void whenMainWindowDestroyed(GtkWindow* window, std::function<void()> whenGone) {
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        // A confirmed close ends the main loop, and GTK+ then destroys the
        // window itself: that end is the program's own.
        if (mainLoopQuit) return;
        guarded("the main window's end", *static_cast<std::function<void()>*>(data));
      }),
      new std::function<void()>(std::move(whenGone)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
}

bool inLiveWindow(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!gtk_widget_is_toplevel(top)) return false;  // taken out of its window, or the window destroyed
  // A destroyed window leaves the list of windows.
  GList* windows = gtk_window_list_toplevels();
  const bool lives = g_list_find(windows, top) != nullptr;
  g_list_free(windows);
  return lives;
}

void announceMainLoopQuit() { mainLoopQuit = true; }

int runDialog(GtkDialog* dialog) {
  // Held, so that a box destroyed under the run by any other way (with its
  // parent) is not freed before it is destroyed here.
  g_object_ref(dialog);
  g_object_set_data(G_OBJECT(dialog), runningDialogKey, GINT_TO_POINTER(1));
  const gint response = gtk_dialog_run(dialog);
  g_object_set_data(G_OBJECT(dialog), runningDialogKey, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  g_object_unref(dialog);
  return response;
}

void quitMainLoop(int status) {
  exitStatus = status;
  mainLoopQuit = true;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (!GTK_IS_DIALOG(l->data)) continue;
    // Destroyed under gtk_dialog_run, a box would be freed before its
    // caller destroys it.
    if (g_object_get_data(G_OBJECT(l->data), runningDialogKey) != nullptr)
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_NONE);
    else
      gtk_widget_destroy(GTK_WIDGET(l->data));
  }
  g_list_free(all);
  if (gtk_main_level() > 0) gtk_main_quit();
}

int requestedExitStatus() { return exitStatus.load(); }

}  // namespace gzell
