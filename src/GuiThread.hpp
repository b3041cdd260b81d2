#pragma once
// The one way other threads reach the window.  postIdle runs a step once in
// the main loop at idle priority 200 (G_PRIORITY_DEFAULT_IDLE) under the GDK
// lock, in the order of posting; postSync does the same and waits for the
// step's result, and is never called from the GUI thread (there the step is
// simply run).  No exception leaves a posted step or a guarded thread body:
// it is logged at ERROR through "gzell" and shown in an error box.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace gzell {

// Called once by the GUI thread at start (tests call it on their GTK thread).
void markGuiThread();
bool onGuiThread();

void postIdle(std::function<void()> step);

template <typename F>
auto postSync(F step) -> decltype(step()) {
  using R = decltype(step());
  if (onGuiThread()) return step();
  auto promise = std::make_shared<std::promise<R>>();
  auto result = promise->get_future();
  postIdle([promise, step = std::move(step)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        step();
        promise->set_value();
      } else {
        promise->set_value(step());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return result.get();
}

// Leaves the GTK+ main loop; the program then ends with exitStatus (the
// last status asked for).  GUI thread or GDK lock held.
void quitMainLoop(int exitStatus = 0);
int programExitStatus();

// Logs an error that nothing handled and shows its text in an error box with
// the program's name as title (posted when not on the GUI thread).
void reportUnexpectedError(const std::string& where, const std::exception_ptr& error);

// Runs body, reporting whatever it throws; for thread bodies and callbacks.
void runGuarded(const std::string& where, const std::function<void()>& body);

}  // namespace gzell
