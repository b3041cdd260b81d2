// The bundle upload against Apache httpd with mod_dav behind Digest over TLS.
#include <gtest/gtest.h>

#include <filesystem>

#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "libzell/Network/Deskra/XWS/DavPaths.hpp"
#include "platform/Folders.hpp"
#include "src/device/TarBundleUploader.hpp"
#include "support/Peers.hpp"
#include "tests/src/device/BundleFixtures.hpp"
#include "tests/src/device/TarListing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace gzell;
using gzelltest::infoJson;
using gzelltest::manifestJson;
using gzelltest::tarOf;

class PeerBundleUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::requireProgram("apache2")) GTEST_SKIP();
    dav = std::make_unique<testsupport::ApacheDav>();
    host = "127.0.0.1:" + std::to_string(dav->port());
    for (const char* folder : {"/DAV", "/DAV/XWS"})
      ASSERT_EQ(zell::davRequest("MKCOL", account, std::nullopt, "https://" + host + folder, std::nullopt).status, 201);
  }
  std::string file(const std::string& path) const {
    return platform::readFileBytes(dav->davRoot() / "DAV/XWS" / path).value_or("<missing>");
  }
  Bundle bundle(const std::vector<gzelltest::Member>& members) const {
    auto b = readBundle(tarOf(members), "Bazaro");
    if (!b) throw std::runtime_error(b.error());
    return std::move(*b);
  }
  int upload(zell::MFPFamily family, const Bundle& b) {
    return uploadBundle(zell::testing::webPlatformDevice(family, host), account, b,
                        [this](const std::string& text) { reports.push_back(text); });
  }

  std::unique_ptr<testsupport::ApacheDav> dav;
  std::string host;
  zell::ServiceComm account = zell::testing::davAccount("davuser", "davpass", true);
  std::vector<std::string> reports;
};

TEST_F(PeerBundleUpload, FoldersDescriptionFilesAndFamilyVariants) {
  const Bundle b = bundle({{"shop/INF/app.info", infoJson("Bazaro")},
                           {"shop/INF/app.manifest",
                            manifestJson(R"(["_mfp/XWS1/a.html","_mfp/QV3/a.html","_mfp/Orvo/a.html","js/m.js",)"
                                         R"("conf/.xws_config","listed-but-absent"])",
                                         R"(["store","store/db","js","img"])")},
                           {"shop/INFO.txt", "sibling"},
                           {"shop/app/_mfp/XWS1/a.html", "common"},
                           {"shop/app/_mfp/QV3/a.html", "old generation"},
                           {"shop/app/_mfp/Orvo/a.html", "orvo"},
                           {"shop/app/js/m.js", std::string(300000, 'm')},
                           {"shop/app/unlisted.txt", "u"},
                           {"shop/app/conf/.xws_config", "cfg"}});
  EXPECT_EQ(upload(zell::MFPFamily::Orvo, b), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"Creating store", "Creating store/db", "Creating js", "Creating img", "Installing shop/a.html",
                                               "Installing shop/a.html", "Installing shop/js/m.js",
                                               "Installing .xws_config"}));
  EXPECT_EQ(file("shop/a.html"), "orvo");  // the family's own variant is written last
  EXPECT_EQ(file("shop/js/m.js"), std::string(300000, 'm'));
  EXPECT_EQ(file(".xws_config"), "cfg");
  EXPECT_EQ(file("shop/store/db/INF/app.manifest").substr(0, 9), R"({"files":)");
  EXPECT_EQ(file("shop/store/db/INFO.txt"), "sibling");
  EXPECT_TRUE(fs::is_directory(dav->davRoot() / "DAV/XWS/shop/img"));
  EXPECT_FALSE(fs::exists(dav->davRoot() / "DAV/XWS/shop/unlisted.txt"));

  // A second upload finds every folder (405) and replaces every file (204):
  // nothing counts as refused.
  reports.clear();
  EXPECT_EQ(upload(zell::MFPFamily::Ketla, b), 0);
  EXPECT_EQ(file("shop/a.html"), "old generation");
  const auto log = dav->accessLog(40);
  EXPECT_NE(std::find(log.begin(), log.end(), "127.0.0.1 \"PUT /DAV/XWS/shop/a.html HTTP/1.1\" 204 -"), log.end());
}

