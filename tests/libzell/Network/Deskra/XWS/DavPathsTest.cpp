/*
 * Tests how paths become WebDAV addresses and how a local application folder becomes an upload
 * plan. Path functions are checked with plain strings; planning is checked on a temporary folder
 * tree, whose result is a list of remote folders to create and pairs of local file and remote
 * path. Overlay folders below "_mfp" hold files for one device family or platform, and their
 * contents are planned as if they lay in the folder that contains "_mfp".
 */
#include "libzell/Network/Deskra/XWS/DavPaths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "support/TempDir.hpp"

namespace zell {
namespace {

using testing::webPlatformDevice;

TEST(DavPaths, NormalizeDavPath) {
  // Backslashes become slashes and a missing leading slash is added, nothing more: doubled
  // slashes, a trailing slash and dot segments all stay.
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"}, {"a\\b", "/a/b"}, {"/a//b/", "/a//b/"}, {"\\\\x", "//x"}, {"apps/./..", "/apps/./.."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeDavPath(in), out) << in;
}

TEST(DavPaths, DeviceDavUrlKeepsHostAndPortAndAddsNoOther) {
  EXPECT_EQ(deviceDavUrl("192.168.1.20", "apps\\store\\x.js"), "https://192.168.1.20/DAV/XWS/apps/store/x.js");
  EXPECT_EQ(deviceDavUrl("mfp:8443", "/a"), "https://mfp:8443/DAV/XWS/a");
}

TEST(DavPaths, DeviceDavUrlEncodesEachSegment) {
  // Slashes separate segments and stay, while the rest is encoded byte by byte: the two UTF-8
  // bytes of the accented letter become %C3%A9. A percent sign becomes %25, so "%2e%2e" cannot
  // turn into ".." on the device.
  const std::pair<const char*, const char*> cases[] = {
      {"shop/a#b/x?.html", "/shop/a%23b/x%3F.html"},
      {"s/%2e%2e/other", "/s/%252e%252e/other"},  // an escape stays text
      {"my app\\caf\xC3\xA9/", "/my%20app/caf%C3%A9/"},
      {"a+b;c=d&e@f:g", "/a%2Bb%3Bc%3Dd%26e%40f%3Ag"},
      {"-._~Az09", "/-._~Az09"},
      {"", "/"},
  };
  for (const auto& [path, urlPath] : cases)
    EXPECT_EQ(deviceDavUrl("mfp", path), std::string("https://mfp/DAV/XWS") + urlPath) << path;
}

TEST(DavPaths, FolderChain) {
  using V = std::vector<std::string>;
  // Parents come before their children, so creating the folders in this order finds each parent in
  // place.
  EXPECT_EQ(davFolderChain("/apps/store"), (V{"/apps", "/apps/store"}));
  EXPECT_EQ(davFolderChain("apps\\store\\"), (V{"/apps", "/apps/store"}));
  // Empty segments are dropped here, unlike in normalizeDavPath, which keeps the doubled slash. A
  // path made only of slashes therefore names no folder.
  EXPECT_EQ(davFolderChain("/a//b/"), (V{"/a", "/a/b"}));
  EXPECT_EQ(davFolderChain(""), V{});
  EXPECT_EQ(davFolderChain("/\\/"), V{});
}

TEST(DavPaths, FileFilterSkipsExactNamesOnly) {
  // Whole names are compared, with regard to case, so ".gitignore.bak" and ".Git" are kept
  // although they resemble skipped names.
  for (const char* skipped : {".", "..", ".git", "cabal-dev", ".gitignore"}) EXPECT_FALSE(bundleFileFilter(skipped));
  for (const char* kept : {".Git", ".gitignore.bak", "git", "index.html"}) EXPECT_TRUE(bundleFileFilter(kept));
}

TEST(DavPaths, FamilyNamesAreTheFamiliesOwn) {
  EXPECT_EQ(familyName(MFPFamily::Calvendy), "Calvendy");
  EXPECT_EQ(familyName(MFPFamily::OrvoSBK_2nd), "OrvoSBK_2nd");
  EXPECT_EQ(familyName(MFPFamily::Unknown), "Unknown");
}

TEST(DavPaths, BundleRemotePathDropsOverlayFolders) {
  const auto dev = webPlatformDevice(MFPFamily::Calvendy, "mfp");
  // The four local paths lead to the same remote path: "_mfp" and the overlay name after it are
  // both removed, whether that name is a family or a platform, and with either kind of slash.
  for (const char* local : {"C:\\tmp\\b\\js\\x.js", "C:\\tmp\\b\\_mfp\\Calvendy\\js\\x.js",
                            "C:\\tmp\\b\\_mfp\\XWS1\\js\\x.js", "/tmp/b/_mfp/XWS2/js/x.js"}) {
    // The root has to be written in the same style as the local path, since it is the part cut off
    // the front.
    const std::string root = local[0] == '/' ? "/tmp/b" : "C:\\tmp\\b";
    EXPECT_EQ(bundleRemotePath(dev, "/apps/store", root, local), "/apps/store/js/x.js") << local;
  }
  // Without "_mfp" the family's name is an ordinary folder.
  EXPECT_EQ(bundleRemotePath(dev, "/apps/store", "/b", "/b/Calvendy/x"), "/apps/store/Calvendy/x");
  // A remote base ending with "/" gives a double slash, which is kept.
  EXPECT_EQ(bundleRemotePath(dev, "/apps/", "/b", "/b/x"), "/apps//x");
  // A root whose own folders carry an overlay name is not cut into.
  EXPECT_EQ(bundleRemotePath(dev, "/apps", "/XWS2/b", "/XWS2/b/_mfp/Calvendy/x"), "/apps/x");
}

class DavBundleTree : public ::testing::Test {
 protected:
  // Creates missing parent folders first, because opening a file for writing does not create them.
  void file(const std::string& rel, const std::string& content = "x") {
    const auto p = dir.path() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << content;
  }
  void folder(const std::string& rel) { std::filesystem::create_directories(dir.path() / rel); }
  std::string root() const { return dir.path().string(); }
  std::string local(const std::string& rel) const { return root() + "/" + rel; }

