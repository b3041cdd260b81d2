#include "platform/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/Errors.hpp"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define BAZARO_LEAK_CHECK 1
#endif

extern char** environ;

namespace platform {
namespace {

// The handler of onProcessExit.
void (*exitHandler)(int) = nullptr;

// The handler of onTerminationSignal, and the pipe through which the signal
// handler hands a signal's number to the thread that calls it.
void (*terminationHandler)(int) = nullptr;
int signalPipe[2] = {-1, -1};
// When the first termination signal came, in nanoseconds on the monotonic
// clock (0: none yet), and how long after it another one is let pass.
std::atomic<std::int64_t> firstSignalAt{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "read and written in a signal handler");
constexpr std::int64_t secondSignalGrace = 1'000'000'000;

std::int64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Async-signal-safe.
void setAction(int signal, void (*action)(int)) {
  struct sigaction to{};
  to.sa_handler = action;
  sigemptyset(&to.sa_mask);
  ::sigaction(signal, &to, nullptr);
}

// Async-signal-safe, and never run twice at once on one thread: the
// termination signals are held while it runs.  The first signal goes on,
// as one byte into the pipe (never waits: the write end does not block, and
// a signal that finds the pipe full is one of many), and from then on job
// control stops the process no more: a job stopped by its write to a
// terminal (stty tostop), told to end and continued, would stop again at
// the next write before its end could run.  (The write that the stop cut
// short, made again as the process continues, may still stop it once more
// before this handler has run on another thread; the next continue ends
// it.)  A further signal within secondSignalGrace is let pass, so that the
// first one's end writes its lines (a terminal that closes sends SIGHUP
// twice, a logout SIGTERM and SIGHUP at once); a later one ends the process
// as its default action does, once this handler returns (it is held until
// then).
extern "C" void passSignalOn(int signal) {
  const int saved = errno;
  const std::int64_t now = std::max<std::int64_t>(monotonicNanoseconds(), 1);
  std::int64_t first = 0;
  if (firstSignalAt.compare_exchange_strong(first, now)) {
    setAction(SIGTTOU, SIG_IGN);
    setAction(SIGTTIN, SIG_IGN);
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &number, 1);
  } else if (now - first >= secondSignalGrace) {
    setAction(signal, SIG_DFL);
    ::raise(signal);
  }
  errno = saved;
}

void takeSignals() {
  for (;;) {
    unsigned char number = 0;
    const auto got = ::read(signalPipe[0], &number, 1);
    if (got == 1) terminationHandler(number);
    if (got < 0 && errno != EINTR) return;
  }
}

// argv or envp: pointers into texts, ended by a null pointer.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::optional<std::vector<EnvironmentEntry>>& environment) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto argp = pointersTo(argv);
  std::vector<std::string> envv;
  if (environment)
    for (const auto& [name, value] : *environment) envv.push_back(name + "=" + value);
  auto envp = pointersTo(envv);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, argp.data(), environment ? envp.data() : environ);
  if (rc != 0) throw base::IOError(program.string() + ": cannot start the program: " + std::strerror(rc));
  return pid;
}

