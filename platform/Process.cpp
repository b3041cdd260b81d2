#include "platform/Process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Async-signal-safe: one byte into the pipe (never waits: the write end does
// not block, and a signal that finds the pipe full is one of many).
extern "C" void passSignalOn(int signal) {
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &number, 1);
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

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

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
  std::fflush(nullptr);
#ifdef BAZARO_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

void endBySignal(int signal) {
  std::fflush(nullptr);
  struct sigaction byDefault{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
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
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before{};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction taken{};
    taken.sa_handler = &passSignalOn;
    sigemptyset(&taken.sa_mask);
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
