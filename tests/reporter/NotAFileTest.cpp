// Every file Quillpost opens by a path, tried as a named pipe with no writer,
// /dev/zero and a folder: each meets the error of a missing or unreadable
// file of its kind, at once and in bounded memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "reporter/Catalog.hpp"
#include "reporter/Checks.hpp"
#include "reporter/Files.hpp"
#include "reporter/Settings.hpp"
#include "reporter/Upload.hpp"
#include "support/NotAFile.hpp"
#include "support/PeerProcess.hpp"
#include "support/TempDir.hpp"

namespace qlp {
namespace {

namespace fs = std::filesystem;
using testsupport::NotAFile;

struct FileUse {
  std::string name;
  std::string fileName;
  std::string expected;
  std::function<std::string(const fs::path& file)> meet;
};

template <typename T, typename E>
std::string readOrWhy(const std::expected<T, E>& result) {
  return result ? "read" : result.error() == ReadFailure::TooLarge ? "too large" : "unreadable";
}

// The row's name in test listings.
void PrintTo(const FileUse& use, std::ostream* out) { *out << use.name; }

const FileUse uses[] = {
    {"language_setting", "quillpost.conf", "no setting",
     [](const fs::path& file) {
       return readLanguageSetting(file.parent_path().string()).empty() ? "no setting" : "a setting";
     }},
    {"report_file", "report.xml", "unreadable",
     [](const fs::path& file) { return readOrWhy(readTextFileAnsi(file.string())); }},
    {"crash_attachment_text", "crash.log", "unreadable",
     [](const fs::path& file) { return readOrWhy(readTextFileAny(file.string(), maxAttachmentSize)); }},
    {"attachment_size", "shot.png", "0",
     [](const fs::path& file) { return std::to_string(getFileSize64(file.string())); }},
    {"attachment_copy", "crash.log", "not copied",
     [](const fs::path& file) {
       const auto copy = (file.parent_path() / "copy.txt").string();
       return copyToNewFile(file.string(), copy, maxAttachmentSize) ? "copied" : "not copied";
     }},
    {"saved_text", "Feedback.txt", "not saved",
     [](const fs::path& file) { return saveTextFile(file.string(), "text") ? "saved" : "not saved"; }},
    // Sent to a port that refuses: the post gets as far as connecting.
    {"upload", "crash.log", std::to_string(transportFailed),
     [](const fs::path& file) {
       const testsupport::HeldPort refusing;
       Settings s = defaultSettings();
       s.feedbackUrl = "http://" + refusing.hostAndPort() + "/";
       const std::vector<FormField> fields = {{"feedback_type", "1"}, {"file", file.string(), true}};
       return std::to_string(postForm(s, fields, makeBoundary()));
     }},
};

class NotAFileInQuillpost : public ::testing::TestWithParam<FileUse> {};

TEST_P(NotAFileInQuillpost, IsMetAsAMissingOrUnreadableFile) {
  testsupport::TempDir dir;
  const auto place = [&](NotAFile kind) {
    const fs::path folder = dir / std::to_string(static_cast<int>(kind));
    fs::create_directory(folder);
    return folder / GetParam().fileName;
  };
  testsupport::expectEachMetAs(GetParam().expected, place, GetParam().meet);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAFileInQuillpost, ::testing::ValuesIn(uses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qlp
