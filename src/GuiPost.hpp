#pragma once
// Work handed to the GUI thread.  postIdle queues it as a one-shot idle
// callback at GLib's default idle priority (200) that runs under the GDK
// thread lock; postSync runs it in the GUI thread at the default priority
// (0) and waits for its result.  Code on the GUI thread holds the lock
// already: postSync then runs the work at once, and nothing here takes the
// lock twice.  Nothing thrown by the work leaves the callback: it is logged
// at ERROR ("gzell").

#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace gzell {

// Records the calling thread as the GUI thread (the program's main thread,
// before the main loop runs).
void setGuiThread();
bool onGuiThread();

void postIdle(std::function<void()> work);

namespace detail {
void postDefault(std::function<void()> work);
}

template <typename T>
T postSync(std::function<T()> work) {
  if (onGuiThread()) return work();
  auto done = std::make_shared<std::promise<T>>();
  std::future<T> result = done->get_future();
  detail::postDefault([work = std::move(work), done] {
    try {
      done->set_value(work());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return result.get();
}

}  // namespace gzell

namespace gzell {

// Leaves the GTK+ main loop from the GUI thread: closes every dialog still
// open, records the status the program is to end with, and quits.
void quitMainLoop(int exitStatus);
// The status recorded by quitMainLoop (0 until then).
int requestedExitStatus();

}  // namespace gzell
