/*
 * Pins the exact JSON text of the admin cache record and the order of the known store servers.
 */
#include "libdzb/Deskra/AdminCache.hpp"

#include <gtest/gtest.h>

#include "libdzb/Deskra/Settings.hpp"

namespace {

TEST(AdminCache, EncodesTypeZeroAndTheValue) {
  EXPECT_EQ(dzb::encodeAdminCache("abc"), R"({"type":0,"value":"abc"})");
  EXPECT_EQ(dzb::encodeAdminCache(""), R"({"type":0,"value":""})");
  // The quote and the backslash gain a backslash each, while é stays as its own UTF-8 bytes
  // instead of becoming a numeric escape.
  EXPECT_EQ(dzb::encodeAdminCache("q\"b\\é"), "{\"type\":0,\"value\":\"q\\\"b\\\\é\"}");
  EXPECT_EQ(base::writeJson(dzb::adminCacheToJson({-7, "x"})), R"({"type":-7,"value":"x"})");
}

TEST(AdminCache, KnownServersProductionFirst) {
  const auto s = dzb::storeSettings();
  EXPECT_EQ(dzb::knownStoreServers(), (std::vector<std::string>{s.productionStoreUrl, s.developmentStoreUrl}));
  EXPECT_FALSE(s.productionStoreUrl.ends_with("/"));
  EXPECT_TRUE(s.productionStoreUrl.starts_with("https://"));
}

}  // namespace
