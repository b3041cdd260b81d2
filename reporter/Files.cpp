#include "reporter/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/Folders.hpp"
#include "platform/Random.hpp"
#include "reporter/Text.hpp"

namespace qlp {
namespace {

// Owns one file descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

std::uint64_t getFileSize64(const std::string& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::string, ReadFailure> readRegularFileUpTo(const std::string& path, std::uint64_t maxBytes) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(ReadFailure::Unreadable);
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return std::unexpected(ReadFailure::TooLarge);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadFailure::Unreadable);
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) return std::unexpected(ReadFailure::TooLarge);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::expected<std::string, ReadFailure> readTextFileAnsi(const std::string& path) {
  auto bytes = readRegularFileUpTo(path, maxReportFileSize);
  if (!bytes) return bytes;
  // The line ends are taken out in place: one copy of the file at a time.
  std::string& joined = *bytes;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const char c = joined[i];
    if (c == '\n') continue;
    if (c == '\r' && i + 1 < joined.size() && joined[i + 1] == '\n') continue;
    joined[kept++] = c;
  }
  joined.resize(kept);
  return latin1ToUtf8(joined);
}

std::expected<std::string, ReadFailure> readTextFileAny(const std::string& path, std::uint64_t maxBytes) {
  auto bytes = readRegularFileUpTo(path, maxBytes);
  if (!bytes) return bytes;
  std::string text = decodeTextFile(*bytes);
  bytes->clear();
  bytes->shrink_to_fit();
  return joinLinesCrLf(text);
}

bool saveTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

std::string tempFolder() {
  const auto tmp = platform::environmentVariable("TMPDIR");
  return tmp && !tmp->empty() ? *tmp : "/tmp";
}

std::string makeTempFileName(const std::string& folder) {
  if (folder.empty()) return {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "QLP%X.tmp", static_cast<unsigned>(platform::uniformBelow(0xFFFFFFFFu)));
    const std::string path = (std::filesystem::path(folder) / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

bool copyToNewFile(const std::string& from, const std::string& to, std::uint64_t maxBytes) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return false;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return false;
  std::uint64_t copied = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    copied += n > 0 ? static_cast<std::uint64_t>(n) : 0;
    if (n < 0 || copied > maxBytes || !writeAll(out.fd, buffer, static_cast<std::size_t>(n))) {
      ::unlink(to.c_str());
      return false;
    }
  }
}

std::string withTxtSuffix(const std::string& path) {
  return (path.ends_with(".tmp") ? path.substr(0, path.size() - 4) : path) + ".txt";
}

}  // namespace qlp
