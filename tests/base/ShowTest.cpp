#include "base/Show.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace {

using base::show;

struct Inner {
  int n;
};
std::string showsPrec(int p, const Inner& v) { return base::RecordShow("Inner").field("n", v.n).str(p); }

TEST(ShowStringLiteral, EscapeTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text ~", R"("plain text ~")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
      {std::string("\0\x01\x06", 3), R"("\NUL\SOH\ACK")"},
      {"\x0f\x10\x1b\x1f", R"("\SI\DLE\ESC\US")"},
      {"\x0eH", R"("\SO\&H")"},
      {"\x0eI", R"("\SOI")"},
      {"\x7f", R"("\DEL")"},
      {"\xc3\xa9", R"("\233")"},
      {"\xc3\xa9" "5", R"("\233\&5")"},
      {"\xc3\xa9x", R"("\233x")"},
      {"\xe2\x82\xac", R"("\8364")"},
      {"\xf0\x9f\x98\x80", R"("\128512")"},
      {"\xff", R"("\255")"},  // not UTF-8: the byte's own code
      {"q\"\\\n\xc3\xa9" "5", R"("q\"\\\n\233\&5")"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::showStringLiteral(c.in), c.out) << c.out;
}

TEST(Show, ScalarsListsMapsAndOptionals) {
  EXPECT_EQ(show(true), "True");
  EXPECT_EQ(show(-1), "-1");
  EXPECT_EQ(show(std::vector<int>{1, -2, 3}), "[1,-2,3]");
  EXPECT_EQ(show(std::vector<std::string>{}), "[]");
  EXPECT_EQ(show(std::optional<int>{}), "Nothing");
  EXPECT_EQ(show(std::optional<int>{3}), "Just 3");
  EXPECT_EQ(show(std::optional<int>{-3}), "Just (-3)");
  EXPECT_EQ(show(std::optional<std::string>{"a b"}), "Just \"a b\"");
  EXPECT_EQ(show(std::optional<Inner>{Inner{1}}), "Just (Inner {n = 1})");
  EXPECT_EQ(show(std::optional<std::optional<int>>{std::optional<int>{2}}), "Just (Just 2)");
  EXPECT_EQ(show(std::map<std::string, int>{{"b", 2}, {"a", 1}}), "fromList [(\"a\",1),(\"b\",2)]");
}

TEST(Show, RecordForm) {
  const std::string text = base::RecordShow("R")
                               .field("name", std::string("x"))
                               .field("count", -2)
                               .field("inner", Inner{4})
                               .field("list", std::vector<Inner>{Inner{1}})
                               .str(0);
  EXPECT_EQ(text, "R {name = \"x\", count = -2, inner = Inner {n = 4}, list = [Inner {n = 1}]}");
  EXPECT_EQ(base::RecordShow("R").field("a", 1).str(11), "(R {a = 1})");
  EXPECT_EQ(base::showConstructor(11, "Empty", {}), "Empty");
}

}  // namespace
