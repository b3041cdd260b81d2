/*
 * Checks the steps between a tar file and an installed application: reading a bundle and accepting
 * or refusing it, mapping its files to paths on a given MFP family, and building the configuration
 * and key archives. Input archives are made in memory with tarOf, and results are judged by
 * returned values, error texts and log lines. Paths taken from an archive use backslashes, with
 * one at the end of a folder, while device paths use forward slashes. The two built archives are
 * also compared with golden files, so the saved state and the environment are part of their input.
 */
#include "src/device/TarBundleUploader.hpp"

#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "platform/Folders.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/Constants.hpp"
#include "support/Golden.hpp"
#include "tests/src/config/HomeFixture.hpp"
#include "tests/src/device/BundleFixtures.hpp"
#include "tests/src/device/TarListing.hpp"

namespace {

using namespace gzell;
using gzelltest::infoJson;
using gzelltest::manifestJson;
using gzelltest::tarOf;

// The application folder is not passed in: readBundle derives it from where the INF description
// files lie, giving "store\\" here.
TEST(ReadBundle, OneApplicationInAFolder) {
  base::ScopedLogCapture log;
  const auto bundle = readBundle(tarOf({{"store/", ""},
                                        {"store/INF/", ""},
                                        {"store/INF/app.info", infoJson("Bazaro")},
                                        {"store/INF/app.manifest", manifestJson()},
                                        {"store/app/index.html", "<html/>"},
                                        {"other/readme", "r"}}),
                                 "Bazaro");
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->bundleAppPath, "store\\");
  EXPECT_EQ(dzb::name(bundle->bundleAppInfo), "Bazaro");
  EXPECT_EQ(dzb::appfiles(bundle->bundleManifest), std::vector<std::string>{"index.html"});
  // All six members are kept, including the folders and "other/readme", which lies outside the
  // application.
  ASSERT_EQ(bundle->bundleEntries.entries.size(), 6u);
  EXPECT_EQ(bundle->bundleEntries.entries[1].path, "store\\INF\\");
  EXPECT_EQ(log.messages("TarBundleUploader"),
            std::vector<std::string>{"Application bundle contains :: Info {name = \"Bazaro\", description = \"The "
                                     "store\", version = \"2.4\", build = \"77\", developerLink = "
                                     "\"https://d.example\", developer = \"T\"}"});
}

TEST(ReadBundle, AcceptedNamesRootFolderAndLaterDuplicates) {
  // A bundle whose INF folder is at the top is valid, and its application path is then the empty
  // string. The vendor's prefix in front of the expected name is accepted.
  const auto root = readBundle(tarOf({{"INF/app.info", infoJson("Tavrin Osselt Bazaro")},
                                      {"INF/app.manifest", manifestJson()}}),
                               "Bazaro");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->bundleAppPath, "");
  // A name of this form passes even though the caller expects "Other".
  EXPECT_TRUE(readBundle(tarOf({{"a/INF/app.info", infoJson("deskra Bazaro")}, {"a/INF/app.manifest", manifestJson()}}),
                         "Other"));
  // The later of two information files for one key is the one kept; only the
  // text suffix counts ("xINF\app.info" gives the key "x").
  const auto later = readBundle(tarOf({{"xINF/app.info", infoJson("nope")},
                                       {"xINF/app.manifest", manifestJson()},
                                       {"xINF/app.info", infoJson("Bazaro")}}),
                                "Bazaro");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->bundleAppPath, "x");
  // A read error after the description files stays at the end of the entries.
  std::string cut = tarOf({{"s/INF/app.info", infoJson("Bazaro")}, {"s/INF/app.manifest", manifestJson()},
                           {"s/app/big", std::string(2000, 'b')}});
  // Each description file takes a header block and one content block, so the first 4 * 512 bytes
  // hold both. The further 1024 bytes are the header of "big" and 512 of its 2000 bytes, so the
  // cut falls inside its content.
  cut.resize(4 * 512 + 1024);
  const auto partial = readBundle(cut, "Bazaro");
  ASSERT_TRUE(partial);
  // The cut member is not listed, but the bundle is still returned, with readError telling the
  // caller that the archive ended badly.
  EXPECT_EQ(partial->bundleEntries.entries.size(), 2u);
  EXPECT_TRUE(partial->bundleEntries.readError);
}

