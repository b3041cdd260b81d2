#include "src/GuiPost.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <memory>
#include <thread>

#include "base/Log.hpp"

namespace gzell {
namespace {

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

}  // namespace

bool guarded(const std::string& what, const std::function<void()>& f) noexcept {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    base::Logger("UIDialogs").error(what + ": " + e.what());
  } catch (...) {
    base::Logger("UIDialogs").error(what + ": unknown error");
  }
  return false;
}

void postIdle(std::string what, std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &runPosted, new Posted{std::move(what), std::move(work)}, nullptr);
}

void startThread(std::string what, std::function<void()> body) {
  std::thread([what = std::move(what), body = std::move(body)] { guarded(what, body); }).detach();
}

}  // namespace gzell
