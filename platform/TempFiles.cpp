#include "platform/TempFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Errors.hpp"
#include "platform/Folders.hpp"
#include "platform/Process.hpp"

extern char** environ;

namespace platform {
namespace {

base::IOError ioError(const std::string& what, const std::filesystem::path& path, int error) {
  return base::IOError(what + " " + path.string() + ": " + std::strerror(error));
}

// MFD_EXEC, newer than these headers: a memory file that may be started even
// where the system makes them unstartable by default.
constexpr unsigned memfdExec = 0x0010U;

// Closes a descriptor when it goes out of scope.
struct OwnedDescriptor {
  int fd = -1;
  ~OwnedDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// A new memory file that may be sealed and started, named after path.
int createMemoryFile(const std::filesystem::path& path) {
  const std::string name = path.filename().string().substr(0, 200);
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | memfdExec);
  if (fd >= 0 || errno != EINVAL) return fd;
  return ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);  // a system without MFD_EXEC
}

// Writes all bytes; the error text starts with what (for path).
void writeAll(int fd, std::string_view bytes, const std::string& what, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ioError(what, path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Marks every descriptor from 3 up to be closed on exec, by the list of
// /proc/self/fd: where close_range cannot (a kernel before 5.11, or a
// sandbox that refuses the call).  Runs in a child after fork, so it makes
// system calls only.  False when the list cannot be read.
bool markDescriptorsCloseOnExec() {
  const int list = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list < 0) return false;
  alignas(struct dirent64) char buffer[4096];
  for (;;) {
    const ssize_t n = ::getdents64(list, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(list);
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      int fd = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9' && fd < 1 << 24; ++c) fd = fd * 10 + (*c - '0');
      if (*c == '\0' && c != entry->d_name && fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  ::close(list);
  return true;
}

// The termination signals blocked in the calling thread, for a fork: until
// its child has given them their default action, a signal meant for the
// child would run this process's handler there, which hands it on to the
// thread that ends this process.
struct TerminationSignalsHeld {
  sigset_t before;
  TerminationSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : terminationSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
  }
  ~TerminationSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

  // In the child: each termination signal this process takes gets its
  // default action (one ignored stays so, as a started program inherits
  // it), and none is left blocked at the end of the guard, so that the
  // program started can be ended as any other.  System calls only.
  void toDefaultsInChild() {
    for (const int signal : terminationSignals) {
      struct sigaction now{};
      if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
        struct sigaction byDefault{};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signal, &byDefault, nullptr);
      }
      sigdelset(&before, signal);
    }
  }
};

// What the child of startProgram tells its parent before it ends without
// starting the program: the step that failed and the system's reason.
struct StartFailure {
  enum Step : int { Start, CloseDescriptors } step;
  int error;
};

}  // namespace

std::filesystem::path temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

ExclusiveFile::~ExclusiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

ExclusiveFile ExclusiveFile::createNumbered(const std::filesystem::path& folder, const std::string& stem,
                                            const std::string& extension, unsigned long first, unsigned mode) {
  for (unsigned long n = first;; ++n) {
    const std::filesystem::path path = folder / (stem + std::to_string(n) + extension);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);  // whatever the umask left
      ExclusiveFile file;
      file.fd_ = fd;
      file.path_ = path;
      return file;
    }
    if (errno != EEXIST) throw ioError("cannot create", path, errno);
  }
}

void ExclusiveFile::write(std::string_view bytes) { writeAll(fd_, bytes, "cannot write", path_); }

void ExclusiveFile::close() {
  if (fd_ < 0) return;
  const bool synced = ::fsync(fd_) == 0;
  const int error = errno;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed) throw ioError("cannot write", path_, synced ? errno : error);
}

void ExclusiveFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
}

