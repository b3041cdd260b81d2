/*
 * Wraps POSIX calls to find the user's folders, read and write whole files and work out what a
 * path really names. Reads go through InputFile: openWith records what fstat says of the open
 * descriptor, openRegular refuses what is no regular file, and readAll and readTail loop over
 * readAt. Writes that must not be seen half done start in writeTemporary; replaceFile then renames
 * the result into place, while createNewFile links it. Functions returning std::expected hand back
 * a std::error_code, and most throwing ones raise base::IOError. errno carries the reason between
 * steps, so it is saved before cleanup calls can change it.
 */
#include "platform/Folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "base/Errors.hpp"
#include "platform/Random.hpp"

namespace platform {
namespace {

// Takes the error number as an argument instead of reading errno, so that callers can save it
// first, clean up and then report the original reason. It never returns, which lets callers end on
// it without a return value.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw base::IOError(what + " " + path.string() + ": " + std::strerror(error));
}

// Gives two digits for each random byte, high half first: the byte 0xa7 becomes "a7", and n = 6
// makes a name of 12 digits.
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
  // A variable set to an empty value still yields a string, so only an unset one gives nothing;
  // homeFolder tests for the empty case itself.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path homeFolder() {
  if (auto home = environmentVariable("HOME"); home && !home->empty()) return *home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r can return 0 and still leave result null when the user has no entry, hence both
  // tests. pw_dir points into buf, so the returned path must copy it before buf goes away.
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0')
    return result->pw_dir;
  throw base::IOError("the user has no home folder");
}

std::filesystem::path userDataFolder(std::string_view name) { return homeFolder() / ("." + std::string(name)); }

// Failure surfaces here as std::filesystem::filesystem_error, not as base::IOError.
std::filesystem::path currentFolder() { return std::filesystem::current_path(); }

void createFolders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  int error = errno;
  // Recurses only when a parent is missing. The comparison with parent_path ends the recursion at
  // the root, which is its own parent.
  if (error == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
    createFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) == 0) return;
    error = errno;
  }
  // Reached for a folder that was there before or that someone else made meanwhile, and for a path
  // such as "a/b/", whose parent_path "a/b" the recursion has just created. A name held by
  // something other than a folder is reported as ENOTDIR.
  if (error == EEXIST) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    error = ENOTDIR;
  }
  fail("cannot create the folder", folder, error);
}

namespace {

class FileErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int) const override { return "not a regular file"; }
};

// Must be called straight after the failing call, before anything else can overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

std::string readFailureText(const InputFile::ReadFailure& failure, std::uint64_t maxBytes) {
  return failure.tooLarge ? "larger than " + std::to_string(maxBytes) + " bytes" : failure.error.message();
}

// Clears O_NONBLOCK, which a regular file does not heed anyway, so that
// whatever is handed the descriptor sees a plain one.
void clearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::error_code notRegularFileError() {
  // Error codes compare equal only when they share the same category object, so there is a single
  // one, and it is never destroyed. The value 1 matters too: an error_code of value 0 would test
  // as no error.
  static const FileErrorCategory& category = *new FileErrorCategory;
  return {1, category};
}

std::expected<InputFile, std::error_code> InputFile::openWith(const std::filesystem::path& path, int flags) {
  InputFile file;
  // O_NONBLOCK: opening a named pipe with no writer (or a device) waits;
  // with it the open returns, and the descriptor tells what the file is.
  file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
  struct stat st{};
  // The descriptor already belongs to file, so its destructor closes it if fstat fails. The error
  // is taken from errno before that destructor runs.
  if (file.fd_ < 0 || ::fstat(file.fd_, &st) != 0) return std::unexpected(lastError());
  file.regular_ = S_ISREG(st.st_mode);
  file.owner_ = static_cast<std::uint32_t>(st.st_uid);
  // The mask drops the file type bits: a st_mode of 0100644 is kept as 0644.
  file.mode_ = static_cast<unsigned>(st.st_mode & 07777);
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  file.device_ = static_cast<std::uint64_t>(st.st_dev);
  file.inode_ = static_cast<std::uint64_t>(st.st_ino);
  return file;
}

std::expected<InputFile, std::error_code> InputFile::open(const std::filesystem::path& path, Links links) {
  return openWith(path, links == Links::Refuse ? O_NOFOLLOW : 0);
}

std::expected<InputFile, std::error_code> InputFile::openRegular(const std::filesystem::path& path, Links links) {
  auto file = open(path, links);
  if (!file) return file;
  if (!file->regular_) return std::unexpected(notRegularFileError());
  // Done only once the file is known to be regular; on a pipe or a device, clearing the flag would
  // let later reads wait.
  clearNonBlocking(file->fd_);
  return file;
}

