// Every file the platform layer opens by a path, tried as a named pipe with
// no writer, /dev/zero and a folder: each meets the error of a missing or
// damaged file of its kind, at once and in bounded memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "base/Errors.hpp"
#include "platform/DataProtection.hpp"
#include "platform/Folders.hpp"
#include "platform/TempFiles.hpp"
#include "support/NotAFile.hpp"
#include "support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::NotAFile;

struct FileUse {
  std::string name;
  std::string expected;
  std::function<std::string(const fs::path& file)> meet;
};

template <typename F>
std::string refusedIfThrows(F f) {
  try {
    f();
    return "used";
  } catch (const base::IOError&) {
    return "refused";
  }
}

// The row's name in test listings.
void PrintTo(const FileUse& use, std::ostream* out) { *out << use.name; }

const FileUse uses[] = {
    {"read_regular", "not a regular file",
     [](const fs::path& file) {
       const auto bytes = platform::readRegularFile(file, 100);
       return bytes ? "bytes" : bytes.error().error.message();
     }},
    {"write_append", "refused",
     [](const fs::path& file) {
       return refusedIfThrows([&] { std::fclose(platform::openOutputFile(file, platform::WriteMode::Append)); });
     }},
    {"write_replace", "refused",
     [](const fs::path& file) {
       return refusedIfThrows([&] { std::fclose(platform::openOutputFile(file, platform::WriteMode::Replace)); });
     }},
    {"read_whole", "nothing",
     [](const fs::path& file) { return platform::readFileBytes(file) ? "bytes" : "nothing"; }},
    {"protection_key", "nothing",
     [](const fs::path& file) {
       const std::string sealed = platform::protectData(file.parent_path() / "other.key", "secret");
       return platform::unprotectData(file, sealed) ? "opened" : "nothing";
     }},
    {"checked_file", "refused",
     [](const fs::path& file) { return refusedIfThrows([&] { platform::CheckedFile checked(file); }); }},
};

class NotAFileInPlatform : public ::testing::TestWithParam<FileUse> {};

TEST_P(NotAFileInPlatform, IsMetAsAMissingOrDamagedFile) {
  testsupport::TempDir dir;
  testsupport::expectEachMetAs(
      GetParam().expected, [&](NotAFile kind) { return dir / ("file" + std::to_string(static_cast<int>(kind))); },
      GetParam().meet);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAFileInPlatform, ::testing::ValuesIn(uses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
