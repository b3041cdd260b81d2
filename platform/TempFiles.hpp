#pragma once
// Files of the self-update in the system's temporary folder: the folder
// itself, files created exclusively under a free numbered name and written
// through the descriptor that created them, and starting a downloaded
// program from the descriptor its check read.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The whole content of a regular file opened without following a link,
// with the descriptor kept open for startProgram.
class CheckedFile {
 public:
  // Throws base::IOError.
  explicit CheckedFile(const std::filesystem::path& path);
  ~CheckedFile();
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  const std::string& content() const { return content_; }
  // Starts the very file whose content was read, with no arguments (its
  // path as argument 0), this process's folder, environment and standard
  // streams; does not wait.  Throws base::IOError when it cannot be started.
  void startProgram() const;

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::string content_;
};

// The process id (the first number of a numbered temporary name).
unsigned long processId();

}  // namespace platform
