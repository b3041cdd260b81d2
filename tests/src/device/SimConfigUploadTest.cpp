// The store configuration and store key uploads against the simulated MFP,
// which keeps every archive handed to RestoreBackupData.
#include <gtest/gtest.h>

#include "base/Base64.hpp"
#include "base/Json.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "src/config/Constants.hpp"
#include "src/device/ZellWithErrorsConfig.hpp"
#include "support/Golden.hpp"
#include "support/SimMfp.hpp"
#include "tests/src/config/HomeFixture.hpp"
#include "tests/src/device/BundleFixtures.hpp"

namespace {

using namespace gzell;

// Each test calls an upload function against a fresh simulated MFP and then reads back, through
// restores(), the archives that the MFP recorded. The application state in cell is part of the
// input, because the configuration archive is built from it.
class SimConfigUpload : public gzelltest::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    sim = std::make_unique<testsupport::SimMfp>();
    sim->setState(R"({"xws_apps": [{"AppID": "7C1562B4", "Name": "Bazaro", "Version": "2.4", "AppType": "1",
                      "State": "Running", "VendorName": "T"}]})");
    // The member starts with an empty address, since the simulator's address is known only after
    // it has been created; the usable record replaces it here.
    device = zell::testing::webPlatformDevice(zell::MFPFamily::Orvo, sim->address());
    // These are the same two addresses as in the ConfigArchive fixture of
    // TarBundleUploaderTest.cpp. Both compare with config-archive.tar, so a change in one place
    // has to be made in the other and in the golden file.
    dzb::modifyAppState(cell, [](dzb::InstallerAppState& s) {
      s.masterServer = "https://master.example";
      s.regionSites = {"https://eu.example"};
    });
  }
  // The archives the device received, in order, as (AppID, bytes).
  std::vector<std::pair<std::string, std::string>> restores() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto state = base::Json::parse(sim->state());
    // The key is absent from the state when nothing was restored, which gives an empty list and
    // not a parse failure.
    if (!state.contains("xws_restores")) return out;
    for (const auto& r : state["xws_restores"])
      out.emplace_back(r["AppID"].get<std::string>(), base::base64Decode(r["archive_b64"].get<std::string>()).value());
    return out;
  }

  std::unique_ptr<testsupport::SimMfp> sim;
  zell::MFPDevice device = zell::testing::webPlatformDevice(zell::MFPFamily::Orvo, "");
  zell::ServiceComm credentials = zell::WebAPIComm{"Admin", "xws-secret", 8091};
  zell::AppPackageInfo description{storeAppId, "Bazaro", "2.4", "1", "T", "0"};
  dzb::AppStateCell cell{dzb::InstallerAppState{}};
  // Entries read from a tar carry backslashes, which is why the tests name the application folder
  // "shop\\" although it is written "shop/" here.
  TarEntries bundle = readTarEntries(gzelltest::tarOf({{"shop/", ""},
                                                       {"shop/INF/", ""},
                                                       {"shop/INF/app.info", gzelltest::infoJson("Bazaro")},
                                                       {"shop/INFO.txt", "sibling"},
                                                       {"shop/app/index.html", "<html/>"}}));
};

TEST_F(SimConfigUpload, ConfigurationArchiveReachesTheApplication) {
  base::ScopedLogCapture log;
  uploadAppConfig(libraryDevice(), cell, device, credentials, description, cell.read(), "adm\"in", "shop\\", bundle);
  const auto got = restores();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "7C1562B4");
  EXPECT_TRUE(testsupport::matchesGolden("src/fixtures/config-archive.tar", got[0].second));
  // The quote in the password forces escaping inside the archive's JSON; here the captured lines
  // are searched for the password as typed.
  for (const auto& line : log.handler().records()) EXPECT_EQ(line.message.find("adm\"in"), std::string::npos);
}

TEST_F(SimConfigUpload, RefusedRestoreIsXwsConfigFailed) {
  sim->setState(R"({"xws_failures": {"RestoreBackupData": {"code": 2, "details": "busy"}}})");
  base::ScopedLogCapture log;
  try {
    uploadAppConfig(libraryDevice(), cell, device, credentials, description, cell.read(), "pw", "shop\\", bundle);
    FAIL() << "no error";
  } catch (const ZellError& e) {
    EXPECT_EQ(e.kind(), ZellErrorKind::XWSConfigFailed);
  }
  EXPECT_EQ(log.messages("ZellWrapper"),
            std::vector<std::string>{"Error uploading config to the MFP - Code 2; message: busy"});
  // The failure set above is still in force, so the key upload, which also ends in
  // RestoreBackupData, raises as well.
  EXPECT_THROW(uploadDzbKey(libraryDevice(), device, credentials, storeAppId, "k3y"), ZellError);
}

TEST_F(SimConfigUpload, StoreKeyArchive) {
  uploadDzbKey(libraryDevice(), device, credentials, storeAppId, "k3y");
  uploadDzbKey(libraryDevice(), device, credentials, storeAppId, "\"é\"");
  const auto got = restores();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "7C1562B4");
  EXPECT_TRUE(testsupport::matchesGolden("src/fixtures/key-archive.tar", got[0].second));
  const auto entries = readTarEntries(got[1].second).entries;
  ASSERT_EQ(entries.size(), 2u);
  // Entry 0 is the lib folder and entry 1 the key file. The two UTF-8 bytes C3 A9 of "é" arrive as
  // the single byte E9.
  EXPECT_EQ(entries[1].content, "\"\xE9\"");  // one byte per character

  // A character above U+00FF: nothing is sent and the key is not logged.
  base::ScopedLogCapture log;
  EXPECT_THROW(uploadDzbKey(libraryDevice(), device, credentials, storeAppId, "k€y"), ZellError);
  EXPECT_EQ(restores().size(), 2u);
  EXPECT_EQ(log.messages("ZellWrapper"),
            std::vector<std::string>{"The store key holds a character the key file cannot carry; it was not uploaded"});
  // An application ID too long for a tar path fails while the archive is built, so the error is a
  // TarException and the count of restores stays at 2.
  EXPECT_THROW(uploadDzbKey(libraryDevice(), device, credentials, std::string(200, 'a'), "k"), TarException);
  EXPECT_EQ(restores().size(), 2u);
}

TEST(KeyFileBytes, OneBytePerCharacter) {
  // An empty key gives empty bytes, which differs from std::nullopt, the result for a key that
  // cannot be carried.
  EXPECT_EQ(keyFileBytes(""), "");
  EXPECT_EQ(keyFileBytes("abc"), "abc");
  // C3 BF decodes to 3 * 64 + 63 = 255, the last value that fits one byte; C4 80 on the next line
  // is 4 * 64 = 256 and is refused.
  EXPECT_EQ(keyFileBytes("\xC3\xBF"), "\xFF");             // U+00FF
  EXPECT_EQ(keyFileBytes("\xC4\x80"), std::nullopt);       // U+0100
  EXPECT_EQ(keyFileBytes("\xF0\x9F\x98\x80"), std::nullopt);
  EXPECT_EQ(keyFileBytes("a\xE9z"), "a\xE9z");             // a stray byte stands for itself
}

}  // namespace
