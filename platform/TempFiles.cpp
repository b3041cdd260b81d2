#include "platform/TempFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstdlib>
#include <cstring>

#include "base/Errors.hpp"

extern char** environ;

namespace platform {
namespace {

base::IOError ioError(const std::string& what, const std::filesystem::path& path, int error) {
  return base::IOError(what + " " + path.string() + ": " + std::strerror(error));
}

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

void ExclusiveFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ioError("cannot write", path_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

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

CheckedFile::CheckedFile(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) throw ioError("cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw base::IOError("not a regular file: " + path.string());
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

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
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw ioError("cannot start", path_, error);
  }
  if (pid == 0) {
    ::close(report[0]);
    // The grandchild runs the program, so that nobody has to wait for it.
    if (::fork() != 0) ::_exit(0);
    // The interpreter of a script opens it again as /dev/fd/N: that one
    // descriptor stays open across the exec.
    if (script) ::fcntl(fd_, F_SETFD, 0);
    ::fexecve(fd_, argv, environ);
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  ::waitpid(pid, nullptr, 0);
  int error = 0;
  const ssize_t n = ::read(report[0], &error, sizeof error);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) throw ioError("cannot start", path_, error);
}

}  // namespace platform
