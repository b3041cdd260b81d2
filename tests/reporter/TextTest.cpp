#include <gtest/gtest.h>

#include "reporter/Text.hpp"

namespace qlp {
namespace {

TEST(QlpText, DecodesByByteOrderMark) {
  using namespace std::string_literals;
  EXPECT_EQ(decodeTextFile("\xEF\xBB\xBF" "caf\xC3\xA9"), "café");
  EXPECT_EQ(decodeTextFile("\xFF\xFE" "a\0\xE9\0"s), "aé");
  EXPECT_EQ(decodeTextFile("\xFE\xFF\0a\0\xE9"s), "aé");
  // A surrogate pair is one character; a lone surrogate and an odd byte U+FFFD.
  EXPECT_EQ(decodeTextFile("\xFF\xFE\x3D\xD8\x00\xDE"s), "\U0001F600");
  EXPECT_EQ(decodeTextFile("\xFF\xFE\x3D\xD8x\0z"s), "\uFFFDx\uFFFD");
  EXPECT_EQ(decodeTextFile("caf\xC3\xA9"), "café");       // valid UTF-8 without a mark
  EXPECT_EQ(decodeTextFile("caf\xE9"), "café");           // else Latin-1
  EXPECT_EQ(decodeTextFile("\xC0\xAF"), "\u00C0\u00AF");  // an overlong form is no UTF-8
  // After a UTF-8 mark, bytes that are no UTF-8 become U+FFFD: the text
  // stays valid for the dialog that shows it.
  EXPECT_EQ(decodeTextFile("\xEF\xBB\xBF" "a\xE9z\xC0\xAF\xC3\xA9\xED\xA0\x80\xF0\x9F"), "a\uFFFDz\uFFFD\uFFFD\u00E9\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST(QlpText, LinesEndAtCrLfLfOrCr) {
  EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(splitLines("").empty());
}

TEST(QlpText, JoiningByCrLfKeepsTheLinesOfSplitLines) {
  for (const std::string text : {"a\r\nb\nc\rd", "a\n\nb\n", "", "\n", "\r\r", "\r\n\r", "x\r", "\n\rx"}) {
    std::string joined;
    for (const auto& line : splitLines(text)) joined += line + "\r\n";
    if (!joined.empty()) joined.resize(joined.size() - 2);
    EXPECT_EQ(joinLinesCrLf(text), joined) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace qlp
