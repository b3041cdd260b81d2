#include "src/window/ProgramEnd.hpp"

#include <gdk/gdkx.h>
#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Log.hpp"
#include "platform/Process.hpp"

namespace gzell {
namespace {

// How long an end may take: the texts it says are waited for until
// textsLimit, a line another thread writes until linesLimit, and the
// process ends at endLimit whatever its threads and streams do.
constexpr auto textsLimit = std::chrono::seconds(1);
constexpr auto linesLimit = std::chrono::seconds(2);
constexpr auto endLimit = std::chrono::seconds(3);

// Set at start, read when the display fails; never destroyed, since an end
// may come from any thread.
std::function<std::string()>& undoneAtEnd() {
  static auto& undone = *new std::function<std::string()>;
  return undone;
}

// The same for a signal's end and a library's exit, which may come while
// they are set.
std::mutex textsAtEndMutex;
std::function<std::optional<std::string>()>& warningAtEnd() {
  static auto& warning = *new std::function<std::optional<std::string>()>;
  return warning;
}
std::function<std::string()>& droppedAtEnd() {
  static auto& dropped = *new std::function<std::string()>;
  return dropped;
}

template <typename F>
F textAtEnd(F& text) {
  const std::lock_guard lock(textsAtEndMutex);
  return text;
}

// Taken by the first end; every later one waits for it.
std::atomic<bool> endUnderWay{false};

using Clock = std::chrono::steady_clock;

// Takes the end, which from now on ends the process by endLimit at the
// latest, by the signal (0: with the status).  Gives when it was taken.
Clock::time_point takeTheEnd(int signal, int status) {
  if (endUnderWay.exchange(true)) platform::waitForever();
  platform::endWithin(endLimit, signal, status);
  return Clock::now();
}

// What texts gives, worked out on a thread of its own and waited for until
// deadline at most: the state they are read from may be held by a thread
// that waits for a stream nobody reads.  Empty texts where it fails or is
// late.
std::vector<std::string> textsBy(Clock::time_point deadline, std::function<std::vector<std::string>()> texts) {
  try {
    auto said = std::make_shared<std::promise<std::vector<std::string>>>();
    auto coming = said->get_future();
    std::thread([said, texts = std::move(texts)] {
      try {
        said->set_value(texts());
      } catch (...) {
        said->set_value({});
      }
    }).detach();
    if (coming.wait_until(deadline) == std::future_status::ready) return coming.get();
  } catch (...) {
  }
  return {};
}

// The end once taken: its lines, then end() while no message is being
// written (or once a line under way has had its time); neither waits long.
[[noreturn]] void endQuietly(Clock::time_point taken, const std::vector<base::logging::LastLine>& lines,
                             const std::function<void()>& end) {
  base::logging::lastLinesThen(lines, taken + linesLimit, end);
  platform::endProcess(1);  // not reached: end ends the process
}

base::logging::LastLine lineOfTheEnd(base::Priority priority, std::string message) {
  return {"gzell", priority, std::move(message)};
}

// The text of what an end drops, after its line's own words ("" when it
// drops nothing).
std::string withDropped(const std::string& text) { return text.empty() ? "" : ": " + text; }

// The lines of a signal's end and of a library's exit: their own (head, what
// the end drops after a colon, "."), then the WARNING of setWarningAtEnd's
// function when it gives one.
std::vector<base::logging::LastLine> linesSayingWhatIsCut(Clock::time_point taken, base::Priority priority,
                                                          const std::string& head) {
  const auto warning = textAtEnd(warningAtEnd());
  const auto dropped = textAtEnd(droppedAtEnd());
  const auto texts = textsBy(taken + textsLimit, [warning, dropped]() -> std::vector<std::string> {
    const std::optional<std::string> cut = warning ? warning() : std::nullopt;
    return {dropped ? dropped() : "", cut.value_or("")};
  });
  std::vector<base::logging::LastLine> lines = {
      lineOfTheEnd(priority, head + withDropped(texts.empty() ? "" : texts[0]) + ".")};
  if (texts.size() == 2 && !texts[1].empty()) lines.push_back(lineOfTheEnd(base::Priority::WARNING, texts[1]));
  return lines;
}

void onTerminationSignal(int signal) {
  const auto taken = takeTheEnd(signal, 0);
  endQuietly(taken,
             linesSayingWhatIsCut(taken, base::Priority::WARNING,
                                  "The installer was stopped by " + platform::signalName(signal) + "; it ends"),
             [signal] { platform::endBySignal(signal); });
}

[[noreturn]] void endForTheDisplay(const std::string& what) {
  // Taken before the line is written: an end already under way says its own.
  const auto taken = takeTheEnd(0, 1);
  const auto undone = undoneAtEnd();
  const auto texts = textsBy(taken + textsLimit, [undone]() -> std::vector<std::string> {
    return {undone ? undone() : ""};
  });
  const std::string left = texts.empty() ? "" : texts[0];
  endQuietly(taken, {lineOfTheEnd(base::Priority::ERROR, what + "; the installer ends" + withDropped(left) + ".")},
             [] { platform::endProcess(1); });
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
  const auto taken = takeTheEnd(0, status);
  endQuietly(taken, {}, [status] { platform::endProcess(status); });
}

void endForAnExit(int status) {
  const auto taken = takeTheEnd(0, status);
  endQuietly(taken,
             linesSayingWhatIsCut(taken, base::Priority::ERROR,
                                  "A library called exit(" + std::to_string(status) +
                                      "); the installer ends with that status"),
             [status] { platform::endProcess(status); });
}

void endProgramOnEveryExit() {
  platform::onProcessExit(&onExit);
  // OpenSSL would register its clean-up as an exit handler at its first use,
  // after this one, so that it ran first and freed what the threads' TLS
  // connections use: it is told not to.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

void endProgramOnTerminationSignals() { platform::onTerminationSignal(&onTerminationSignal); }

void setWarningAtEnd(std::function<std::optional<std::string>()> warning) {
  const std::lock_guard lock(textsAtEndMutex);
  warningAtEnd() = std::move(warning);
}

void setDroppedAtEnd(std::function<std::string()> dropped) {
  const std::lock_guard lock(textsAtEndMutex);
  droppedAtEnd() = std::move(dropped);
}

void endProgramOnDisplayFailure() {
  XSetIOErrorHandler(&onDisplayLost);
  XSetErrorHandler(&onXError);
}

void setUndoneAtDisplayEnd(std::function<std::string()> undone) { undoneAtEnd() = std::move(undone); }

}  // namespace gzell