TEST_F(PeerBundleUpload, RefusedRequestsAreCountedAndTheUploadGoesOn) {
  // The application folder at the archive's root: its first MKCOL goes to
  // /DAV/XWS/ itself (405); "img/x" cannot be made without "img" (409).
  const Bundle b = bundle({{"INF/app.info", infoJson("Bazaro")},
                           {"INF/app.manifest", manifestJson(R"(["_mfp/XWS1/a.html","no/dir/f"])", R"(["store","store/db","img/x"])")},
                           {"app/_mfp/XWS1/a.html", "a"},
                           {"app/no/dir/f", "f"}});
  // 409 for MKCOL img/x, PUT _mfp/XWS1/a.html (no "/" in front of _mfp: its
  // own name, whose folder is absent) and PUT no/dir/f.
  EXPECT_EQ(upload(zell::MFPFamily::Orvo, b), 3);
  const auto log = dav->accessLog(22);
  EXPECT_NE(std::find(log.begin(), log.end(), "127.0.0.1 \"MKCOL /DAV/XWS/ HTTP/1.1\" 405 262"), log.end());
  EXPECT_EQ(file("store/db/INF/app.info"), infoJson("Bazaro"));
}

TEST_F(PeerBundleUpload, WrongPasswordAndUnsafeFoldersStopBeforeWriting) {
  const Bundle b = bundle({{"s/INF/app.info", infoJson("Bazaro")}, {"s/INF/app.manifest", manifestJson("[]", "[]")}});
  account = zell::testing::davAccount("davuser", "wrong", true);
  EXPECT_THROW(upload(zell::MFPFamily::Orvo, b), zell::HttpUtilError);
  Bundle climbing = bundle({{"s/INF/app.info", infoJson("Bazaro")},
                            {"s/INF/app.manifest", manifestJson("[]", R"(["ok","../../etc"])")}});
  EXPECT_THROW(upload(zell::MFPFamily::Orvo, climbing), TarException);
  EXPECT_TRUE(reports.empty());
}

TEST_F(PeerBundleUpload, NamesWithUrlCharactersStayNamesAndEscapedDotsClimbNowhere) {
  // "#" and "?" are part of a folder's or file's name, not the URL's fragment
  // or query.
  const Bundle named = bundle({{"s/INF/app.info", infoJson("Bazaro")},
                               {"s/INF/app.manifest", manifestJson(R"(["a#b/x?.html","100%.txt"])", R"(["store","store/db","a#b"])")},
                               {"s/app/a#b/x?.html", "hash"},
                               {"s/app/100%.txt", "percent"}});
  EXPECT_EQ(upload(zell::MFPFamily::Orvo, named), 0);
  EXPECT_EQ(file("s/a#b/x?.html"), "hash");
  EXPECT_EQ(file("s/100%.txt"), "percent");

  // Another application's folder beside this one.
  ASSERT_EQ(zell::davMakeFolder(host, account, "other").status, 201);
  // A manifest folder that a server decodes to "../..": refused before any
  // request, so no collection is made at the WebDAV root.
  const Bundle climbing = bundle({{"s/INF/app.info", infoJson("Bazaro")},
                                  {"s/INF/app.manifest", manifestJson("[]", R"(["ok","%2e%2e/%2E%2e/evil"])")}});
  reports.clear();
  EXPECT_THROW(upload(zell::MFPFamily::Orvo, climbing), TarException);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(fs::exists(dav->davRoot() / "DAV/evil"));
  // An archive member of that kind (which the project's writer refuses to
  // store) makes no bundle at all.
  std::string hostile = gzelltest::tarOf({{"s/app/placeholder", "into the other app"},
                                          {"s/INF/app.info", infoJson("Bazaro")},
                                          {"s/INF/app.manifest", manifestJson(R"(["%2e%2e/other/f"])")}});
  gzelltest::patchUstarName(hostile, 0, "s/app/%2e%2e/other/f");
  EXPECT_EQ(readBundle(hostile, "Bazaro").error(), "PathException");
  // And should such a name reach the upload, it goes out escaped: the
  // server sees a name, not a step up into the other application's folder.
  Bundle sneaked = bundle({{"s/INF/app.info", infoJson("Bazaro")},
                           {"s/INF/app.manifest", manifestJson(R"(["%2e%2e/other/f"])")},
                           {"s/app/placeholder", "into the other app"}});
  sneaked.bundleEntries.entries.back().path = "s\\app\\%2e%2e\\other\\f";
  EXPECT_EQ(upload(zell::MFPFamily::Orvo, sneaked), 1);  // 409: no folder "%2e%2e" under s
  EXPECT_FALSE(fs::exists(dav->davRoot() / "DAV/XWS/other/f"));
}

}  // namespace
