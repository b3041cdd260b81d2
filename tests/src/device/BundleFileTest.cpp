// The check a store bundle passes before it replaces the stored one.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "src/device/BundleFile.hpp"
#include "tests/src/device/BundleKeys.hpp"

namespace {

TEST(ReplacementBundle, OnlyAReadableBundleInAGoodContainerPasses) {
  // Must outlive the reads below: its constructor installs the matching keys in the store
  // settings, and its destructor puts the previous settings back.
  const gzelltest::BundleKeys keys;
  const testsupport::TempDir dir;
  const std::string good = keys.goodBundle();
  std::string damaged = good;
  // Flips the lowest bit of the middle byte, so the length stays the same and just the content
  // differs from the good container.
  damaged[damaged.size() / 2] ^= 1;
  struct Case {
    const char* what;
    std::string file;
    std::string failure;  // empty: passes
  } cases[] = {
      {"the store's bundle", good, ""},
      {"no container", "not a container", "not a valid protected file"},
      {"a damaged container", damaged, "not a valid protected file: CorruptFile"},
      // Signed for this installer, but no bundle inside: loading it at the
      // next start would fail.
      {"a container of something else", keys.container("not an archive"), "unexpected number of apps in bundle"},
      {"a bundle of another app",
       keys.container(gzelltest::tarOf({{"x/INF/app.info", gzelltest::infoJson("Other")},
                                         {"x/INF/app.manifest", gzelltest::manifestJson()}})),
       "app not in bundle"},
  };
  // The inner block closes the stream before the read, so the whole file is on disk by then. Each
  // case truncates and reuses the same path.
  for (const auto& c : cases) {
    { std::ofstream(dir / "b.app", std::ios::binary | std::ios::trunc) << c.file; }
    try {
      // A file that passes comes back byte for byte as it was stored, still in its container.
      EXPECT_EQ(gzell::readReplacementBundle((dir / "b.app").string()), c.file) << c.what;
      EXPECT_EQ(c.failure, "") << c.what;
    } catch (const std::exception& e) {
      // This check is needed beside the next one, because searching for an empty text succeeds in
      // every message and would let an unexpected exception through.
      EXPECT_NE(c.failure, "") << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// A symbolic link is followed only where the caller says so (a file the user
// dropped); elsewhere the refusal says what the file is.
TEST(ReplacementBundle, ALinkIsFollowedOnlyWhereAsked) {
  const gzelltest::BundleKeys keys;
  const testsupport::TempDir dir;
  const std::string good = keys.goodBundle();
  { std::ofstream(dir / "good.app", std::ios::binary) << good; }
  // The target is a bundle that passes, so a refusal can come from the link alone.
  std::filesystem::create_symlink(dir / "good.app", dir / "link.app");
  const std::string link = (dir / "link.app").string();
  EXPECT_EQ(gzell::readReplacementBundle(link, platform::InputFile::Links::Follow), good);
  try {
    // Without the second argument links are refused, and the message names the link's own path,
    // not its target's.
    gzell::readReplacementBundle(link);
    ADD_FAILURE() << "a link passed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open " + link + ": it is a symbolic link, which is not accepted here");
  }
}

TEST(ReplacementBundle, AFileAboveTheDownloadLimitIsNotRead) {
  const gzelltest::BundleKeys keys;
  const testsupport::TempDir dir;
  const std::string good = keys.goodBundle();
  { std::ofstream(dir / "b.app", std::ios::binary) << good; }
  // Starts from the current settings, so the keys installed above stay in force and the limit is
  // all that changes. The destructor of keys restores the old limit as well.
  auto s = dzb::storeSettings();
  // One byte below the file's size is the tightest limit that must refuse it; a bundle of 5000
  // bytes would meet a limit of 4999.
  s.maxDownloadBytes = good.size() - 1;
  dzb::setStoreSettings(s);
  try {
    gzell::readReplacementBundle((dir / "b.app").string());
    ADD_FAILURE() << "passed";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("is larger than " + std::to_string(good.size() - 1) + " bytes"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