  testsupport::TempDir dir;
  MFPDevice calvendy = webPlatformDevice(MFPFamily::Calvendy, "mfp");
};

// The tree mixes ordinary files with a skipped .git folder, an overlay for another family and an
// empty folder. Neither .git nor the Orvo overlay may show up in the plan, and "_mfp" itself must
// not become a remote folder.
TEST_F(DavBundleTree, PlansFoldersInOrderAndFilesPerFolder) {
  file("a.html");
  file("b.html");
  file("css/a.css");
  file("css/_mfp/Calvendy/b.css");
  file("css/_mfp/Orvo/c.css");
  file(".git/config");
  file("_mfp/XWS1/index.html");
  file("index.html");
  folder("img/empty");

  // The root is passed twice: first as the base that is cut off local paths, last as the folder
  // where the walk starts.
  const auto plan = collectXws1Bundle(calvendy, root(), "/apps/store", root());
  // The folders leading to the remote base are planned too, and so is img/empty, although no file
  // goes into it.
  EXPECT_EQ(plan.folders,
            (std::vector<std::string>{"/apps", "/apps/store", "/apps/store/css", "/apps/store/img", "/apps/store/img/empty"}));
  using P = std::pair<std::string, std::string>;
  // Two local files share the remote path /apps/store/index.html. The overlay's comes later, so
  // uploading in this order leaves the overlay's version on the device.
  EXPECT_EQ(plan.files, (std::vector<P>{
                            // the folder's own files, reversed; then the overlay and subfolders in listing order
                            {local("index.html"), "/apps/store/index.html"},
                            {local("b.html"), "/apps/store/b.html"},
                            {local("a.html"), "/apps/store/a.html"},
                            {local("_mfp/XWS1/index.html"), "/apps/store/index.html"},
                            {local("css/a.css"), "/apps/store/css/a.css"},
                            {local("css/_mfp/Calvendy/b.css"), "/apps/store/css/b.css"},
                        }));
}

TEST_F(DavBundleTree, FamilyOverlayWinsOverFallbackAndFallbackIsPerPlatform) {
  file("_mfp/Calvendy/f.js");
  file("_mfp/XWS1/one.js");
  file("_mfp/XWS2/two.js");
  using P = std::pair<std::string, std::string>;
  // A family folder replaces the platform folder altogether: one.js is not planned although
  // nothing in the family folder has that name.
  EXPECT_EQ(collectXws1Bundle(calvendy, root(), "/s", root()).files,
            (std::vector<P>{{local("_mfp/Calvendy/f.js"), "/s/f.js"}}));

  // With the family folder gone, the fallback applies, and which one depends on the function
  // called: XWS1 for the first, XWS2 for the second.
  std::filesystem::remove_all(dir.path() / "_mfp/Calvendy");
  EXPECT_EQ(collectXws1Bundle(calvendy, root(), "/s", root()).files,
            (std::vector<P>{{local("_mfp/XWS1/one.js"), "/s/one.js"}}));
  EXPECT_EQ(collectXws2Bundle(calvendy, root(), "/s", root()).files,
            (std::vector<P>{{local("_mfp/XWS2/two.js"), "/s/two.js"}}));

  const auto unknown = webPlatformDevice(MFPFamily::Unknown, "mfp");
  // "Unknown" is treated like another family name, so a folder of that name is used as its
  // overlay.
  file("_mfp/Unknown/u.js");
  EXPECT_EQ(collectXws2Bundle(unknown, root(), "/s", root()).files,
            (std::vector<P>{{local("_mfp/Unknown/u.js"), "/s/u.js"}}));
}

TEST_F(DavBundleTree, PlainFileNamedOverlayIsNeverUploaded) {
  // Here the overlay name belongs to a file, so there is no folder to look into, and the file
  // itself must not be planned; only a.js remains.
  file("_mfp", "not a folder");
  file("a.js");
  const auto plan = collectXws2Bundle(calvendy, root(), "/s", root());
  EXPECT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.folders, std::vector<std::string>{"/s"});
}

TEST_F(DavBundleTree, UnreadableFolderThrows) {
  // The root exists and only the starting folder is missing. That must throw, since an empty plan
  // would look like a bundle without files.
  EXPECT_THROW(collectXws1Bundle(calvendy, root(), "/s", local("missing")), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace zell
