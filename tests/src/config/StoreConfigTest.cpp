/*
 * Checks two small configurations in their written forms. The store configuration is derived from
 * the installer state and turned into JSON. The application configuration is decoded from bytes,
 * encoded again, and finally saved and loaded as app.conf inside the fixture's home.
 */
#include "src/config/StoreConfig.hpp"

#include <gtest/gtest.h>

#include "base/Show.hpp"
#include "platform/Folders.hpp"
#include "src/config/AppConfig.hpp"
#include "src/config/Locations.hpp"
#include "tests/src/config/HomeFixture.hpp"

namespace {

using namespace gzell;

TEST(StoreConfig, FromTheStateAndAsJson) {
  dzb::InstallerAppState state;
  state.masterServer = "https://master.example";
  EXPECT_EQ(base::writeJson(storeConfigToJson(storeConfigFromState(state))),
            R"({"store-config":{"region-url":"https://master.example","site-url":"https://master.example"}})");
  // Until now the empty local server made the region URL fall back to the master server; once set,
  // it is used as it stands, trailing slash included.
  state.localServer = "https://eu.example/";
  EXPECT_EQ(storeConfigFromState(state), (StoreConfig{"https://master.example", "https://eu.example/"}));
  state.masterServer = "";
  EXPECT_EQ(base::writeJson(storeConfigToJson(storeConfigFromState(state))),
            R"({"store-config":{"region-url":"https://eu.example/","site-url":""}})");
  // The struct holds the site URL first, but the JSON puts region-url first, so the first value
  // given here comes out last.
  EXPECT_EQ(base::writeJson(storeConfigToJson({"a\"b", "c\\d"})),
            R"({"store-config":{"region-url":"c\\d","site-url":"a\"b"}})");
  EXPECT_EQ(base::show(StoreConfig{"a", "b"}), R"(StoreConfig {siteUrl = "a", regionUrl = "b"})");
}

TEST(AppConfig, FileReader) {
  using Read = std::expected<AppConfig, std::string>;
  // A null or absent member reads as the default configuration, while a value of another type is
  // an error. For "not json" the reader accepts n as the start of null and stops at o, hence
  // column 2.
  const std::vector<std::pair<std::string, Read>> cases = {
      {R"({"admin_email":"a@b.example"})", AppConfig{"a@b.example"}},
      {R"( { "x": 1, "admin_email" : "é\"\\" } )", AppConfig{"é\"\\"}},
      {R"({"admin_email":null})", AppConfig{}},
      {R"({"other":"a@b"})", AppConfig{}},
      {R"({"admin_email":5})", std::unexpected(R"(its member "admin_email" must be a text)")},
      {R"(["a@b"])", std::unexpected("it is not a JSON object")},
      {"not json", std::unexpected("it is not valid JSON (line 1, column 2)")},
      {"", std::unexpected("it is not valid JSON (line 1, column 1)")},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(decodeAppConfig(bytes), expected) << bytes;
}

TEST(AppConfig, WrittenForm) {
  EXPECT_EQ(encodeAppConfig("a@b.example"), R"({"admin_email":"a@b.example"})");
  EXPECT_EQ(encodeAppConfig(""), R"({"admin_email":""})");
  // Quotes, backslashes and control characters are escaped; the slash and the non-ASCII character
  // go out unchanged.
  EXPECT_EQ(encodeAppConfig("q\"b\\/\x01\n日"), "{\"admin_email\":\"q\\\"b\\\\/\\u0001\\n日\"}");
}

using AppConfigFile = gzelltest::HomeFixture;

TEST_F(AppConfigFile, RemembersTheAddress) {
  EXPECT_EQ(loadAppConfig(), AppConfig{});
  saveAppConfig("admïn@example.com");
  EXPECT_EQ(loadAppConfig(), AppConfig{"admïn@example.com"});
  platform::replaceFile(configDir() / "app.conf", R"({"admin_email":"x@y","other":[1]})");
  EXPECT_EQ(loadAppConfig(), AppConfig{"x@y"});
  // Saving an empty address keeps the file and its member, and replaces the whole content, so the
  // "other" member from above is gone.
  saveAppConfig("");
  EXPECT_EQ(platform::readFileBytes(configDir() / "app.conf"), R"({"admin_email":""})");
}

}  // namespace