// Leaves -1 in other, so that the descriptor has one owner and is closed once. The recorded facts
// stay in other as plain copies.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      owner_(other.owner_),
      mode_(other.mode_),
      size_(other.size_),
      device_(other.device_),
      inode_(other.inode_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Without this test, assigning an object to itself would close the descriptor it is about to
  // keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
    owner_ = other.owner_;
    mode_ = other.mode_;
    size_ = other.size_;
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

int InputFile::release() { return std::exchange(fd_, -1); }

std::expected<std::size_t, std::error_code> InputFile::readAt(std::uint64_t offset, char* into, std::size_t n) const {
  // An offset that off_t cannot hold counts as past the end, giving 0 bytes instead of a negative
  // offset after the cast.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  n = std::min<std::size_t>(n, std::numeric_limits<ssize_t>::max());
  for (;;) {
    // pread leaves the file position alone, so reads at different offsets do not disturb each
    // other. A call interrupted by a signal is repeated.
    const ssize_t got = ::pread(fd_, into, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(lastError());
  }
}

std::expected<std::string, InputFile::ReadFailure> InputFile::readAll(std::uint64_t maxBytes) const {
  const ReadFailure tooLarge{true, {}};
  // Turns away a file already too large before reading it, and keeps the reserve below within
  // maxBytes.
  if (size_ > maxBytes) return std::unexpected(tooLarge);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size_));
  char buffer[1 << 16];
  for (;;) {
    const auto n = readAt(bytes.size(), buffer, sizeof buffer);
    if (!n) return std::unexpected(ReadFailure{false, n.error()});
    // The end is found by an empty read and not by size_, so a file that has grown or shrunk since
    // opening is read to its present end.
    if (*n == 0) return bytes;
    // With maxBytes 100, a file of 60 bytes at opening that has since grown to 120 passes the
    // first check and fails here.
    if (bytes.size() + *n > maxBytes) return std::unexpected(tooLarge);
    bytes.append(buffer, *n);
  }
}

std::expected<std::string, std::error_code> InputFile::readTail(std::uint64_t maxBytes) const {
  // With size_ 10 and maxBytes 4, start is 6 and the bytes at offsets 6 to 9 are read.
  const std::uint64_t start = size_ > maxBytes ? size_ - maxBytes : 0;
  std::string bytes(static_cast<std::size_t>(size_ - start), '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const auto got = readAt(start + have, bytes.data() + have, bytes.size() - have);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;  // cut short meanwhile
    have += *got;
  }
  bytes.resize(have);
  return bytes;
}

std::expected<std::string, InputFile::ReadFailure> readRegularFile(const std::filesystem::path& path,
                                                                   std::uint64_t maxBytes) {
  const auto file = InputFile::openRegular(path);
  if (!file) return std::unexpected(InputFile::ReadFailure{false, file.error()});
  return file->readAll(maxBytes);
}

std::string readRegularFileOrThrow(const std::filesystem::path& path, std::uint64_t maxBytes) {
  auto bytes = readRegularFile(path, maxBytes);
  if (!bytes) throw base::IOError("cannot read " + path.string() + ": " + readFailureText(bytes.error(), maxBytes));
  return std::move(*bytes);
}

std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
  auto bytes = readRegularFile(path, std::uint64_t{1} << 30);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::FILE* openOutputFile(const std::filesystem::path& path, WriteMode mode) {
  const bool append = mode == WriteMode::Append;
  // O_NONBLOCK: opening a named pipe that nobody reads for writing fails at
  // once (ENXIO, as for a device that is not there) instead of waiting.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (append ? O_APPEND : 0), 0666);
  if (fd < 0 && errno == ENXIO)
    throw base::IOError("cannot open " + path.string() + ": " + notRegularFileError().message());
  if (fd < 0) fail("cannot open", path, errno);
  // Closes the descriptor before throwing, since no stream owns it yet. The reason arrives as
  // finished text, so close cannot alter it.
  const auto refuse = [&](const std::string& why) {
    ::close(fd);
    throw base::IOError("cannot open " + path.string() + ": " + why);
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) refuse(notRegularFileError().message());
  // The cut waits for the regular-file check, which is why open is not given O_TRUNC. fdopen with
  // "w" does not truncate, so this call alone empties the file.
  if (!append && ::ftruncate(fd, 0) != 0) refuse(std::strerror(errno));
  clearNonBlocking(fd);
  std::FILE* stream = ::fdopen(fd, append ? "a" : "w");
  if (stream == nullptr) refuse(std::strerror(errno));
  return stream;
}

