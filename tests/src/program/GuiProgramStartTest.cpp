// The installer program started from its command line up to its window:
// what reaches GTK+ of the arguments.  The program runs on an X server of the
// test's own with an empty data folder, so that it ends right after GTK+ has
// started (no icons, no user-interface file) without touching the network.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/Peers.hpp"
#include "support/TempDir.hpp"
#include "support/Xvfb.hpp"

namespace gzelltest {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Option values that GTK+ would take for its own options: a module to load
// and another display.  Each is the installer option's value and nothing of
// GTK+'s: no module is loaded and the display stays the one of DISPLAY.
TEST(GuiProgramStart, ArgumentValuesAreNeverGtkOptions) {
  testsupport::Xvfb display;
  if (!display.ready()) return;
  testsupport::TempDir dir;
  const fs::path marker = dir / "module-loaded";
  const std::string module = (testsupport::binaryDir() / "tests/support/libgtk-marker-module.so").string();
  ASSERT_TRUE(fs::exists(module));
  fs::create_directories(dir / "data");
  const std::vector<std::vector<std::string>> cases = {
      {"--mfp", "--gtk-module=" + module},
      {"--email", "--display=:65000"},
  };
  for (const auto& arguments : cases) {
    const fs::path log = dir / "program.log";
    fs::remove(log);
    fs::remove(marker);
    std::vector<std::string> argv = {"env", "-u", "DESKRA_BAZARO_SITE", "HOME=" + (dir / "home").string(),
                                     "deskra_bazaro_datadir=" + (dir / "data").string(),
                                     "GTK_MARKER_MODULE_FILE=" + marker.string(),
                                     (testsupport::binaryDir() / "src/deskra-bazaro").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--no-gui");
    const int status = testsupport::runProgram(argv, log);
    const std::string output = readAll(log);
    const std::string shown = arguments[0] + " " + arguments[1];
    EXPECT_EQ(status, 1) << shown << "\n" << output;
    // It got past GTK+ to the files of the empty data folder.
    EXPECT_NE(output.find("Start-up failed: Failed to open file \u201c" + (dir / "data").string()), std::string::npos)
        << shown << "\n" << output;
    EXPECT_EQ(output.find("cannot open the display"), std::string::npos) << shown << "\n" << output;
    EXPECT_FALSE(fs::exists(marker)) << shown << ": the module was loaded";
  }
}

}  // namespace
}  // namespace gzelltest
