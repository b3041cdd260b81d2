/*
 * Opens web addresses and files through openWithShell and reads back what the registered handler
 * received. SetUp builds a small desktop in a temporary folder and points the XDG variables at it,
 * which must happen before the first open. The handler appends to a log file that recorded()
 * polls, since it runs as a separate process.
 */
#include "libdzb/Deskra/Shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempDir.hpp"

namespace dzb {
namespace {

// A desktop whose only handler records the targets it is given.  Each test
// runs in a process of its own, so GIO reads these folders afresh.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto data = dir / "data", config = dir / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    const auto script = dir / "record.sh";
    // Appending keeps earlier targets, so a second open can be checked together with the first.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    // The desktop entry names the script itself as the command, so it must be executable.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::ofstream(data / "applications" / "recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;text/html;text/plain;application/octet-stream;\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
                                               "text/html=recorder.desktop\ntext/plain=recorder.desktop\n"
                                               "application/octet-stream=recorder.desktop\n";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // This folder is never created, which keeps the system's own default applications out of the
    // test.
    setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
  }

  // The targets recorded so far, waiting (boundedly) for count of them.
  std::string recorded(std::size_t count) {
    // At most 100 waits of 50 ms, about five seconds; after that the empty result fails the
    // caller's comparison.
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      std::size_t lines = 0;
      // Counting line ends means a line still being written is not taken for a finished target.
      for (char c : text.str()) lines += c == '\n';
      if (lines >= count) return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  // Must stay above log, whose initialiser uses it.
  testsupport::TempDir dir;
  std::filesystem::path log = dir / "opened.txt";
};

TEST_F(Shell, OpensUrlsAndFilesWithTheDefaultHandler) {
  // The bytes C3 A9 are é in UTF-8 and must reach the handler unescaped, in the address as in the
  // file name below.
  EXPECT_TRUE(openWithShell("https://store.example/support/media?q=\xC3\xA9"));
  EXPECT_EQ(recorded(1), "https://store.example/support/media?q=\xC3\xA9\n");
  const auto page = dir / "licence-\xC3\xA9.html";
  std::ofstream(page) << "<html></html>";
  EXPECT_TRUE(openWithShell(page.string()));
  EXPECT_EQ(recorded(2), "https://store.example/support/media?q=\xC3\xA9\n" + page.string() + "\n");
}

TEST_F(Shell, FalseWhenNothingCanOpenIt) {
  EXPECT_FALSE(openWithShell((dir / "missing.html").string()));
  EXPECT_FALSE(openWithShell("nohandler-scheme://x"));
  EXPECT_FALSE(openWithShell(""));
}

}  // namespace
}  // namespace dzb