std::uint32_t processUser() { return static_cast<std::uint32_t>(::geteuid()); }

namespace {

// Names still to resolve, the next one last.
void pushNames(std::vector<std::string>& pending, const std::filesystem::path& path) {
  // Reversed so that pop_back yields names in path order: "/a/b" adds "b", then "a". relative_path
  // leaves out the root.
  std::vector<std::string> names;
  for (const auto& name : path.relative_path()) names.push_back(name.string());
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

}  // namespace

// Walks the names from "/" with lstat, keeping current free of links, and puts a link's target
// back on pending in place of its name. For "/a/l/x" with l pointing to "../b", pending becomes
// "..", "b", "x" in order of use; real is "/b/x", folders are "/", "/a" and "/b", and links holds
// "/a/l".
std::expected<PathResolution, std::error_code> resolvePath(const std::filesystem::path& path) {
  const auto failure = [](std::errc e) { return std::unexpected(std::make_error_code(e)); };
  if (path.empty()) return failure(std::errc::no_such_file_or_directory);
  std::error_code ec;
  const std::filesystem::path whole = path.is_absolute() ? path : std::filesystem::current_path(ec) / path;
  if (ec) return std::unexpected(ec);
  // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
  if (whole.native().size() >= PATH_MAX) return failure(std::errc::filename_too_long);
  PathResolution out;
  std::set<std::filesystem::path> seen;  // out.folders
  std::vector<std::string> pending;
  pushNames(pending, whole);
  std::filesystem::path current = "/";
  struct stat st{};
  if (::lstat(current.c_str(), &st) != 0) return std::unexpected(lastError());
  bool statOfCurrent = true;  // st is that of current
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      current = current.parent_path();  // real: no link on its way
      // st still describes an earlier entry after a step up, so it is read again at the end if no
      // further name replaces it.
      statOfCurrent = false;
      continue;
    }
    const std::filesystem::path entry = current / name;
    if (entry.native().size() >= PATH_MAX) return failure(std::errc::filename_too_long);
    if (seen.insert(current).second) out.folders.push_back(current);
    if (::lstat(entry.c_str(), &st) != 0) return std::unexpected(lastError());
    if (S_ISLNK(st.st_mode)) {
      // The fortieth link is still followed and the next one fails, which also ends a loop of
      // links pointing at each other.
      if (++links > maxSymbolicLinks) return failure(std::errc::too_many_symbolic_link_levels);
      char target[PATH_MAX];
      const ssize_t n = ::readlink(entry.c_str(), target, sizeof target);
      if (n < 0) return std::unexpected(lastError());
      // readlink cuts a long target without an error, so a full buffer may hold only part of it.
      if (static_cast<std::size_t>(n) == sizeof target) return failure(std::errc::filename_too_long);
      const std::filesystem::path to(std::string(target, static_cast<std::size_t>(n)));
      out.links.push_back(entry);
      out.linkOwners.push_back(static_cast<std::uint32_t>(st.st_uid));
      // A relative target continues from the folder holding the link, which current still names.
      if (to.is_absolute()) current = "/";
      pushNames(pending, to);
      continue;
    }
    // A trailing slash leaves an empty name in pending, so "file/" fails here just as "file/x"
    // does.
    if (!S_ISDIR(st.st_mode) && !pending.empty()) return failure(std::errc::not_a_directory);
    current = entry;
    statOfCurrent = true;
  }
  if (!statOfCurrent && ::lstat(current.c_str(), &st) != 0) return std::unexpected(lastError());
  out.real = current;
  out.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return out;
}

std::expected<Ownership, std::error_code> ownershipOf(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return Ownership{static_cast<std::uint32_t>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777)};
}

namespace {

// Writes bytes to a new temporary file beside path (with mode), flushed to
// disk, and returns its name.
std::filesystem::path writeTemporary(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  // The temporary file sits in the target's folder because rename and link work only within one
  // file system.
  const std::filesystem::path temp = path.string() + ".tmp-" + hexName(6);
  // O_EXCL makes the open fail if the name is taken, even by a symbolic link, so an existing file
  // is never written to.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) fail("cannot write", temp, errno);
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from done until the rest is
  // written.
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
  // link fails with EEXIST when path is taken, where rename would replace the file. That lets
  // exactly one of several simultaneous creators succeed.
  const int linked = ::link(temp.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  if (error == EEXIST) return false;
  fail("cannot create", path, error);
}

}  // namespace platform