// Each failure has two texts: a short one returned to the caller and a fuller one in the log. Both
// are pinned.
TEST(ReadBundle, Failures) {
  struct Case {
    std::string what;
    std::string archive;
    std::string expectedName;
    std::string text;
    std::string errorLine;
  };
  const std::string info = infoJson("Bazaro"), manifest = manifestJson();
  std::string unsafe = tarOf({{"s/INF/app.info", info}, {"s/INF/app.manifest", manifest}});
  // The archive is first written with an ordinary name and then patched in its header, because the
  // project's writer refuses to store such a path.
  gzelltest::patchUstarName(unsafe, 0, "../INF/app.info");
  std::string claiming = tarOf({{"s/app/x", "x"}, {"s/INF/app.info", info}, {"s/INF/app.manifest", manifest}});
  // The false size sits on the first member, so reading stops there and the description files
  // behind it are not reached; the result is a bundle with no application.
  gzelltest::patchUstarSize(claiming, 0, std::uint64_t{1} << 40);  // was std::bad_alloc
  // An information file that is not JSON counts as absent, like one that is missing. One without a
  // name is read as a manifest under the empty key, so the bundle then has the two keys "" and
  // "store\\" and fails the count. Names are compared exactly, with case and spaces. The folder
  // "app.info/" ends in a backslash once read, so it does not match the file's suffix.
  const std::vector<Case> cases = {
      {"two applications",
       tarOf({{"a/INF/app.info", info}, {"a/INF/app.manifest", manifest}, {"b/INF/app.info", info},
              {"b/INF/app.manifest", manifest}}),
       "Bazaro", "unexpected number of apps in bundle", "bundle does not contain a single app."},
      {"empty input", "", "Bazaro", "unexpected number of apps in bundle", "bundle does not contain a single app."},
      {"no description files", tarOf({{"a/app/x", "x"}}), "Bazaro", "unexpected number of apps in bundle",
       "bundle does not contain a single app."},
      {"not an archive", std::string(700, 'z'), "Bazaro", "unexpected number of apps in bundle",
       "bundle does not contain a single app."},
      {"information lacking", tarOf({{"store/INF/app.manifest", manifest}}), "Bazaro", "appinfo not in bundle",
       "Bundle does not contain application info for store\\"},
      {"manifest lacking", tarOf({{"store/INF/app.info", info}}), "Bazaro", "manifest not in bundle",
       "Bundle does not contain application manifest for store\\"},
      {"information not JSON", tarOf({{"store/INF/app.info", "{name:"}, {"store/INF/app.manifest", manifest}}),
       "Bazaro", "appinfo not in bundle", "Bundle does not contain application info for store\\"},
      {"information without a name reads as a manifest under the empty key",
       tarOf({{"store/INF/app.info", manifest}, {"store/INF/app.manifest", manifest}}), "Bazaro",
       "unexpected number of apps in bundle", "bundle does not contain a single app."},
      {"name in other case", tarOf({{"s/INF/app.info", infoJson("bazaro")}, {"s/INF/app.manifest", manifest}}),
       "Bazaro", "app not in bundle", "Bazaro is not in this app bundle."},
      {"name with a trailing space", tarOf({{"s/INF/app.info", infoJson("Bazaro ")}, {"s/INF/app.manifest", manifest}}),
       "Bazaro", "app not in bundle", "Bazaro is not in this app bundle."},
      {"a folder only named like the information file",
       tarOf({{"s/INF/app.info/", ""}, {"s/INF/app.manifest", manifest}}), "Bazaro", "appinfo not in bundle",
       "Bundle does not contain application info for s\\"},
      {"a member claiming 2^40 bytes: a damaged archive", claiming, "Bazaro", "unexpected number of apps in bundle",
       "bundle does not contain a single app."},
      {"a member path leaving the archive", unsafe, "Bazaro", "PathException",
       "bundle holds a path outside its folder."},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps earlier lines out; comparing the whole list also fails a
    // case that logs more than one line.
    base::ScopedLogCapture log;
    const auto result = readBundle(c.archive, c.expectedName);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.text) << c.what;
    EXPECT_EQ(log.messages("TarBundleUploader"), std::vector<std::string>{c.errorLine}) << c.what;
  }
}