CheckedFile::CheckedFile(const std::filesystem::path& path, InputFile::Links links) : path_(path) {
  auto file = InputFile::openRegular(path, links);
  struct stat st{};
  // The system says "too many levels of symbolic links" for a link it was
  // told not to follow; the user reads what it is.
  if (!file && file.error() == std::errc::too_many_symbolic_link_levels && links == InputFile::Links::Refuse &&
      ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw base::IOError("cannot open " + path.string() + ": it is a symbolic link, which is not accepted here");
  if (!file) throw base::IOError("cannot open " + path.string() + ": " + file.error().message());
  size_ = file->size();
  fd_ = file->release();
}

CheckedFile::CheckedFile(int fd, std::filesystem::path path, std::uint64_t size)
    : fd_(fd), path_(std::move(path)), size_(size) {}

CheckedFile::CheckedFile(CheckedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

CheckedFile::~CheckedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t CheckedFile::readAt(std::uint64_t offset, char* buffer, std::size_t n) const {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  n = std::min<std::size_t>(n, std::numeric_limits<ssize_t>::max());
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw ioError("cannot read", path_, errno);
  }
}

std::string CheckedFile::readAll(std::uint64_t maxBytes) const {
  auto tooLarge = [&] {
    return base::IOError(path_.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (size_ > maxBytes) throw tooLarge();
  // One byte more than the size, so that the end shows without growing; a
  // file that grew meanwhile is read on, up to one byte past the limit.
  std::string out(static_cast<std::size_t>(size_) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (have > maxBytes) throw tooLarge();
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes + 1, std::uint64_t{have} * 2)));
    }
    const std::size_t got = readAt(have, out.data() + have, out.size() - have);
    if (got == 0) break;
    have += got;
  }
  out.resize(have);
  return out;
}

CheckedFile CheckedFile::sealedCopy(std::uint64_t maxBytes) const {
  auto tooLarge = [&] {
    return base::IOError(path_.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (size_ > maxBytes) throw tooLarge();
  OwnedDescriptor copy{createMemoryFile(path_)};
  if (copy.fd < 0) throw ioError("cannot copy", path_, errno);
  // Read on to the end, so that a file grown since it was opened is still
  // refused past the limit.
  std::vector<char> buffer(std::size_t{1} << 16);
  std::uint64_t have = 0;
  for (std::size_t got; (got = readAt(have, buffer.data(), buffer.size())) > 0;) {
    have += got;
    if (have > maxBytes) throw tooLarge();
    writeAll(copy.fd, std::string_view(buffer.data(), got), "cannot copy", path_);
  }
  if (::fcntl(copy.fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
    throw ioError("cannot seal the copy of", path_, errno);
  // The descriptor kept is read-only: it is the one a script keeps open.
  const std::string self = "/proc/self/fd/" + std::to_string(copy.fd);
  const int readOnly = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (readOnly < 0) throw ioError("cannot open the copy of", path_, errno);
  return CheckedFile(readOnly, path_, have);
}

void CheckedFile::startProgram() const {
  // Everything the child needs is made before the fork: after it, in a
  // program with threads, the child only makes system calls.
  const std::string name = path_.string();
  char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
  char start[2] = {};
  const bool script = readAt(0, start, 2) == 2 && start[0] == '#' && start[1] == '!';
  // A pipe closed by a successful exec tells the parent whether it worked.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw ioError("cannot start", path_, errno);
  pid_t pid = -1;
  {
    TerminationSignalsHeld held;
    pid = ::fork();
    if (pid == 0) held.toDefaultsInChild();
  }
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw ioError("cannot start", path_, error);
  }
  if (pid == 0) {
    ::close(report[0]);
    // The grandchild runs the program, so that nobody has to wait for it.
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      const StartFailure failure{StartFailure::Start, errno};
      (void)!::write(report[1], &failure, sizeof failure);
      ::_exit(127);
    }
    if (grandchild > 0) ::_exit(0);
    // Nothing of this process but the standard streams reaches the program;
    // where that cannot be made sure, it is not started (and the parent
    // hears why close_range failed).
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      const StartFailure failure{StartFailure::CloseDescriptors, errno};
      if (!markDescriptorsCloseOnExec()) {
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
      }
    }
    // The interpreter of a script opens it again as /dev/fd/N: that one
    // descriptor stays open across the exec.
    if (script) ::fcntl(fd_, F_SETFD, 0);
    ::fexecve(fd_, argv, environ);
    const StartFailure failure{StartFailure::Start, errno};
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  ::waitpid(pid, nullptr, 0);
  StartFailure failure{};
  const ssize_t n = ::read(report[0], &failure, sizeof failure);
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof failure)) return;
  if (failure.step == StartFailure::CloseDescriptors)
    throw base::IOError("cannot start " + path_.string() + ": cannot close the descriptors it must not inherit: " +
                        std::strerror(failure.error));
  throw ioError("cannot start", path_, failure.error);
}

}  // namespace platform
