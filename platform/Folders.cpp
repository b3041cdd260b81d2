#include "platform/Folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "base/Errors.hpp"
#include "platform/Random.hpp"

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw base::IOError(what + " " + path.string() + ": " + std::strerror(error));
}

std::string hexName(std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : cryptoRandomBytes(n)) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path homeFolder() {
  if (auto home = environmentVariable("HOME"); home && !home->empty()) return *home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0')
    return result->pw_dir;
  throw base::IOError("the user has no home folder");
}

std::filesystem::path userDataFolder(std::string_view name) { return homeFolder() / ("." + std::string(name)); }

std::filesystem::path currentFolder() { return std::filesystem::current_path(); }

void createFolders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  int error = errno;
  if (error == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
    createFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) == 0) return;
    error = errno;
  }
  if (error == EEXIST) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    error = ENOTDIR;
  }
  fail("cannot create the folder", folder, error);
}

std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {  // reading a folder throws from the stream buffer
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::expected<InputFile, std::error_code> InputFile::open(const std::filesystem::path& path) {
  InputFile file;
  file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st{};
  if (file.fd_ < 0 || ::fstat(file.fd_, &st) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  file.regular_ = S_ISREG(st.st_mode);
  file.owner_ = static_cast<std::uint32_t>(st.st_uid);
  file.mode_ = static_cast<unsigned>(st.st_mode & 07777);
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      owner_(other.owner_),
      mode_(other.mode_),
      size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
    owner_ = other.owner_;
    mode_ = other.mode_;
    size_ = other.size_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, InputFile::ReadFailure> InputFile::readAll(std::uint64_t maxBytes) const {
  const ReadFailure tooLarge{true, {}};
  if (size_ > maxBytes) return std::unexpected(tooLarge);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size_));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadFailure{false, std::error_code(errno, std::generic_category())});
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::uint64_t>(n) > maxBytes) return std::unexpected(tooLarge);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::uint32_t processUser() { return static_cast<std::uint32_t>(::geteuid()); }

std::expected<Ownership, std::error_code> ownershipOf(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return Ownership{static_cast<std::uint32_t>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777)};
}

namespace {

// Writes bytes to a new temporary file beside path (with mode), flushed to
// disk, and returns its name.
std::filesystem::path writeTemporary(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  const std::filesystem::path temp = path.string() + ".tmp-" + hexName(6);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) fail("cannot write", temp, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      fail("cannot write", temp, error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    fail("cannot write", temp, error);
  }
  return temp;
}

}  // namespace

void replaceFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  const std::filesystem::path temp = writeTemporary(path, bytes, mode);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    fail("cannot replace", path, error);
  }
}

bool createNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  const std::filesystem::path temp = writeTemporary(path, bytes, mode);
  const int linked = ::link(temp.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  if (error == EEXIST) return false;
  fail("cannot create", path, error);
}

}  // namespace platform
