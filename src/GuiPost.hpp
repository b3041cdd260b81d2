#pragma once
// How work reaches the GTK+ main loop from any thread, and the one guard that
// keeps exceptions from crossing a GTK+ callback or leaving a thread body.

#include <functional>
#include <string>

namespace gzell {

// Runs f and catches whatever it throws: logged at ERROR on the logger
// "UIDialogs" as what, ": " and the error's text.  Gives whether f returned.
bool guarded(const std::string& what, const std::function<void()>& f) noexcept;

// Runs work once in the GTK+ main loop, at the default idle priority (200),
// inside the GDK lock that the callback takes itself; returns at once.  Work
// posted by one thread runs in the order it was posted.  May be called from
// any thread; what work throws is logged (guarded).
void postIdle(std::string what, std::function<void()> work);

// Starts a detached thread that runs body through guarded.
void startThread(std::string what, std::function<void()> body);

}  // namespace gzell