// Ends the process as the signal's default action does, at once: nothing
// is flushed.
[[noreturn]] void killedBy(int signal) {
  setAction(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
}

// The standard streams flushed, each unless another thread holds it (one
// that waits for a reader of standard error that never reads).
void flushStandardStreams() {
  for (std::FILE* stream : {stdout, stderr}) {
    if (::ftrylockfile(stream) != 0) continue;
    std::fflush(stream);
    ::funlockfile(stream);
  }
}

// One write of at most a pipe's atomic size, only when the descriptor takes
// bytes now: where it cannot be opened anew without waiting.
std::size_t writeWhenReady(int fd, std::string_view bytes) {
  pollfd ready{fd, POLLOUT, 0};
  if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return 0;
  const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t writeWithoutWaiting(int fd, std::string_view bytes) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return 0;
  std::size_t written = 0;
  const auto writeOn = [&](int to) {
    while (written < bytes.size()) {
      const ssize_t n = ::write(to, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      written += static_cast<std::size_t>(n);
    }
  };
  // A file keeps no writer waiting.
  if (S_ISREG(st.st_mode)) {
    writeOn(fd);
    return written;
  }
  if (S_ISSOCK(st.st_mode)) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // A pipe or a terminal opened anew, not waiting: the descriptor's own
  // open file, which other processes share, keeps its flags.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return errno == ENXIO ? 0 : writeWhenReady(fd, bytes);  // ENXIO: a pipe nobody reads
  writeOn(own);
  ::close(own);
  return written;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

void openStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: fd itself, since those below it are open.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::vector<EnvironmentEntry> currentEnvironment() {
  std::vector<EnvironmentEntry> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos)
      out.emplace_back(entry, "");
    else
      out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

void unsetEnvironmentVariable(const std::string& name) { ::unsetenv(name.c_str()); }

std::optional<std::string> takeEnvironmentVariable(const std::string& name) {
  std::optional<std::string> value;
  const std::string prefix = name + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) continue;
    char* bytes = *e + prefix.size();
    const std::size_t length = std::strlen(bytes);
    if (!value) value.emplace(bytes, length);
    // explicit_bzero is never dropped as a dead store.
    ::explicit_bzero(bytes, length);
  }
  ::unsetenv(name.c_str());
  return value;
}

std::filesystem::path ownProgramPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw base::IOError("cannot find the program's own file: " + ec.message());
  return path;
}

void startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::optional<std::vector<EnvironmentEntry>>& environment) {
  const pid_t pid = spawn(program, arguments, environment);
  std::thread([pid] { waitFor(pid); }).detach();
}

int runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  return waitFor(spawn(program, arguments, std::nullopt));
}

void endProcess(int status) {
  flushStandardStreams();
#ifdef BAZARO_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

void endBySignal(int signal) {
  flushStandardStreams();
  killedBy(signal);
}

void endWithin(std::chrono::milliseconds bound, int signal, int status) {
  try {
    std::thread([bound, signal, status] {
      std::this_thread::sleep_for(bound);
      if (signal != 0) killedBy(signal);
      ::_exit(status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the end goes on unguarded.
  }
}

std::size_t writeAtOnce(int fd, std::string_view bytes) {
  // A reader that is gone raises SIGPIPE in the writing thread: held while
  // it writes, and taken back if it came.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  const bool held = ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before) == 0;
  sigset_t pending;
  const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  const int saved = errno;
  const std::size_t written = writeWithoutWaiting(fd, bytes);
  if (held) {
    const timespec now{0, 0};
    if (!wasPending) ::sigtimedwait(&pipeSignal, nullptr, &now);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  errno = saved;
  return written;
}

void waitForever() {
  for (;;) ::pause();
}

std::string signalName(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

void onTerminationSignal(void (*handler)(int signal)) {
  terminationHandler = handler;
  if (::pipe2(signalPipe, O_CLOEXEC) != 0 || ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK) != 0)
    throw base::IOError(std::string("cannot take the termination signals: ") + std::strerror(errno));
  std::thread(&takeSignals).detach();
  for (const int signal : terminationSignals) {
    struct sigaction before{};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction taken{};
    taken.sa_handler = &passSignalOn;
    sigemptyset(&taken.sa_mask);
    for (const int held : terminationSignals) sigaddset(&taken.sa_mask, held);
    taken.sa_flags = SA_RESTART;
    if (::sigaction(signal, &taken, nullptr) != 0)
      throw base::IOError("cannot take " + signalName(signal) + ": " + std::strerror(errno));
  }
}

void onProcessExit(void (*handler)(int status)) {
  exitHandler = handler;
  if (::on_exit([](int status, void*) { exitHandler(status); }, nullptr) != 0)
    throw base::IOError("cannot register the exit handler");
}

}  // namespace platform
