#pragma once
// Files of the self-update in the system's temporary folder: the folder
// itself, files created exclusively under a free numbered name and written
// through the descriptor that created them, and files checked and used
// through one descriptor (a downloaded program is started from the
// descriptor its check read), or through a sealed copy of their bytes in
// memory that nothing can change any more.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Folders.hpp"

namespace platform {

// The system's temporary folder: $TMPDIR when set, else /tmp.
std::filesystem::path temporaryFolder();

// A file opened for writing that this process created (O_EXCL|O_NOFOLLOW):
// written only through its descriptor, closed by the destructor.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ExclusiveFile(ExclusiveFile&& other) noexcept;
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ~ExclusiveFile();

  // In folder, the name stem + number + extension, the number starting at
  // first and going up while the name is taken.  Throws base::IOError when
  // the folder refuses a new file.
  static ExclusiveFile createNumbered(const std::filesystem::path& folder, const std::string& stem,
                                      const std::string& extension, unsigned long first, unsigned mode);

  const std::filesystem::path& path() const { return path_; }
  bool isOpen() const { return fd_ >= 0; }
  // Writes all bytes.  Throws base::IOError.
  void write(std::string_view bytes);
  // Flushes to disk and closes.  Throws base::IOError.
  void close();
  // Closes (when open) and deletes the file; never throws.
  void discard() noexcept;

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// A regular file opened for reading without waiting (InputFile::openRegular:
// anything else is refused at once), and by default without following a
// link: a file the program put in place itself is opened as it left it.
// Its bytes are read through the descriptor, so they are the bytes of the
// file that was opened whatever later happens to its path, and never more of
// them at once than a caller asks for.  The same descriptor starts the file
// as a program.
class CheckedFile {
 public:
  // Throws base::IOError (also for anything but a regular file, and for a
  // symbolic link unless links says to follow it: "it is a symbolic link,
  // which is not accepted here").
  explicit CheckedFile(const std::filesystem::path& path, InputFile::Links links = InputFile::Links::Refuse);
  ~CheckedFile();
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  CheckedFile(CheckedFile&& other) noexcept;
  CheckedFile& operator=(CheckedFile&&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to n bytes at offset, fewer only at the file's end (0 there).
  // Throws base::IOError.
  std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t n) const;
  // All its bytes when there are at most maxBytes of them; otherwise throws
  // base::IOError without reading more than maxBytes + 1.
  std::string readAll(std::uint64_t maxBytes) const;
  // A copy of its bytes in a memory file sealed against writes and resizing,
  // opened read-only: read and started like this file (its path stays the
  // name), but its bytes are the ones copied whatever later happens to the
  // file, and no descriptor of it can change them.  Copied piece by piece;
  // a file of more than maxBytes bytes throws base::IOError with no more
  // than maxBytes of them copied, as does a failed copy.
  CheckedFile sealedCopy(std::uint64_t maxBytes) const;
  // Starts the very file that was opened, with no arguments (its path as
  // argument 0), this process's folder, environment and standard streams;
  // does not wait.  A script ("#!") gets the descriptor left open, so that
  // its interpreter can read it as /dev/fd/N; a compiled program does not.
  // Apart from that descriptor the program gets only the standard streams:
  // every other descriptor of this process is closed at the start, and
  // where they cannot all be closed it is not started.
  // Throws base::IOError when it cannot be started.
  void startProgram() const;

 private:
  CheckedFile(int fd, std::filesystem::path path, std::uint64_t size);

  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

// The process id (the first number of a numbered temporary name).
unsigned long processId();

}  // namespace platform
