#pragma once
// What a test puts where a program expects a regular file, to show that the
// program meets it as it meets a missing or damaged file, at once and in
// bounded memory: a named pipe that nobody writes (opening it for reading
// waits for a writer), a link to /dev/zero (endless bytes) and a folder.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "support/MemoryLimit.hpp"

namespace testsupport {

enum class NotAFile { Pipe, Zeros, Folder };
inline constexpr NotAFile everyNotAFile[] = {NotAFile::Pipe, NotAFile::Zeros, NotAFile::Folder};

// "a named pipe", "/dev/zero", "a folder".
std::string describe(NotAFile kind);

// Puts kind at path (its parent folder must exist; nothing may be there).
void placeNotAFile(const std::filesystem::path& path, NotAFile kind);

// Whether the kind can be tried in this build: endless bytes only where a
// memory limit holds the reader (not under AddressSanitizer).
bool canTry(NotAFile kind);

// Runs read, which meets the file, in a child process that may take 30 s and
// 256 MiB more than it has: what read returns (with ", after taking N MiB"
// when it took more than 64 MiB on the way), or how it failed ("did not end
// within 30 s", "std::bad_alloc").  A reader that waits on a pipe is killed
// with its process, so that no thread stays behind blocked.
ChildOutcome meetInChild(const std::function<std::string()>& read);

// The check of a table of such files: for each kind that can be tried here,
// place(kind) gives the path (in a fresh folder of its own), the kind is put
// there, and meet(path) must give expected in a child (meetInChild).
void expectEachMetAs(const std::string& expected, const std::function<std::filesystem::path(NotAFile)>& place,
                     const std::function<std::string(const std::filesystem::path&)>& meet);

}  // namespace testsupport
