#pragma once
// Tar archives as the installer uses them: a small byte-exact ustar writer for
// the archives it sends to the MFP (built in memory, never written to disk),
// and a reader of archive bytes into their entries (libarchive).
//
// The reader gives each entry's path with its components joined by a
// backslash on every platform ("store\INF\app.info"; a directory keeps a
// trailing backslash), so that the path tests of the bundle readers are the
// same everywhere; code that sends a path to the MFP turns backslashes into
// "/" first.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gzell {

// ---- errors ----------------------------------------------------------------

// A path that a tar archive cannot hold or that the installer refuses to use:
// too long for the ustar name and prefix fields, empty, absolute, or holding a
// ".." segment or one that decodes to a dot segment.  Its only alternative is
// PathException; what() and the text form are "PathException" (the path
// itself is not repeated anywhere).
class TarException : public std::runtime_error {
 public:
  enum class Value { PathException };
  explicit TarException(Value v = Value::PathException) : std::runtime_error("PathException"), value_(v) {}
  Value value() const { return value_; }

 private:
  Value value_;
};
inline constexpr TarException::Value PathException = TarException::Value::PathException;
std::string showsPrec(int prec, const TarException& e);
// The value that raises it: throw pathExceptionError();
inline TarException pathExceptionError() { return TarException(PathException); }

// ---- reading ---------------------------------------------------------------

enum class TarEntryKind { File, Directory, SymbolicLink, HardLink, CharacterDevice, BlockDevice, NamedPipe, Other };

struct TarEntry {
  std::string path;     // components joined with "\"; a directory ends in "\"
  TarEntryKind kind = TarEntryKind::File;
  std::string content;  // the bytes of a regular file; empty for other kinds
  friend bool operator==(const TarEntry&, const TarEntry&) = default;
};

// An archive's entries in archive order, ending normally or with a read error
// in place of the next entry (readError holds the reader's text).
struct TarEntries {
  std::vector<TarEntry> entries;
  std::optional<std::string> readError;
  friend bool operator==(const TarEntries&, const TarEntries&) = default;
};

// The read error of an archive whose members hold more bytes than the whole
// archive (a header that claims more than is there, or sparse holes).
inline const std::string damagedArchiveText = "Damaged archive: its members hold more bytes than the archive";

// Reads archive bytes (plain tar: ustar, GNU and pax forms).  Bytes that are
// not an archive give no entries and a read error (an empty input ends
// normally).  Memory stays within the archive's size: no member's content
// outgrows what the archive holds (damagedArchiveText).  Raises PathException
// for a member path that isRelativeInside refuses, so that no such path
// reaches the device.  The first read loads libarchive; base::IOError when it
// cannot be loaded.
TarEntries readTarEntries(std::string_view archive);

// False for a path that is absolute (a leading "/" or "\", a drive "C:") or
// holds a segment (split at "/" and "\") that is ".." or that decodes to "."
// or ".." once its percent escapes are read ("%2e%2e", ".%2E"), as a WebDAV
// server would.  A plain "." segment is no step outside.
bool isRelativeInside(std::string_view path);

// Backslashes become "/".
std::string backslashToSlash(std::string_view path);

// ---- writing ---------------------------------------------------------------

// A path as the ustar header stores it: name (at most 100 bytes) and prefix
// (at most 155 bytes), joined by "/" when read back.
struct UstarPath {
  std::string name;
  std::string prefix;
  friend bool operator==(const UstarPath&, const UstarPath&) = default;
};

// The text split at "\" and "/" (empty segments dropped), joined with "/",
// with a trailing "/" for a directory; the name takes as many trailing
// segments as fit in 100 bytes, the rest goes into the prefix.  Nothing when
// the path is empty, holds a NUL byte, does not fit, or is one that
// isRelativeInside refuses (absolute, a ".." segment, a segment that decodes
// to "." or ".."): the reader refuses no path the writer stores.
std::optional<UstarPath> toUstarPath(std::string_view path, bool directory);
// toUstarPath, raising PathException in place of nothing.
UstarPath ustarPathOrThrow(std::string_view path, bool directory);

// One entry to write: owner and group names empty, ids 0, time 0; mode 0755
// for a directory and 0644 for a file.
struct UstarEntry {
  UstarPath path;
  bool directory = false;
  std::string content;  // files only
  friend bool operator==(const UstarEntry&, const UstarEntry&) = default;
};
UstarEntry ustarDirectory(UstarPath path);
UstarEntry ustarFile(UstarPath path, std::string content);

// The archive bytes: the entries in list order, two zero blocks, padded with
// zeros to a whole number of 10240-byte records as tar writers do.
std::string writeUstar(const std::vector<UstarEntry>& entries);

}  // namespace gzell
