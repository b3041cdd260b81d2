/*
 * Reads, saves and copies files for the reporter and makes temporary names. Both text readers go
 * through readRegularFileUpTo, which reduces a failed read to too large or unreadable, and then
 * differ in decoding and line ends. makeTempFileName and copyToNewFile create their files
 * exclusively, so neither writes into a file that is already there.
 */
#include "reporter/Files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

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
    // A write may take only part of the bytes, so the loop goes on from where it stopped; 0 counts
    // as failure because it makes no progress.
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
  const auto file = platform::InputFile::openRegular(path);
  return file ? file->size() : 0;
}

std::expected<std::string, ReadFailure> readRegularFileUpTo(const std::string& path, std::uint64_t maxBytes) {
  auto bytes = platform::readRegularFile(path, maxBytes);
  if (!bytes) return std::unexpected(bytes.error().tooLarge ? ReadFailure::TooLarge : ReadFailure::Unreadable);
  return std::move(*bytes);
}

std::expected<std::string, ReadFailure> readTextFileAnsi(const std::string& path) {
  auto bytes = readRegularFileUpTo(path, maxReportFileSize);
  if (!bytes) return bytes;
  // The line ends are taken out in place: one copy of the file at a time.
  std::string& joined = *bytes;
  std::size_t kept = 0;
  // kept never passes i, so no unread byte is overwritten. A CR is dropped only with the LF after
  // it: a, CR, LF, b, CR, c becomes a, b, CR, c.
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
  // The raw bytes are freed before joinLinesCrLf builds another string, which lowers the memory
  // peak for a large file.
  bytes->clear();
  bytes->shrink_to_fit();
  return joinLinesCrLf(text);
}

bool saveTextFile(const std::string& path, const std::string& text) {
  std::FILE* out = nullptr;
  try {
    out = platform::openOutputFile(path, platform::WriteMode::Replace);
  } catch (const std::exception&) {
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose stands first so that the file is closed even after a short write; it also flushes, so a
  // full disk may show only here.
  return std::fclose(out) == 0 && written;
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
    // O_EXCL tests and takes the name in one step; the empty file stays on disk and holds the name
    // for the caller.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another try; an error such as a missing folder would come back
    // each time.
    if (errno != EEXIST) return {};
  }
  return {};
}

// The target must not exist yet, so a name that makeTempFileName has just created is refused.
bool copyToNewFile(const std::string& from, const std::string& to, std::uint64_t maxBytes) {
  const auto in = platform::InputFile::openRegular(from);
  if (!in || in->size() > maxBytes) return false;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return false;
  std::uint64_t copied = 0;
  char buffer[65536];
  for (;;) {
    const auto n = in->readAt(copied, buffer, sizeof buffer);
    if (n && *n == 0) return true;
    if (n) copied += *n;
    // The file may have grown since it was opened, so the total is checked again before each piece
    // is written. Testing n first keeps a failed read from being used as a length. On failure the
    // partial copy is removed, which is this call's own file.
    if (!n || copied > maxBytes || !writeAll(out.fd, buffer, *n)) {
      ::unlink(to.c_str());
      return false;
    }
  }
}

// "/tmp/QLP1A.tmp" becomes "/tmp/QLP1A.txt", while "notes" becomes "notes.txt".
std::string withTxtSuffix(const std::string& path) {
  return (path.ends_with(".tmp") ? path.substr(0, path.size() - 4) : path) + ".txt";
}

}  // namespace qlp
