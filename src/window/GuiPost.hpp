#pragma once
// How work reaches the GTK+ main loop from any thread, and the one guard that
// keeps exceptions from crossing a GTK+ callback or leaving a thread body.
//
// postIdle queues work as a one-shot idle callback at GLib's default idle
// priority (200) that runs under the GDK thread lock, in the order of
// posting; postSync runs work in the GUI thread at the default priority (0)
// and waits for its result.  Code on the GUI thread holds the lock already,
// and so does a worker inside a WorkerGdkLock: postSync then runs the work at
// once (waiting for the GUI thread, which needs the lock to run it, would
// never end), and nothing here takes the lock twice.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkDialog GtkDialog;

namespace gzell {

// Records the calling thread as the GUI thread (the program's main thread,
// before the main loop runs).
void setGuiThread();
bool onGuiThread();

// Holds the GDK thread lock for its lifetime, so that a worker thread may
// call GTK+ (the Install button's thread around runCommand, for one).  On the
// GUI thread, and inside another WorkerGdkLock of the same thread, it takes
// nothing: the lock is held there already and is never taken twice.
class WorkerGdkLock {
 public:
  WorkerGdkLock();
  ~WorkerGdkLock();
  WorkerGdkLock(const WorkerGdkLock&) = delete;
  WorkerGdkLock& operator=(const WorkerGdkLock&) = delete;

 private:
  bool taken_ = false;
};

// Whether this thread may call GTK+ now: the GUI thread, or a worker inside a
// WorkerGdkLock.
bool holdsGdkLock();

// Runs f and catches whatever it throws: logged at ERROR on the logger
// "gzell" as what, ": " and the error's text, and shown in an error box with
// the program's name as title.  Gives whether f returned.
bool guarded(const std::string& what, const std::function<void()>& f) noexcept;

void postIdle(std::string what, std::function<void()> work);
inline void postIdle(std::function<void()> work) { postIdle("GUI work", std::move(work)); }

// Starts a detached thread that runs body through guarded.
void startThread(std::string what, std::function<void()> body);

namespace detail {
void postDefault(std::function<void()> work);
}

template <typename F>
auto postSync(F work) -> decltype(work()) {
  using T = decltype(work());
  if (holdsGdkLock()) return work();
  auto done = std::make_shared<std::promise<T>>();
  std::future<T> result = done->get_future();
  detail::postDefault([work = std::move(work), done]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        done->set_value();
      } else {
        done->set_value(work());
      }
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return result.get();
}

// Runs whenGone on the GUI thread once the main window is destroyed while
// the main loop runs (the installer never destroys it: another X client
// did); not for the window's end after quitMainLoop (a confirmed close).
void whenMainWindowDestroyed(GtkWindow* window, std::function<void()> whenGone);

// Whether widget is still in a window that lives: a widget of a destroyed
// window (or a row taken out of its table) is left alone by the updates that
// come late, such as a run's status rows and texts.  A builder keeps its
// widgets as objects, but what they made for themselves (a status bar's
// label) is freed with them.  GUI thread or GDK lock held.
bool inLiveWindow(GtkWidget* widget);

// Runs one of the installer's boxes with gtk_dialog_run, destroys it and
// gives the response.  A quit while the box is up (quitMainLoop) answers it
// with GTK_RESPONSE_NONE rather than destroy it under the run.  GUI thread,
// GDK lock held.
int runDialog(GtkDialog* dialog);

// The main loop is to be left (quitMainLoop follows soon): from here on the
// main window's destruction is the program's own end, not another client's.
void announceMainLoopQuit();

// Leaves the GTK+ main loop from the GUI thread: closes every dialog still
// open (a box in runDialog is answered instead), records the status the
// program is to end with, and quits.
void quitMainLoop(int exitStatus = 0);
// The status recorded by quitMainLoop (0 until then).
int requestedExitStatus();

}  // namespace gzell
