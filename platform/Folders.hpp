#pragma once
// Folders and files of the system: the user's home and data folders, the
// environment, folder creation, whole-file reads and replacing writes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);

// The user's home folder: $HOME, else the password database's entry.
// Throws base::IOError when neither gives one.
std::filesystem::path homeFolder();

// The per-user application-data folder for name: the home folder, then "/",
// a dot and the name ("~/.cache" for "cache").
std::filesystem::path userDataFolder(std::string_view name);

// The current working folder.
std::filesystem::path currentFolder();

// Creates the folder and every missing parent (mode 0700 for the ones it
// creates); an existing folder is accepted.  Throws base::IOError naming the
// path, with the system's reason, on any other failure.
void createFolders(const std::filesystem::path& folder);

// The error of a file that is there but is no regular file (a folder, a
// named pipe, a device); its message is "not a regular file".
std::error_code notRegularFileError();

class CheckedFile;

// A file opened for reading, without waiting (a named pipe with no writer, a
// device) and closed on exec.  What it is, who owns it and its size are
// taken from the open descriptor, so they are the facts of the very file
// whose bytes are read, whatever later happens to its path.
//
// openRegular is how the programs open every file they are given by a path:
// anything but a regular file meets an error there, at once, and every read
// is bounded by the caller.
class InputFile {
 public:
  // With Links::Refuse a symbolic link at path is not followed (ELOOP).
  enum class Links { Follow, Refuse };
  // The file at path, whatever it is (a folder too, for its owner and mode),
  // or the system's reason why it cannot be opened.
  static std::expected<InputFile, std::error_code> open(const std::filesystem::path& path,
                                                        Links links = Links::Follow);
  // A regular file only: anything else is notRegularFileError().
  static std::expected<InputFile, std::error_code> openRegular(const std::filesystem::path& path,
                                                               Links links = Links::Follow);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  bool isRegular() const { return regular_; }
  std::uint32_t owner() const { return owner_; }
  // The permission bits (07777).
  unsigned mode() const { return mode_; }
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Which file it is: its device and inode numbers.
  std::pair<std::uint64_t, std::uint64_t> identity() const { return {device_, inode_}; }

  // Why readAll gave no bytes: more than it may read, or the system's reason.
  struct ReadFailure {
    bool tooLarge = false;
    std::error_code error;
  };
  // Its bytes when there are at most maxBytes of them, never reading more
  // than maxBytes + 1 (a file that grows while it is read is caught too).
  std::expected<std::string, ReadFailure> readAll(std::uint64_t maxBytes) const;
  // Its last maxBytes bytes (all of them when it holds fewer), as far as it
  // reached when opened: a file that grows meanwhile is not read further.
  std::expected<std::string, std::error_code> readTail(std::uint64_t maxBytes) const;
  // Up to n bytes at offset; fewer only at the file's end (0 there).
  std::expected<std::size_t, std::error_code> readAt(std::uint64_t offset, char* into, std::size_t n) const;

 private:
  friend class CheckedFile;
  InputFile() = default;
  static std::expected<InputFile, std::error_code> openWith(const std::filesystem::path& path, int flags);
  // Hands the descriptor over; the object is then closed.
  int release();

  int fd_ = -1;
  bool regular_ = false;
  std::uint32_t owner_ = 0;
  unsigned mode_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// The bytes of the regular file at path (InputFile::openRegular) when there
// are at most maxBytes of them.
std::expected<std::string, InputFile::ReadFailure> readRegularFile(const std::filesystem::path& path,
                                                                   std::uint64_t maxBytes);
// The same, or base::IOError naming the path and why ("not a regular
// file", "larger than N bytes", the system's reason).
std::string readRegularFileOrThrow(const std::filesystem::path& path, std::uint64_t maxBytes);

// The whole content of a regular file of at most 1 GiB, read as
// readRegularFile reads; nothing when it cannot be opened or read.  For the
// program's own small files and the tests'; a file of outside input is read
// with the cap of its kind (readRegularFile).
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// A regular file opened for writing through a stream, created (mode 0666
// less the umask) when missing: appending, or cut to length 0 once it is
// known to be a regular file.  Opened without waiting and closed on exec; a
// named pipe, a device or a folder at path is refused.  The stream is the
// caller's to close.  Throws base::IOError naming the path and why.
enum class WriteMode { Append, Replace };
std::FILE* openOutputFile(const std::filesystem::path& path, WriteMode mode);

// The user the process acts as (its effective user id).
std::uint32_t processUser();

// Who owns a file or folder and its permission bits (07777), as they are
// now (a link is followed).
struct Ownership {
  std::uint32_t owner = 0;
  unsigned mode = 0;
};
// The ownership at path, or the system's reason why it cannot be had.
std::expected<Ownership, std::error_code> ownershipOf(const std::filesystem::path& path);

// How the system resolves a path, name by name: the real path (every
// symbolic link followed, the name of each folder and the last name alike),
// every folder in which a name was looked up on the way (each once, in the
// order first met: whoever may write one of them can change what the path
// names) and every link followed, by its own path, with its owner as the
// resolution found it.  A relative path is taken from the current folder.
// identity is that of the file the real path named then (InputFile::identity):
// a file opened later by the real path is the one resolved only when the two
// agree.
struct PathResolution {
  std::filesystem::path real;
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> links;
  std::vector<std::uint32_t> linkOwners;  // linkOwners[i] owns links[i]
  std::pair<std::uint64_t, std::uint64_t> identity;
};
// The system's own bound on the links one resolution follows.
inline constexpr int maxSymbolicLinks = 40;
// The resolution, or the system's reason why path names nothing: a missing
// name, a name below one that is no folder, more than maxSymbolicLinks links
// (too many levels of symbolic links), or a path longer than the system
// takes (file name too long).
std::expected<PathResolution, std::error_code> resolvePath(const std::filesystem::path& path);

// Replaces the file's whole content: writes a temporary file beside it with
// the given mode, flushes it to disk and renames it over the file, so that a
// reader sees the old or the new content, never a part.  Throws base::IOError.
void replaceFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

// Creates the file with the given content and mode only when there is none
// at path: the content is written to a temporary file and linked into place,
// so that a reader never sees the file part-written.  False, with nothing
// changed, when a file is already there.  Throws base::IOError.
bool createNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

}  // namespace platform
