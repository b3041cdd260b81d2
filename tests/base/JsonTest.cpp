#include "base/Json.hpp"

#include <gtest/gtest.h>

#include "base/Base64.hpp"

namespace {

using base::Json;
using base::writeJson;

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"l\nr\rt\t", R"("l\nr\rt\t")"},
      {std::string("\x01\x1b\x1f\b\f", 5), R"("\u0001\u001b\u001f\u0008\u000c")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"a/b<c>\x7f", "\"a/b<c>\x7f\""},
      {"日本語 é", "\"日本語 é\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // beyond U+FFFF: four UTF-8 bytes
      {"x\xED\xA0\x80y", "\"x\xEF\xBF\xBDy\""},      // a lone surrogate
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},             // not UTF-8
      {"\xC3", "\"\xEF\xBF\xBD\""},                   // cut-off sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writeJson(Json(c.text)), c.json) << c.json;
    EXPECT_EQ(base::jsonStringLiteral(c.text), c.json);
  }
}

TEST(JsonWriter, CompactValues) {
  Json o = Json::object();
  o["n"] = 0;
  o["m"] = -1;
  o["big"] = std::int64_t{-2147483648LL};
  o["u"] = 4294967296ULL;
  o["t"] = true;
  o["f"] = false;
  o["z"] = nullptr;
  o["a"] = Json::array({1, "x", Json::object()});
  o["e"] = Json::array();
  EXPECT_EQ(writeJson(o), R"({"a":[1,"x",{}],"big":-2147483648,"e":[],"f":false,"m":-1,"n":0,"t":true,"u":4294967296,"z":null})");
}

TEST(Base64, EncodeDecode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base::base64Encode(bytes), text);
    EXPECT_EQ(base::base64Decode(text), bytes);
  }
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=", "Zm=v"})
    EXPECT_EQ(base::base64Decode(bad), std::nullopt) << bad;
}

TEST(JsonWriter, OrderedObjectsKeepInsertionOrder) {
  base::OrderedJson v = base::OrderedJson::object();
  v["z"] = "a\"b";
  v["a"] = base::OrderedJson::array({1, true, nullptr});
  EXPECT_EQ(base::writeJson(v), R"({"z":"a\"b","a":[1,true,null]})");
}

}  // namespace
