#pragma once
// Folders and files of the system: the user's home and data folders, the
// environment, folder creation, whole-file reads and replacing writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// The whole content of a file; nothing when it cannot be opened or read.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// A file opened for reading (a link is followed; a pipe or device is never
// waited on).  What it is, who owns it and its size are taken from the open
// descriptor, so they are the facts of the very file whose bytes are read,
// whatever later happens to its path.
class InputFile {
 public:
  // The file at path, or the system's reason why it cannot be opened.
  static std::expected<InputFile, std::error_code> open(const std::filesystem::path& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  bool isRegular() const { return regular_; }
  std::uint32_t owner() const { return owner_; }
  // The permission bits (07777).
  unsigned mode() const { return mode_; }
  std::uint64_t size() const { return size_; }

  // Why readAll gave no bytes: more than it may read, or the system's reason.
  struct ReadFailure {
    bool tooLarge = false;
    std::error_code error;
  };
  // Its bytes when there are at most maxBytes of them, never reading more
  // than maxBytes + 1 (a file that grows while it is read is caught too).
  std::expected<std::string, ReadFailure> readAll(std::uint64_t maxBytes) const;

 private:
  InputFile() = default;
  int fd_ = -1;
  bool regular_ = false;
  std::uint32_t owner_ = 0;
  unsigned mode_ = 0;
  std::uint64_t size_ = 0;
};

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