// The result is a path on the device, or std::nullopt for a file meant for another family or
// generation, which is then left out.
TEST(DeviceTargetPath, VariantFoldersAndTopFiles) {
  struct Case {
    std::string appFolder, relative;
    std::optional<std::string> expected;
  };
  const std::string orvo = familyFolder(zell::MFPFamily::Orvo), gen = generationFolder(zell::MFPFamily::Orvo);
  // The variant folder is searched with both its slashes in the joined path: "shop/" +
  // "_mfp/QV4/js/a.js" contains "/_mfp/QV4/", which shrinks to "/" and gives "shop/js/a.js". The
  // closing slash keeps "OrvoS" from matching "Orvo". The rule that moves .xws_config to the top
  // applies when no variant folder was removed, so "_mfp/XWS1/.xws_config" stays under "shop/",
  // but goes to the top when the application folder is empty.
  const std::vector<Case> cases = {
      {"shop/", "index.html", "shop/index.html"},
      {"shop/", "_mfp/XWS1/index.html", "shop/index.html"},
      {"shop/", "_mfp/QV4/js/a.js", "shop/js/a.js"},
      {"shop/", "_mfp/QV3/a.html", std::nullopt},
      {"shop/", "_mfp/Orvo/a.html", "shop/a.html"},
      {"shop/", "_mfp/OrvoS/a.html", std::nullopt},
      {"shop/", "_mfp/Orvo/x/_mfp/Orvo/y", "shop/x/y"},       // every occurrence goes
      {"shop/", "_mfp/Orvo/_mfp/XWS1/b", "shop/_mfp/XWS1/b"},  // only the first variant that occurs
      {"shop/", "conf/.xws_config", ".xws_config"},
      {"shop/", "m/.xws_media_type", ".xws_media_type"},
      {"shop/", "_mfp/XWS1/.xws_config", "shop/.xws_config"},
      {"", "_mfp/XWS1/a.html", "_mfp/XWS1/a.html"},  // no "/" in front of _mfp: an ordinary name
      {"", "_mfp/XWS1/.xws_config", ".xws_config"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(deviceTargetPath(c.appFolder, orvo, gen, c.relative), c.expected) << c.appFolder << c.relative;
  EXPECT_EQ(familyFolder(zell::MFPFamily::OrvoSBK_2nd), "/_mfp/OrvoSBK_2nd/");
  EXPECT_EQ(generationFolder(zell::MFPFamily::Ketla), "/_mfp/QV3/");
  // An unknown family falls back to the QV4 generation, so it still gets a usable folder name.
  EXPECT_EQ(generationFolder(zell::MFPFamily::Unknown), "/_mfp/QV4/");
}

// The configuration archive reads proxy.conf from the configuration folder
// of a fresh home.
class ConfigArchive : public gzelltest::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the TZ value just set. Listings show local time, so another zone
    // would change the text compared with the golden listing.
    tzset();
    dzb::modifyAppState(cell, [](dzb::InstallerAppState& s) {
      s.masterServer = "https://master.example";
      s.regionSites = {"https://eu.example"};
    });
  }
  // Gives a copy, so a test can alter what it passes as state without touching the cell.
  dzb::InstallerAppState state() const { return cell.read(); }

  dzb::AppStateCell cell{dzb::InstallerAppState{}};
  TarEntries bundle = readTarEntries(tarOf({{"shop/", ""},
                                            {"shop/INF/", ""},
                                            {"shop/INF/app.info", infoJson("Bazaro")},
                                            {"shop/INFO.txt", "sibling"},
                                            {"shop/app/index.html", "<html/>"}}));
};

TEST_F(ConfigArchive, PinnedBytesAndGnuTarListing) {
  const std::string archive =
      buildConfigArchive(cell, storeAppId, state(), "adm\"in", true, "shop\\", bundle);
  EXPECT_TRUE(testsupport::matchesGolden("src/fixtures/config-archive.tar", archive));
  const auto listing = gzelltest::gnuTarListing(archive);
  // Without GNU tar there is no listing to compare; the bytes have been checked by then.
  if (!listing) return;
  EXPECT_TRUE(testsupport::matchesGolden("src/fixtures/config-archive.tvf", *listing));
}

