/*
 * Runs a function in a forked child and turns the way it ended into a ChildOutcome. The child
 * limits its own address space if asked, runs the body, writes the returned text or the
 * exception's text into a pipe and exits with 0 or 1. The parent drains the pipe until end of file
 * or the deadline, then reaps the child and judges it by its status. Both public runners go
 * through runForked and differ in timeout, limit and text.
 */
#include "support/MemoryLimit.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

namespace testsupport {

bool memoryLimitsApply() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

namespace {

// The address space in use now, in bytes (/proc/self/statm counts pages).
std::size_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The child's side: the limit, the body, its text into the pipe.
[[noreturn]] void runChild(int out, bool limit, std::size_t extraBytes, const std::function<std::string()>& body) {
  if (limit) {
    // Measured after the fork, so the allowance counts from what the child has already inherited.
    const rlim_t bytes = addressSpaceInUse() + extraBytes;
    const rlimit rl{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &rl);
  }
  std::string what;
  int code = 0;
  try {
    what = body();
  } catch (const std::exception& e) {
    what = e.what();
    code = 1;
  } catch (...) {
    what = "an unknown exception";
    code = 1;
  }
  // The text goes out first, as _exit ends the child at once, without the exit handlers and static
  // destructors inherited from the test program.
  writeAll(out, what);
  ::_exit(code);
}

// Forks and runs body in the child; waits for it at most timeout.
ChildOutcome runForked(std::chrono::seconds timeout, bool limit, std::size_t extraBytes,
                       const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, "pipe failed"};
  // Empties the stdio buffers, or the child would inherit a copy of pending output and could print
  // it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    runChild(fds[1], limit, extraBytes, body);
  }
  ::close(fds[1]);
  // The pipe ends when the child does: read it until then or the deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string what;
  bool ended = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    // One poll lasts at most 60 s; a longer timeout, such as 24 hours, is met by looping with the
    // time left.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    what.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Killed first, because the waitpid below has no deadline and would block on a child still
  // running.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!ended) return {false, "did not end within " + std::to_string(timeout.count()) + " s"};
  if (WIFSIGNALED(status)) return {false, std::string("killed by signal ") + ::strsignal(WTERMSIG(status))};
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, what};
}

}  // namespace

ChildOutcome runWithMemoryLimit(std::size_t extraBytes, const std::function<void()>& body) {
  return runForked(std::chrono::hours(24), true, extraBytes, [&] {
    body();
    return std::string();
  });
}

ChildOutcome runInChild(std::chrono::seconds timeout, std::size_t extraBytes,
                        const std::function<std::string()>& body) {
  return runForked(timeout, memoryLimitsApply(), extraBytes, body);
}

}  // namespace testsupport
