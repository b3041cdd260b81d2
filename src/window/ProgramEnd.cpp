#include "src/window/ProgramEnd.hpp"

#include <gdk/gdkx.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/Log.hpp"
#include "platform/Process.hpp"

namespace gzell {
namespace {

// Set at start, read when the display fails; never destroyed, since an end
// may come from any thread.
std::function<std::string()>& undoneAtEnd() {
  static auto& undone = *new std::function<std::string()>;
  return undone;
}

// The same for a signal's end, which may come while it is set.
std::mutex warningAtSignalEndMutex;
std::function<std::optional<std::string>()>& warningAtSignalEnd() {
  static auto& warning = *new std::function<std::optional<std::string>()>;
  return warning;
}

// Taken by the first end; every later one waits for it.
std::atomic<bool> endUnderWay{false};

void takeTheEnd() {
  if (endUnderWay.exchange(true)) platform::waitForever();
}

// The end once taken: end() runs while no message is being written.
[[noreturn]] void endQuietly(const std::function<void()>& end) {
  base::logging::whileQuiet(end);
  platform::endProcess(1);  // not reached: end ends the process
}

void onTerminationSignal(int signal) {
  takeTheEnd();
  const base::Logger log("gzell");
  log.warning("The installer was stopped by " + platform::signalName(signal) + "; it ends.");
  std::function<std::optional<std::string>()> warning;
  {
    const std::lock_guard lock(warningAtSignalEndMutex);
    warning = warningAtSignalEnd();
  }
  try {
    if (warning)
      if (const auto said = warning()) log.warning(*said);
  } catch (...) {
  }
  endQuietly([signal] { platform::endBySignal(signal); });
}

[[noreturn]] void endForTheDisplay(const std::string& what) {
  // Taken before the line is written: an end already under way says its own.
  takeTheEnd();
  std::string line = what + "; the installer ends";
  try {
    if (const auto& undone = undoneAtEnd()) {
      const std::string left = undone();
      if (!left.empty()) line += ": " + left;
    }
  } catch (...) {
  }
  base::Logger("gzell").error(line + ".");
  endQuietly([] { platform::endProcess(1); });
}

std::string displayName(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  return name != nullptr ? name : "";
}

// Xlib calls this once the connection is broken; it must not return.
int onDisplayLost(Display* display) {
  endForTheDisplay("The connection to the X display " + displayName(display) + " was lost");
}

// An X protocol error outside GDK's error traps (GDK's own handler would
// call exit).  Xlib's texts only: no request may be made here.
int onXError(Display* display, XErrorEvent* error) {
  char name[128] = "";
  XGetErrorText(display, error->error_code, name, sizeof name);
  char request[128] = "";
  const std::string code = std::to_string(error->request_code);
  XGetErrorDatabaseText(display, "XRequest", code.c_str(), code.c_str(), request, sizeof request);
  char resource[32];
  std::snprintf(resource, sizeof resource, "0x%lx", error->resourceid);
  endForTheDisplay("The X display " + displayName(display) + " refused a request of the installer (" + name +
                   ", request " + request + ", resource " + resource + ")");
}

void onExit(int status) { endForAnExit(status); }

}  // namespace

void endProgram(int status) {
  takeTheEnd();
  endQuietly([status] { platform::endProcess(status); });
}

void endForAnExit(int status) {
  takeTheEnd();
  base::Logger("gzell").error("A library called exit(" + std::to_string(status) +
                              "); the installer ends with that status.");
  endQuietly([status] { platform::endProcess(status); });
}

void endProgramOnEveryExit() {
  platform::onProcessExit(&onExit);
  // OpenSSL would register its clean-up as an exit handler at its first use,
  // after this one, so that it ran first and freed what the threads' TLS
  // connections use: it is told not to.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

void endProgramOnTerminationSignals() { platform::onTerminationSignal(&onTerminationSignal); }

void setWarningAtSignalEnd(std::function<std::optional<std::string>()> warning) {
  const std::lock_guard lock(warningAtSignalEndMutex);
  warningAtSignalEnd() = std::move(warning);
}

void endProgramOnDisplayFailure() {
  XSetIOErrorHandler(&onDisplayLost);
  XSetErrorHandler(&onXError);
}

void setUndoneAtDisplayEnd(std::function<std::string()> undone) { undoneAtEnd() = std::move(undone); }

}  // namespace gzell
