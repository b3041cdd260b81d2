/*
 * These tests cover decisions the front end makes without a window: which master server a start
 * uses, what a control key does, when an update check may run, and how a dropped file is
 * understood and put in place. Nearly all of them feed plain values to a function and compare the
 * result. The exception works on real files in a temporary folder, where each replacement builds
 * on the state left by the one before.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "src/program/StartupWorker.hpp"
#include "src/window/MainWindowHandlers.hpp"
#include "support/TempDir.hpp"
#include "tests/src/config/HomeFixture.hpp"

namespace {

using namespace gzell;

TEST(StartupServerChoice, MasterServerByPrecedence) {
  const std::string def = "https://store.example";
  const std::optional<std::string> none;
  const std::optional<std::string> master = "https://m.example", local = "https://l.example",
                                   dev = "https://dev.example";
  // The flag beside the address is true for a server named by the option or by the developer file
  // and false for the built-in default.
  EXPECT_EQ(chooseMasterServer(master, local, dev, def), (MasterServerChoice{*master, true}));
  EXPECT_EQ(chooseMasterServer(none, none, dev, def), (MasterServerChoice{*dev, true}));
  // --server-local alone keeps the developer file's server out.
  EXPECT_EQ(chooseMasterServer(none, local, dev, def), (MasterServerChoice{def, false}));
  EXPECT_EQ(chooseMasterServer(none, none, none, def), (MasterServerChoice{def, false}));
}

TEST(MainWindowKeys, ControlKeyTable) {
  struct Row {
    bool control, shift;
    gunichar c;
    KeyAction want;
  };
  // Letter case and shift both count: D needs shift as well as control, so a capital D typed
  // without shift does nothing, and neither does a capital P with shift. The row with character 0
  // covers a key press that yields no character.
  const Row rows[] = {
      {true, true, 'D', KeyAction::DevOptions}, {true, false, 'D', KeyAction::None},
      {true, false, 'd', KeyAction::None},      {true, false, 'p', KeyAction::Proxy},
      {true, true, 'P', KeyAction::None},       {true, false, 'q', KeyAction::Quit},
      {false, false, 'q', KeyAction::None},     {true, false, 'l', KeyAction::Language},
      {true, false, 't', KeyAction::About},     {true, false, 'u', KeyAction::UpdateCheck},
      {true, false, 0, KeyAction::None},        {true, false, 'x', KeyAction::None},
  };
  for (const Row& r : rows) EXPECT_EQ(keyActionFor(r.control, r.shift, r.c), r.want) << char(r.c) << r.shift;

  dzb::InstallerAppState s;
  s.storeReachable = true;
  EXPECT_TRUE(updateCheckAllowed(s));
  // Any one of these flags is enough to block the check. Each round sets a single flag on a fresh
  // copy of the reachable state, so a flag that was ignored could not hide behind another.
  for (bool dzb::InstallerAppState::*busy :
       {&dzb::InstallerAppState::bundleUpdating, &dzb::InstallerAppState::installerUpdating,
        &dzb::InstallerAppState::commandRunning}) {
    auto t = s;
    t.*busy = true;
    EXPECT_FALSE(updateCheckAllowed(t));
  }
  s.storeReachable = false;
  EXPECT_FALSE(updateCheckAllowed(s));
}

TEST(MainWindowDrops, UriPathsAndKinds) {
  EXPECT_EQ(dropUriToPath("file:///home/ann/my%20colony.dzbc"), "/home/ann/my colony.dzbc");
  // A plus sign stays a plus sign; only percent escapes are decoded.
  EXPECT_EQ(dropUriToPath("file:///tmp/a+b.app"), "/tmp/a+b.app");
  EXPECT_EQ(dropUriToPath("file:///tmp/%e2%82%ac.conf"), "/tmp/\u20ac.conf");
  // A percent sign without two hex digits after it is kept as it stands, not refused.
  EXPECT_EQ(dropUriToPath("file:///tmp/100%"), "/tmp/100%");
  EXPECT_EQ(dropUriToPath("http://example.com/x.app"), std::nullopt);
  EXPECT_EQ(dropUriToPath("file://host/x.app"), std::nullopt);
  EXPECT_EQ(dropUriToPath("file:///tmp/%ff.app"), std::nullopt);  // not UTF-8
  EXPECT_EQ(dropUriToPath("file://localhost/tmp/a.dzbc"), "/tmp/a.dzbc");
  EXPECT_EQ(dropUriToPath("file://LocalHost/tmp/a.dzbc"), "/tmp/a.dzbc");
  // The host must be empty or exactly localhost, in any letter case; a name that merely begins
  // with it is another machine.
  EXPECT_EQ(dropUriToPath("file://localhost.example/tmp/a.dzbc"), std::nullopt);
  EXPECT_EQ(dropUriToPath("file:/tmp/a.dzbc"), std::nullopt);
  EXPECT_EQ(dropUriToPath("file:///tmp/a%00.conf/x.dzbc"), std::nullopt);  // a NUL would name /tmp/a

  EXPECT_EQ(dropKindFor("/a/b.dzbc"), DropKind::Colony);
  EXPECT_EQ(dropKindFor("/a/Bazaro.app"), DropKind::StoreBundle);
  EXPECT_EQ(dropKindFor("/a/dev.conf"), DropKind::DevConfig);
  // The ending is compared with its letter case, so .CONF is not taken for a developer file.
  EXPECT_EQ(dropKindFor("/a/Settings.CONF"), DropKind::Other);
  EXPECT_EQ(dropKindFor("/a/notes.txt"), DropKind::Other);
}

// A file that cannot be opened reads as empty, so a missing target shows up below as a failed
// comparison with its expected text.
std::string contentOf(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MainWindowDrops, ReplaceKeepsOneBackupAndNeverCopiesAFileOntoItself) {
  testsupport::TempDir dir;
  const auto target = dir.path() / "colony.dzbc";
  const auto first = dir.path() / "first.dzbc";
  const auto second = dir.path() / "second.dzbc";
  // The unnamed stream is destroyed at the end of the statement, which writes the text out and
  // closes the file before it is copied.
  std::ofstream(first) << "one";
  std::ofstream(second) << "two";

  // There is no target yet, hence nothing to back up. The second replacement finds "one" in place
  // and moves it to the .old name before "two" takes over.
  replaceWithBackup(first.string(), target.string());
  EXPECT_EQ(contentOf(target), "one");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "colony.dzbc.old"));
  replaceWithBackup(second.string(), target.string());
  EXPECT_EQ(contentOf(target), "two");
  EXPECT_EQ(contentOf(dir.path() / "colony.dzbc.old"), "one");

  // The same file under another spelling is left alone, backup included.
  replaceWithBackup((dir.path() / "." / "colony.dzbc").string(), target.string());
  // Treating the other spelling as a new file would have replaced the backup "one" with "two" and
  // lost the older content.
  EXPECT_EQ(contentOf(target), "two");
  EXPECT_EQ(contentOf(dir.path() / "colony.dzbc.old"), "one");
  EXPECT_THROW(replaceWithBackup((dir.path() / "missing").string(), target.string()), base::IOError);
}

TEST(MainWindowTexts, RemovalConfirmationParagraphs) {
  EXPECT_EQ(removalConfirmationDetail(),
            "If you continue, the Tavrin Osselt Bazaro and all associated apps will no longer be available from "
            "this MFP.\n\n\n\nAre you sure you wish to continue?");
}

}  // namespace