TEST_F(ConfigArchive, MarkersAndContents) {
  // Set in the cell before state() copies it, so the cell and the copy agree on this flag.
  dzb::modifyAppState(cell, [](dzb::InstallerAppState& s) { s.skipScreensaver = true; });
  auto s = state();
  s.localServer = "https://local.example";
  const auto entries = readTarEntries(buildConfigArchive(cell, "APP", s, "pw", false, "", bundle)).entries;
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  // The folder passed is "", but the bundle's INF lies under "shop\\", so no description file
  // matches and the INF folder stays empty in the archive.
  EXPECT_EQ(paths, (std::vector<std::string>{"APP\\", "APP\\lib\\", "APP\\lib\\.conf", "APP\\lib\\.proxy",
                                             "APP\\lib\\.mfp_token", "APP\\lib\\sites", "APP\\store\\",
                                             "APP\\store\\db\\", "APP\\store\\db\\INF\\", "APP\\saver\\",
                                             "APP\\saver\\screensaver.html", "APP\\.nosaver"}));
  // The local server was set just in the copy, which shows that the region address comes from the
  // state argument and not from the cell.
  EXPECT_EQ(entries[2].content,
            R"({"store-config":{"region-url":"https://local.example","site-url":"https://master.example"}})");
  // No proxy has been saved in this fresh home, which reads as disabled with a null proxy.
  EXPECT_EQ(entries[3].content, R"({"enabled":false,"proxy":null})");
  EXPECT_EQ(entries[4].content, R"({"type":0,"value":"pw"})");
  // The page leads to 7C1562B4 even though the archive is built for "APP": its target does not
  // follow the ID passed in.
  EXPECT_EQ(entries[10].content,
            "<html><head></head><body onload=\"window.location='/7C1562B4/index.py?scr=true';\"></body></html>");
  EXPECT_EQ(entries[11].content, "true");
}

TEST_F(ConfigArchive, ProxyPasswordAsStoredAndUnstorablePaths) {
  // The proxy is not an argument of buildConfigArchive, which reads the saved file, so it has to
  // be stored before the call.
  saveProxyConfig(true, ProxyGeneric{"proxy.example", 3128, ProxyAuth{true, "u", base::Secret("p\"w")}});
  const auto entries = readTarEntries(buildConfigArchive(cell, "A", state(), "pw", true, "", bundle)).entries;
  EXPECT_EQ(entries[3].content,
            R"({"enabled":true,"proxy":{"auth":{"enabled":true,"pass":"p\"w","user":"u"},"host":"proxy.example","port":3128}})");
  // The ID forms a folder entry of its own. 150 characters exceed the 100-byte name field of a
  // ustar header, and there is no inner slash at which to split it.
  EXPECT_THROW(buildConfigArchive(cell, std::string(150, 'a'), state(), "pw", true, "", bundle), TarException);
  // This path just fits as it stands: "INF/" and 150 letters make a prefix of 154 out of 155
  // bytes, and the name fills its 100. Copying it below "A/store/db/" adds 11, and a prefix of 165
  // no longer fits.
  const auto longName = readTarEntries(tarOf({{"INF/" + std::string(150, 'p') + "/" + std::string(100, 'n'), "x"}}));
  EXPECT_THROW(buildConfigArchive(cell, "A", state(), "pw", true, "", longName), TarException);
}

// The key archive depends on the ID and the key alone, so no home folder or application state is
// set up.
class KeyArchive : public testsupport::PinnedEnvironment {};

TEST_F(KeyArchive, PinnedBytesAndGnuTarListing) {
  const std::string archive = buildKeyArchive(storeAppId, "k3y");
  EXPECT_TRUE(testsupport::matchesGolden("src/fixtures/key-archive.tar", archive));
  const auto listing = gzelltest::gnuTarListing(archive);
  // Unlike the configuration test, this one must not return early when GNU tar is absent, because
  // the check on the long ID still follows.
  if (listing) {
    // The folder comes before its file, the size 3 is the length of "k3y", and the fixed time of
    // 1970 keeps the bytes the same on each run.
    EXPECT_EQ(*listing,
              "drwxr-xr-x 0/0               0 1970-01-01 00:00 7C1562B4/lib/\n"
              "-rw-r--r-- 0/0               3 1970-01-01 00:00 7C1562B4/lib/.dzb_key\n");
  }
  EXPECT_THROW(buildKeyArchive(std::string(200, 'a'), "k"), TarException);
}

}  // namespace
