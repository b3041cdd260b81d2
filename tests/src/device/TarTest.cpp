#include "src/device/Tar.hpp"

#include <gtest/gtest.h>

#include "base/Show.hpp"
#include "support/Golden.hpp"
#include "support/MemoryLimit.hpp"
#include "tests/src/device/TarListing.hpp"

namespace {

using namespace gzell;

TEST(UstarPath, SplitJoinAndRefusals) {
  const std::string s99(99, 's'), s100(100, 's'), s101(101, 's'), p155(155, 'p');
  struct Case {
    std::string path;
    bool directory;
    std::optional<UstarPath> expected;
  };
  const std::vector<Case> cases = {
      {"7C1562B4", true, UstarPath{"7C1562B4/", ""}},
      {"7C1562B4\\lib/.conf", false, UstarPath{"7C1562B4/lib/.conf", ""}},
      {"a//b\\\\c/", false, UstarPath{"a/b/c", ""}},
      {s100, false, UstarPath{s100, ""}},
      {s100, true, std::nullopt},  // the trailing "/" makes 101 bytes
      {s99, true, UstarPath{s99 + "/", ""}},
      {"dir/" + s100, false, UstarPath{s100, "dir"}},
      {p155 + "/" + s100, false, UstarPath{s100, p155}},
      {"x" + p155 + "/" + s100, false, std::nullopt},
      {s101, false, std::nullopt},
      {"", false, std::nullopt},
      {"/", true, std::nullopt},
      {"/etc/passwd", false, std::nullopt},
      {"\\etc", false, std::nullopt},
      {"C:\\x", false, std::nullopt},
      {"a/../b", false, std::nullopt},
      {"..", true, std::nullopt},
      {"a/..b/c", false, UstarPath{"a/..b/c", ""}},
      {std::string("a\0b", 3), false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(toUstarPath(c.path, c.directory), c.expected) << c.path;
  // The prefix takes the leading segments, the name as many trailing ones as fit.
  const std::string seg(60, 'n');
  EXPECT_EQ(toUstarPath("top/" + seg + "/" + seg, false), (UstarPath{seg, "top/" + seg}));
  EXPECT_THROW(ustarPathOrThrow("a/../b", false), TarException);
  try {
    ustarPathOrThrow("", true);
  } catch (const TarException& e) {
    EXPECT_STREQ(e.what(), "PathException");
    EXPECT_EQ(base::show(e), "PathException");
  }
}

std::string sampleArchive() {
  return writeUstar({ustarDirectory(ustarPathOrThrow("app", true)),
                     ustarFile(ustarPathOrThrow("app\\lib\\.conf", false), "{\"a\":1}"),
                     ustarFile(ustarPathOrThrow("app/empty", false), ""),
                     ustarFile(ustarPathOrThrow(std::string(120, 'p') + "/" + std::string(90, 'n'), false),
                               std::string(513, 'x'))});
}

class UstarWriter : public testsupport::PinnedEnvironment {};

TEST_F(UstarWriter, BytesAndGnuTarListing) {
  const std::string archive = sampleArchive();
  EXPECT_EQ(archive.size(), 10240u);
  EXPECT_TRUE(testsupport::matchesGolden("src/fixtures/sample.tar", archive));
  const auto listing = gzelltest::gnuTarListing(archive);
  if (!listing) return;
  EXPECT_EQ(*listing,
            "drwxr-xr-x 0/0               0 1970-01-01 00:00 app/\n"
            "-rw-r--r-- 0/0               7 1970-01-01 00:00 app/lib/.conf\n"
            "-rw-r--r-- 0/0               0 1970-01-01 00:00 app/empty\n"
            "-rw-r--r-- 0/0             513 1970-01-01 00:00 " +
                std::string(120, 'p') + "/" + std::string(90, 'n') + "\n");
}

TEST(TarReader, EntriesInTheReadersForm) {
  const auto read = readTarEntries(sampleArchive());
  EXPECT_FALSE(read.readError);
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_EQ(read.entries[0], (TarEntry{"app\\", TarEntryKind::Directory, ""}));
  EXPECT_EQ(read.entries[1], (TarEntry{"app\\lib\\.conf", TarEntryKind::File, "{\"a\":1}"}));
  EXPECT_EQ(read.entries[2], (TarEntry{"app\\empty", TarEntryKind::File, ""}));
  EXPECT_EQ(read.entries[3].path, std::string(120, 'p') + "\\" + std::string(90, 'n'));
  EXPECT_EQ(read.entries[3].content, std::string(513, 'x'));
}

TEST(TarReader, EndsWithAReadError) {
  EXPECT_EQ(readTarEntries(""), TarEntries{});
  const auto garbage = readTarEntries("this is not a tar archive at all");
  EXPECT_TRUE(garbage.entries.empty());
  EXPECT_TRUE(garbage.readError);
  // Cut inside the third entry's header: the first two come, then the error.
  std::string archive = sampleArchive();
  archive.resize(3 * 512 + 100);
  const auto cut = readTarEntries(archive);
  ASSERT_EQ(cut.entries.size(), 2u);
  EXPECT_EQ(cut.entries[1].path, "app\\lib\\.conf");
  EXPECT_TRUE(cut.readError);
  // A damaged checksum in the second header.
  archive = sampleArchive();
  archive[512 + 148] = '7';
  const auto bad = readTarEntries(archive);
  EXPECT_EQ(bad.entries.size(), 1u);
  EXPECT_TRUE(bad.readError);
}

TEST(TarReader, MembersClaimingMoreThanTheArchiveHoldsAreDamage) {
  // Each archive is read once under an address-space limit first: were a
  // claim believed, the read would reserve or fill gigabytes, and that fails
  // there instead of taking the machine.  Under AddressSanitizer, where such
  // limits mean nothing, only the checks that follow run.
  // The second header claims 2^40 bytes: nothing of that is reserved, and
  // the archive ends with a read error after the first entry.
  std::string huge = sampleArchive();
  gzelltest::patchUstarSize(huge, 512, std::uint64_t{1} << 40);
  // A GNU sparse member whose 7 bytes of data lie behind 8 GiB of holes.
  std::string sparse = sampleArchive();
  gzelltest::patchUstarHeader(sparse, 512, 156, 1, "S");
  gzelltest::patchUstarHeader(sparse, 512, 257, 8, std::string("ustar  \0", 8));
  gzelltest::patchUstarHeader(sparse, 512, 386, 24, "77777777000 00000000007 ");  // one chunk: offset, length
  gzelltest::patchUstarHeader(sparse, 512, 483, 12, "77777777777");                // the size with holes
  for (const auto& [what, archive, error] : {std::tuple{"huge size", huge, std::optional<std::string>()},
                                             std::tuple{"sparse", sparse, std::optional(damagedArchiveText)}}) {
    if (testsupport::memoryLimitsApply()) {
      const auto bounded =
          testsupport::runWithMemoryLimit(std::size_t{256} << 20, [&] { (void)readTarEntries(archive); });
      ASSERT_TRUE(bounded.ok) << what << ": " << bounded.what;
    }
    const auto read = readTarEntries(archive);
    ASSERT_EQ(read.entries.size(), 1u) << what;
    EXPECT_EQ(read.entries[0].path, "app\\") << what;
    ASSERT_TRUE(read.readError) << what;
    if (error) {
      EXPECT_EQ(*read.readError, *error) << what;
    }
  }
}

TEST(TarReader, UnsafeMemberPathsAreRefused) {
  for (const std::string name : {"/etc/passwd", "app/../../x", "..", "app\\..\\x", "C:/x"}) {
    std::string archive = sampleArchive();
    gzelltest::patchUstarName(archive, 512, name);
    EXPECT_THROW(readTarEntries(archive), TarException) << name;
  }
  std::string archive = sampleArchive();
  gzelltest::patchUstarName(archive, 512, "app/..x/y");
  EXPECT_EQ(readTarEntries(archive).entries.at(1).path, "app\\..x\\y");
}

// The writer refuses the same paths, and what it stores reads back.
TEST(TarReader, SegmentsThatDecodeToDotsAreRefused) {
  // A WebDAV server decodes the escapes of a path before it resolves it.
  const std::pair<const char*, bool> cases[] = {
      {"app/%2e%2e/other/f", false}, {"%2E%2e", false},      {"app/.%2e/f", false}, {"app\\%2e\\f", false},
      {"a/%2e%2e%2fx/f", false},     {"a/x%5c%2e%2e/f", false}, {"a/%2e", false}, {"a/%2E/b", false},
      {"./app/f", true},  // a plain "." is the folder itself
      {"app/%2ex/f", true},          {"app/%2/f", true},     {"app/%25/f", true},   {"app/%%2e/f", true},
  };
  for (const auto& [path, inside] : cases) {
    EXPECT_EQ(isRelativeInside(path), inside) << path;
    std::string archive = sampleArchive();
    gzelltest::patchUstarName(archive, 512, path);
    if (inside)
      EXPECT_NO_THROW(readTarEntries(archive)) << path;
    else
      EXPECT_THROW(readTarEntries(archive), TarException) << path;
    for (const bool directory : {false, true}) {
      const auto stored = toUstarPath(path, directory);
      EXPECT_EQ(stored.has_value(), inside) << path;
      if (stored) {
        EXPECT_NO_THROW(readTarEntries(writeUstar({UstarEntry{*stored, directory, {}}}))) << path;
      }
    }
  }
}

}  // namespace
