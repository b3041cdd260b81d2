#include "support/MemoryLimit.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace

ChildOutcome runWithMemoryLimit(std::size_t extraBytes, const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, "pipe failed"};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    const rlim_t limit = addressSpaceInUse() + extraBytes;
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_AS, &rl);
    std::string what;
    int code = 0;
    try {
      body();
    } catch (const std::exception& e) {
      what = e.what();
      code = 1;
    } catch (...) {
      what = "an unknown exception";
      code = 1;
    }
    writeAll(fds[1], what);
    ::_exit(code);
  }
  ::close(fds[1]);
  std::string what;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) what.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return {false, std::string("killed by signal ") + ::strsignal(WTERMSIG(status))};
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, what};
}

}  // namespace testsupport
