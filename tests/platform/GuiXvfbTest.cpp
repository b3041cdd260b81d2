// The tests' own X server (support/Xvfb) with clients in turn, as a test
// that starts the program twice has them: the server must not reset when its
// last client leaves, for a client that connects during a reset waits for the
// server's answer for ever.  What a client leaves on the root window shows
// whether a reset came between two clients; each client is bounded in time,
// so that one caught in a reset fails the test instead of hanging it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Folders.hpp"
#include "support/Peers.hpp"
#include "support/TempDir.hpp"
#include "support/Xvfb.hpp"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) { return platform::readFileBytes(path).value_or(""); }

TEST(GuiXvfb, ClientsInTurnFindTheServerAsTheLastOneLeftIt) {
  if (!testsupport::requireProgram("xprop") || !testsupport::requireProgram("timeout")) return;
  testsupport::Xvfb display;
  if (!display.ready()) return;
  testsupport::TempDir dir;
  for (const std::string mark : {"first", "second", "third"}) {
    const fs::path log = dir / (mark + ".log");
    ASSERT_EQ(testsupport::runProgram({"timeout", "20", "xprop", "-root", "-f", "BAZARO_MARK", "8s", "-set",
                                       "BAZARO_MARK", mark},
                                      log),
              0)
        << "setting the mark " << mark << ":\n"
        << readAll(log);
    ASSERT_EQ(testsupport::runProgram({"timeout", "20", "xprop", "-root", "BAZARO_MARK"}, log), 0)
        << "reading the mark " << mark << ":\n"
        << readAll(log);
    EXPECT_THAT(readAll(log), testing::HasSubstr("BAZARO_MARK(STRING) = \"" + mark + "\""))
        << "the server reset between two clients";
  }
}

}  // namespace
