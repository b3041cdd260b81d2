#pragma once
// The reporter's small file routines.  None shows a message or throws: each
// reports failure through its result (false, 0, an empty text).

#include <cstdint>
#include <expected>
#include <string>

namespace qlp {

// Whether anything (a file or a folder) is at the path; the path is taken
// literally, never as a pattern.
bool fileExists(const std::string& path);

// The size of a regular file; 0 when it cannot be opened or is no regular file.
// The file is opened without waiting (a pipe without a writer gives 0).
std::uint64_t getFileSize64(const std::string& path);

// The largest report file that is read: a real one holds a few hundred bytes.
inline constexpr std::uint64_t maxReportFileSize = std::uint64_t{32} << 20;

// Why a bounded read gave no bytes.
enum class ReadFailure { Unreadable, TooLarge };

// The bytes of the regular file at path, read through one descriptor that is
// opened without waiting (a pipe or device is Unreadable, never waited on).
// TooLarge when the open file holds more than maxBytes, found before anything
// is read and again while reading (a file that grows meanwhile).
std::expected<std::string, ReadFailure> readRegularFileUpTo(const std::string& path, std::uint64_t maxBytes);

// The report file's text: each byte as the character with the same number
// (ISO 8859-1), the lines run together with nothing between them (an LF and a
// CR right before it are line ends).  A file larger than maxReportFileSize is
// TooLarge and is not read.
std::expected<std::string, ReadFailure> readTextFileAnsi(const std::string& path);

// A text file of any encoding (by its byte-order mark, see decodeTextFile),
// its lines joined by CR LF with none after the last (joinLinesCrLf).  Read
// as readRegularFileUpTo reads: a file larger than maxBytes is TooLarge and
// is not read.
std::expected<std::string, ReadFailure> readTextFileAny(const std::string& path, std::uint64_t maxBytes);

// Writes the text's bytes (UTF-8, line ends as they stand) to the file,
// creating it or cutting it to length 0.  False on failure, also when
// something other than a regular file is at path (a named pipe is not
// waited on).
bool saveTextFile(const std::string& path, const std::string& text);

// The user's temporary folder: $TMPDIR, else /tmp.
std::string tempFolder();

// Creates a new empty file "QLP<hex>.tmp" in the folder (mode 0600, never
// through a symbolic link) and gives its path; empty on failure.
std::string makeTempFileName(const std::string& folder = tempFolder());

// Copies a regular file of at most maxBytes to a new file at to (mode 0600,
// failing when anything is there already, never through a symbolic link).
// The source is opened without waiting; one that is no regular file, or that
// holds more than maxBytes (found before copying and again while copying),
// is not copied.  False on failure, with no part-written copy left behind.
bool copyToNewFile(const std::string& from, const std::string& to, std::uint64_t maxBytes);

// The path with its own ".tmp" suffix replaced by ".txt" (a path without that
// suffix gets ".txt" appended).
std::string withTxtSuffix(const std::string& path);

}  // namespace qlp
