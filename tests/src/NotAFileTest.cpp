// Every file the installer opens by a path, tried as a named pipe with no
// writer, /dev/zero and a folder: each meets the error of a missing or
// damaged file of its kind, at once and in bounded memory.  Each use runs in
// a child process, so that one that waits is ended with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/Errors.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Language.hpp"
#include "src/config/Locations.hpp"
#include "src/device/BundleFile.hpp"
#include "src/program/StartupState.hpp"
#include "src/tasks/TaskCommon.hpp"
#include "src/window/MainWindowHandlers.hpp"
#include "support/NotAFile.hpp"
#include "tests/src/tasks/TaskFixture.hpp"

namespace gzelltest {
namespace {

namespace fs = std::filesystem;
using namespace gzell;
using testsupport::NotAFile;

class NotAFileInInstaller;

struct FileUse {
  std::string name;
  // The odd file: in the configuration folder, or one the user drops.
  bool inConfig;
  std::string fileName;
  std::string expected;
  std::function<std::string(NotAFileInInstaller& t, const fs::path& file)> meet;
};

template <typename F>
std::string refusedIfThrows(F f) {
  try {
    f();
    return "taken";
  } catch (const std::exception&) {
    return "refused";
  }
}

class NotAFileInInstaller : public TaskFixture, public ::testing::WithParamInterface<FileUse> {
 public:
  using TaskFixture::context;
  using TaskFixture::ops;
};

// The row's name in test listings.
void PrintTo(const FileUse& use, std::ostream* out) { *out << use.name; }

const FileUse uses[] = {
    {"bazaro_log", true, "bazaro.log", "refused",
     [](NotAFileInInstaller&, const fs::path&) {
       return refusedIfThrows([] { setupLogging(base::Priority::NOTICE); });
     }},
    {"colony_upload", true, "colony.dzbc", "not sent",
     [](NotAFileInInstaller& t, const fs::path&) {
       uploadColonyFile(t.context(), "SER1");
       return t.ops->colonies.empty() ? "not sent" : "sent";
     }},
    {"user_config", true, "dev.conf", "nothing",
     [](NotAFileInInstaller&, const fs::path& file) {
       return readUserConfigFile(file, base::Logger("test")) ? "bytes" : "nothing";
     }},
    {"dropped_bundle", false, "Bazaro.app", "refused",
     [](NotAFileInInstaller&, const fs::path& file) {
       return refusedIfThrows([&] { readReplacementBundle(file.string(), platform::InputFile::Links::Follow); });
     }},
    {"dropped_colony", false, "x.dzbc", "refused",
     [](NotAFileInInstaller&, const fs::path& file) {
       return refusedIfThrows([&] { replaceWithBackup(file.string(), colonyFilePath().string()); });
     }},
    {"colony_switch", false, "x.dzbc", "not taken",
     [](NotAFileInInstaller&, const fs::path& file) {
       takeColonyFile(file.string(), colonyFilePath().string());
       return fs::exists(colonyFilePath()) ? "taken" : "not taken";
     }},
    {"language_file", false, "bazaro-installer.xml", "0 languages",
     [](NotAFileInInstaller&, const fs::path& file) {
       return std::to_string(loadLanguageFile(file.string()).size()) + " languages";
     }},
};

TEST_P(NotAFileInInstaller, IsMetAsAMissingOrDamagedFile) {
  const FileUse& use = GetParam();
  const fs::path drops = home / "drops";
  const auto place = [&](NotAFile) {
    for (const auto& folder : {configDir(), drops}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    return (use.inConfig ? configDir() : drops) / use.fileName;
  };
  testsupport::expectEachMetAs(use.expected, place, [&](const fs::path& file) { return use.meet(*this, file); });
}

INSTANTIATE_TEST_SUITE_P(Files, NotAFileInInstaller, ::testing::ValuesIn(uses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace gzelltest
