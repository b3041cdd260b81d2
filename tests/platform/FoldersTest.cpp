#include "platform/Folders.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/Errors.hpp"
#include "platform/DataProtection.hpp"
#include "support/TempDir.hpp"

namespace {

TEST(Folders, CreatesMissingParentsPrivately) {
  testsupport::TempDir dir;
  const auto deep = dir / "a/b/c";
  platform::createFolders(deep);
  platform::createFolders(deep);  // existing: accepted
  struct stat st{};
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  platform::replaceFile(dir / "file", "x");
  EXPECT_THROW(platform::createFolders(dir / "file"), base::IOError);
  EXPECT_THROW(platform::createFolders(dir / "file/sub"), base::IOError);
}

TEST(Folders, ReplaceFileWritesWholeContent) {
  testsupport::TempDir dir;
  const auto path = dir / "app.conf";
  EXPECT_EQ(platform::readFileBytes(path), std::nullopt);
  platform::replaceFile(path, "first, longer content");
  platform::replaceFile(path, std::string("two\0", 4));
  EXPECT_EQ(platform::readFileBytes(path), std::string("two\0", 4));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary file left
  EXPECT_THROW(platform::replaceFile(dir / "missing/x", "y"), base::IOError);
}

TEST(Folders, CreateNewFileNeverReplaces) {
  testsupport::TempDir dir;
  const auto path = dir / "protection.key";
  EXPECT_TRUE(platform::createNewFile(path, "first"));
  EXPECT_FALSE(platform::createNewFile(path, "second"));
  EXPECT_EQ(platform::readFileBytes(path), "first");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary file left
  EXPECT_THROW(platform::createNewFile(dir / "missing/x", "y"), base::IOError);
}

// The one way the programs open a file by path, on regular files: reads
// bounded by the caller (the tail too), writes that replace or append, and a
// link refused where the caller says so.
TEST(Folders, RegularFilesAreReadWithinTheirCapAndWritten) {
  testsupport::TempDir dir;
  const auto path = dir / "bazaro.log";
  std::FILE* out = platform::openOutputFile(path, platform::WriteMode::Replace);
  std::fputs("old line\n", out);
  std::fclose(out);
  out = platform::openOutputFile(path, platform::WriteMode::Append);
  std::fputs("new line\n", out);
  std::fclose(out);
  EXPECT_EQ(platform::readRegularFile(path, 18), "old line\nnew line\n");
  const auto tooLarge = platform::readRegularFile(path, 17);
  ASSERT_FALSE(tooLarge);
  EXPECT_TRUE(tooLarge.error().tooLarge);
  EXPECT_THROW(platform::readRegularFileOrThrow(path, 17), base::IOError);
  const auto file = platform::InputFile::openRegular(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->readTail(9), "new line\n");
  EXPECT_EQ(file->readTail(100), "old line\nnew line\n");

  const auto missing = platform::readRegularFile(dir / "missing", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
  std::filesystem::create_symlink(path, dir / "link");
  EXPECT_TRUE(platform::InputFile::openRegular(dir / "link"));
  EXPECT_EQ(platform::InputFile::openRegular(dir / "link", platform::InputFile::Links::Refuse).error(),
            std::errc::too_many_symbolic_link_levels);
  out = platform::openOutputFile(path, platform::WriteMode::Replace);
  std::fclose(out);
  EXPECT_EQ(platform::readRegularFile(path, 100), "");
}

// A path resolves as the system resolves it: a link to a folder in the
// middle, ".." after a link going up from where the link led, at most 40
// links; and every folder a name was looked up in is named, also one the
// real path does not pass (the folder of a link taken back out by "..").
TEST(Folders, ResolvesAPathNameByNameAndNamesEveryFolderOnItsWay) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "real/deep");
  platform::replaceFile(root / "real/file", "x");
  fs::create_directories(root / "side");
  fs::create_symlink(root / "real/deep", root / "side/down");  // side/down/.. is real, not side
  fs::create_symlink("side/down/../file", root / "up");
  const auto resolved = platform::resolvePath(root / "up");
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(resolved->real, root / "real/file");
  EXPECT_EQ(resolved->links, (std::vector<fs::path>{root / "up", root / "side/down"}));
  EXPECT_EQ(resolved->linkOwners, (std::vector<std::uint32_t>(2, platform::processUser())));
  EXPECT_EQ(resolved->identity, platform::InputFile::open(root / "real/file").value().identity());
  // Ending in "..": the folder it leads to.
  EXPECT_EQ(platform::resolvePath(root / "side/down/..").value().identity,
            platform::InputFile::open(root / "real").value().identity());
  const std::vector<fs::path> tail(resolved->folders.end() - 3, resolved->folders.end());
  EXPECT_EQ(tail, (std::vector<fs::path>{root, root / "side", root / "real"}));

  // A chain of 40 links resolves; one more is too many.
  fs::path next = root / "real/file";
  for (int i = 1; i <= platform::maxSymbolicLinks; ++i) {
    fs::create_symlink(next, root / ("link" + std::to_string(i)));
    next = root / ("link" + std::to_string(i));
  }
  EXPECT_EQ(platform::resolvePath(next).value_or(platform::PathResolution{}).real, root / "real/file");
  fs::create_symlink(next, root / "link41");
  const std::pair<fs::path, std::errc> failures[] = {
      {root / "link41", std::errc::too_many_symbolic_link_levels},
      {root / "real/file/x", std::errc::not_a_directory},
      {root / "missing", std::errc::no_such_file_or_directory},
  };
  for (const auto& [path, error] : failures) {
    const auto failed = platform::resolvePath(path);
    ASSERT_FALSE(failed) << path << " resolved to " << failed->real;
    EXPECT_EQ(failed.error(), error) << path;
  }
}

// First uses of the protection at the same moment (two threads, or two
// installers) must end with one key that opens what each of them sealed.
TEST(DataProtection, FirstUsesAtOnceAgreeOnOneKey) {
  testsupport::TempDir dir;
  for (int round = 0; round < 20; ++round) {
    const auto key = dir / ("user" + std::to_string(round) + ".key");
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (auto& s : sealed) threads.emplace_back([&key, &s] { s = platform::protectData(key, "pässword"); });
    for (auto& t : threads) t.join();
    for (const auto& s : sealed) EXPECT_EQ(platform::unprotectData(key, s), "pässword") << "round " << round;
  }
}

TEST(DataProtection, RoundTripUnderTheUsersKeyOnly) {
  testsupport::TempDir dir;
  const auto key = dir / "protect.key";
  const std::string sealed = platform::protectData(key, "pässword");
  struct stat st{};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sealed.find("pässword"), std::string::npos);
  EXPECT_EQ(platform::unprotectData(key, sealed), "pässword");
  EXPECT_NE(platform::protectData(key, "pässword"), sealed);  // a fresh nonce each time
  EXPECT_EQ(platform::unprotectData(key, platform::protectData(key, "")), "");

  std::string changed = sealed;
  changed[20] ^= 1;
  EXPECT_EQ(platform::unprotectData(key, changed), std::nullopt);
  EXPECT_EQ(platform::unprotectData(key, "plain text password"), std::nullopt);
  EXPECT_EQ(platform::unprotectData(dir / "other.key", sealed), std::nullopt);
  platform::protectData(dir / "other.key", "x");  // another user's key
  EXPECT_EQ(platform::unprotectData(dir / "other.key", sealed), std::nullopt);
}

}  // namespace
