/*
 * Runs the start-up rules on plain values and compares the resulting state, entry texts and files.
 * The command line goes into a default state first and the developer file after it, so the
 * expectations show which source prevails for each setting. The password tests put a variable into
 * the environment, let takeCarriedPassword move it into a Command, and then look for what is left
 * through getenv and through the kernel's view of the process. The colony test works on real files
 * in a temporary directory.
 */
#include "src/program/StartupState.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "src/config/Language.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace gzell;

// applyDevConfig gets the command as well as the state, so a developer setting can be weighed
// against what the command line asked for.
dzb::InstallerAppState started(const Command& c, const DevConfig& dev) {
  dzb::InstallerAppState s;
  applyCommandLine(s, c);
  applyDevConfig(s, c, dev);
  return s;
}

// The variable is gone after start in every case, --pass given or not.
TEST(StartupState, TheCarriedPasswordLeavesTheEnvironment) {
  // An empty --pass still counts as given: the third row expects "" to stay, and only an absent
  // option lets the carried value in.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, "carried"},
      {"given", "given"},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) {
    ::setenv(restartPasswordVariable.c_str(), "carried", 1);
    Command c;
    c.cmdPass = given;
    takeCarriedPassword(c);
    EXPECT_EQ(c.cmdPass, expected);
    EXPECT_EQ(::getenv(restartPasswordVariable.c_str()), nullptr) << given.value_or("no --pass");
  }
  Command none;
  takeCarriedPassword(none);
  EXPECT_EQ(none.cmdPass, std::nullopt);
}

// Entries in this block end in NUL bytes, so the stream is read to its end and neither by line nor
// as a C string.
std::string environmentBlock() {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kernel shows the environment the process was started with, whatever
// unsetenv does to the list, so the value must be overwritten where it lies.
// The death test's child is started anew with the variable in that block.
TEST(StartupState, TheCarriedPasswordLeavesTheEnvironmentBlock) {
  // A merely forked child would share the parent's block, which was laid down before setenv ran
  // and so lacks the password.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string password = "carried-pw-5c2e91";
  ::setenv(restartPasswordVariable.c_str(), password.c_str(), 0);  // the child keeps the block's own entry
  const auto takeAndLook = [&] {
    const bool before = environmentBlock().find(password) != std::string::npos;
    Command c;
    takeCarriedPassword(c);
    const bool after = environmentBlock().find(password) != std::string::npos;
    // The status names the check that failed: 2 means the password was never in the block, so its
    // absence later would prove nothing; 3 means it is still there; 4 means the command did not
    // receive it.
    std::exit(!before ? 2 : after ? 3 : c.cmdPass != password ? 4 : 0);
  };
  EXPECT_EXIT(takeAndLook(), ::testing::ExitedWithCode(0), "");
  ::unsetenv(restartPasswordVariable.c_str());
}

TEST(StartupState, CommandLineAndDeveloperFileRules) {
  Command exitOnError;
  exitOnError.cmdExitOnError = true;
  auto s = started(exitOnError, {});
  EXPECT_TRUE(s.exitWhenDone);
  EXPECT_TRUE(s.exitOnError);
  Command exit;
  exit.cmdExit = true;
  s = started(exit, {});
  EXPECT_TRUE(s.exitWhenDone);
  EXPECT_FALSE(s.exitOnError);

  Command noBoot;
  noBoot.cmdNoBoot = true;
  EXPECT_FALSE(started(noBoot, {.devRebootSkip = false}).skipReboot);  // the developer file wins
  EXPECT_TRUE(started(Command{}, {.devRebootSkip = true}).skipReboot);

  Command saveColony;
  saveColony.cmdSaveColony = true;
  // Either source can switch extermination off: cmdSaveColony does so even against devSingleColony
  // = true, and devSingleColony = false does so alone. With neither it is on.
  EXPECT_FALSE(started(saveColony, {.devSingleColony = true}).exterminateColony);
  EXPECT_FALSE(started(Command{}, {.devSingleColony = false}).exterminateColony);
  EXPECT_TRUE(started(Command{}, {}).exterminateColony);

  Command debugMfp;
  debugMfp.cmdDebugMfp = true;
  EXPECT_TRUE(started(Command{}, {.devDebugMode = true}).mfpDebugMode);
  // Unlike the reboot rule above, a false in the developer file does not take back the command
  // line's flag; one source asking is enough.
  EXPECT_TRUE(started(debugMfp, {.devDebugMode = false}).mfpDebugMode);
  EXPECT_FALSE(started(Command{}, {}).mfpDebugMode);

  Command callback;
  callback.cmdCallback = "http://127.0.0.1:9/status";
  EXPECT_EQ(started(callback, {}).callbackUrl, "http://127.0.0.1:9/status");

  // The command whose success the exit status reports; --install goes first.
  Command both;
  both.cmdInstall = both.cmdRemove = true;
  Command removal;
  removal.cmdRemove = true;
  EXPECT_EQ(started(both, {}).lineCommand, "install");
  EXPECT_EQ(started(removal, {}).lineCommand, "remove");
  EXPECT_EQ(started(Command{}, {}).lineCommand, std::nullopt);
}

TEST(StartupState, EntryFillsByPrecedence) {
  Command c;
  EXPECT_EQ(startEntries(c, std::nullopt, DevConfig{}), (EntryFills{"", {}, {}}));
  DevConfig dev;
  dev.devAdminPassword = base::Secret("devpass");
  dev.devMFPAddress = "10.0.0.9";
  EXPECT_EQ(startEntries(c, "saved@example.com", dev), (EntryFills{"saved@example.com", "devpass", "10.0.0.9"}));
  c.cmdEmail = "cmd@example.com";
  c.cmdPass = "cmdpass";
  c.cmdMfp = "10.0.0.1";
  EXPECT_EQ(startEntries(c, "saved@example.com", dev), (EntryFills{"cmd@example.com", "cmdpass", "10.0.0.1"}));
}

TEST(StartupState, ColonyFileCopy) {
  testsupport::TempDir dir;
  const auto target = (dir.path() / "colony.dzbc").string();
  // A source that does not exist is passed over without an exception and without creating the
  // target.
  takeColonyFile((dir.path() / "missing.dzbc").string(), target);
  EXPECT_FALSE(std::filesystem::exists(target));
  std::ofstream(dir.path() / "given.dzbc") << "given";
  takeColonyFile((dir.path() / "given.dzbc").string(), target);
  const auto content = [&] {
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(content(), "given");
  EXPECT_FALSE(std::filesystem::exists(target + ".old"));
  // Itself, under either spelling: the file stays as it is, no backup.
  for (const auto& self : {target, (dir.path() / "." / "colony.dzbc").string()}) {
    // The second spelling differs as text, so comparing the two strings alone would not show that
    // source and target are one file.
    takeColonyFile(self, target);
    EXPECT_EQ(content(), "given") << self;
    EXPECT_FALSE(std::filesystem::exists(target + ".old")) << self;
  }
}

}  // namespace
