#include "platform/Folders.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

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
