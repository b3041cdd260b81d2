/*
 * Runs steps from other threads in the GTK+ main loop and reports what they throw. postIdle queues
 * a heap copy of the step, runPosted runs it under the GDK lock through runGuarded, and
 * deletePosted frees it. An exception is logged first and then shown in a box, directly on the GUI
 * thread or through another posted step elsewhere. markGuiThread has to run before any of this,
 * since onGuiThread is false until then.
 */
#include "src/GuiThread.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "base/Log.hpp"
#include "src/Messages.hpp"

namespace gzell {
namespace {

std::atomic<std::thread::id> guiThreadId{};
std::atomic<int> exitStatus{0};

gboolean runPosted(gpointer data) {
  auto* step = static_cast<std::function<void()>*>(data);
  gdk_threads_enter();
  runGuarded("idle callback", *step);
  gdk_threads_leave();
  return FALSE;
}

// GLib calls this when the source is removed, so the step is freed even if it never ran.
void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void showErrorBox(const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), msgInstallerTitle().c_str());
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

}  // namespace

void markGuiThread() { guiThreadId = std::this_thread::get_id(); }

bool onGuiThread() { return guiThreadId.load() == std::this_thread::get_id(); }

void quitMainLoop(int status) {
  exitStatus = status;
  // gtk_main_quit is only valid inside a running main loop; outside one, just the status is kept.
  if (gtk_main_level() > 0) gtk_main_quit();
}

int programExitStatus() { return exitStatus.load(); }

void postIdle(std::function<void()> step) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &runPosted, new std::function<void()>(std::move(step)), &deletePosted);
}

void reportUnexpectedError(const std::string& where, const std::exception_ptr& error) {
  const std::string text = describe(error);
  base::Logger("gzell").error("Unexpected error in " + where + ": " + text);
  if (onGuiThread()) {
    showErrorBox(text);
  } else {
    postIdle([text] { showErrorBox(text); });
  }
}

void runGuarded(const std::string& where, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    reportUnexpectedError(where, std::current_exception());
  }
}

}  // namespace gzell
