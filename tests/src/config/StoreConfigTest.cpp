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
  state.localServer = "https://eu.example/";
  EXPECT_EQ(storeConfigFromState(state), (StoreConfig{"https://master.example", "https://eu.example/"}));
  state.masterServer = "";
  EXPECT_EQ(base::writeJson(storeConfigToJson(storeConfigFromState(state))),
            R"({"store-config":{"region-url":"https://eu.example/","site-url":""}})");
  EXPECT_EQ(base::writeJson(storeConfigToJson({"a\"b", "c\\d"})),
            R"({"store-config":{"region-url":"c\\d","site-url":"a\"b"}})");
  EXPECT_EQ(base::show(StoreConfig{"a", "b"}), R"(StoreConfig {siteUrl = "a", regionUrl = "b"})");
}

TEST(AppConfig, FileReader) {
  const std::vector<std::pair<std::string, AppConfig>> cases = {
      {R"({"admin_email":"a@b.example"})", {"a@b.example"}},
      {R"( { "x": 1, "admin_email" : "é\"\\" } )", {"é\"\\"}},
      {R"({"admin_email":null})", {}},
      {R"({"admin_email":5})", {}},
      {R"({"other":"a@b"})", {}},
      {R"(["a@b"])", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(decodeAppConfig(bytes), expected) << bytes;
}

TEST(AppConfig, WrittenForm) {
  EXPECT_EQ(encodeAppConfig("a@b.example"), R"({"admin_email":"a@b.example"})");
  EXPECT_EQ(encodeAppConfig(""), R"({"admin_email":""})");
  EXPECT_EQ(encodeAppConfig("q\"b\\/\x01\n日"), "{\"admin_email\":\"q\\\"b\\\\/\\u0001\\n日\"}");
}

using AppConfigFile = gzelltest::HomeFixture;

TEST_F(AppConfigFile, RemembersTheAddress) {
  EXPECT_EQ(loadAppConfig(), AppConfig{});
  saveAppConfig("admïn@example.com");
  EXPECT_EQ(loadAppConfig(), AppConfig{"admïn@example.com"});
  platform::replaceFile(configDir() / "app.conf", R"({"admin_email":"x@y","other":[1]})");
  EXPECT_EQ(loadAppConfig(), AppConfig{"x@y"});
  saveAppConfig("");
  EXPECT_EQ(platform::readFileBytes(configDir() / "app.conf"), R"({"admin_email":""})");
}

}  // namespace
