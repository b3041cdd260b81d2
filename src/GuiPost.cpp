/*
 * Queues work for the GUI thread as one-shot GLib callbacks and ends the main loop. A piece of
 * work travels as a heap-allocated Work that runOnce takes over, runs under the GDK lock and
 * frees; the two posting functions differ only in priority. setGuiThread must come first, because
 * until then onGuiThread is false on every thread.
 */
#include "src/GuiPost.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "base/Log.hpp"

namespace gzell {
namespace {

std::atomic<std::thread::id> guiThread{};

struct Work {
  std::function<void()> run;
};

gboolean runOnce(gpointer data) {
  std::unique_ptr<Work> work(static_cast<Work*>(data));
  // GLib runs idle callbacks without the GDK lock. What the work throws is caught below, so the
  // matching leave is still reached.
  gdk_threads_enter();
  try {
    work->run();
  } catch (const std::exception& e) {
    base::Logger("gzell").error(std::string("GUI work failed: ") + e.what());
  } catch (...) {
    base::Logger("gzell").error("GUI work failed");
  }
  gdk_threads_leave();
  return FALSE;
}

}  // namespace

void setGuiThread() { guiThread = std::this_thread::get_id(); }
bool onGuiThread() { return guiThread.load() == std::this_thread::get_id(); }

void postIdle(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runOnce, new Work{std::move(work)}, nullptr);
}

namespace detail {
void postDefault(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Work{std::move(work)}, nullptr);
}
}  // namespace detail

}  // namespace gzell

namespace gzell {
namespace {
std::atomic<int> exitStatus{0};
}

void quitMainLoop(int status) {
  exitStatus = status;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data)) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(all);
  gtk_main_quit();
}

int requestedExitStatus() { return exitStatus.load(); }

}  // namespace gzell
