/*
 * Pins down how XML replies are read into lists of values, and how integers are read from their
 * text. runXmlReader parses a text and hands the document node to a reader, which is a plain
 * function returning a list; the tests build such readers from elementTexts, elementsNamed and the
 * combinators that chain, filter and multiply lists. Text that cannot be parsed gives an empty
 * list and a line on standard error. Result lists stop at maxReaderResults, so large replies stay
 * bounded.
 */
#include "libzell/Network/Deskra/XmlReply.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zell {
namespace {

using Texts = std::vector<std::string>;

// Runs a text reader over text, capturing standard error.
struct CapturedRun {
  Texts values;
  std::string stderrText;
};
// Googletest allows one capture of standard error at a time, so each call has to end its own with
// GetCapturedStderr before the next begins.
template <typename Reader>
CapturedRun runCapturing(Reader reader, const std::string& text) {
  testing::internal::CaptureStderr();
  Texts values = runXmlReader(reader, text);
  return {values, testing::internal::GetCapturedStderr()};
}

// The name is copied into the returned reader, which is run after this function has ended.
auto textsOf(std::string name) {
  return [name](pugi::xml_node root) { return elementTexts(root, name); };
}

TEST(XmlReply, TextsNotWellFormedReadAsEmptyWithOneLineOnStderr) {
  // Besides cut-off and mismatched tags, two root elements and a document without any root count
  // as not well-formed. Even then the first a of the two-root text is not returned.
  for (const std::string text : {"", "not xml", "<a>1", "<a>1</b>", "<a>1</a><a>2</a>", "<!-- only a comment -->"}) {
    SCOPED_TRACE(text);
    const CapturedRun run = runCapturing(textsOf("a"), text);
    EXPECT_TRUE(run.values.empty());
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_TRUE(run.stderrText.starts_with("XML reply is not well-formed: ")) << run.stderrText;
  }
  // An XML declaration and a line break after the root are allowed and print nothing.
  const CapturedRun ok = runCapturing(textsOf("a"), "<?xml version=\"1.0\"?>\n<a>1</a>\n");
  EXPECT_EQ(ok.values, Texts{"1"});
  EXPECT_EQ(ok.stderrText, "");
}

TEST(XmlReply, ParseSettings) {
  struct Case {
    std::string text;
    // One item per run of text and not per element, so a comment or child element in the middle
    // splits the text in two. An empty element gives no item, and text of nested elements does not
    // count. Both character references for code point 233 come out as the UTF-8 bytes c3 a9.
    Texts texts;  // elementTexts "v"
  };
  const std::vector<Case> cases = {
      {"<v> </v>", {" "}},                                  // whitespace-only text kept
      {"<v>a<!-- c -->b</v>", {"a", "b"}},                  // comments dropped
      {"<v><![CDATA[x<y]]></v>", {"x<y"}},                  // CDATA is text
      {"<v>&lt;&amp;&#233;&#xE9;</v>", {"<&\xc3\xa9\xc3\xa9"}},  // predefined entities, character references
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><v>\xc3\xa9</v>", {"\xc3\xa9"}},  // bytes unchanged
      {"<v>\xe9</v>", {"\xe9"}},                            // a byte that is not UTF-8 stays as it came
      {"<r><e:v>1</e:v><v>2</v><V>3</V></r>", {"2"}},       // names exact, prefix included
      {"<v>1<x/>2</v>", {"1", "2"}},
      {"<v/>", {}},
      {"<v><w>deep</w></v>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runXmlReader(textsOf("v"), c.text), c.texts);
  }
}

TEST(XmlReply, NoDocumentTypeOrExternalEntityIsEverLoaded) {
  // An external DTD and entity on an unreachable address: nothing is fetched,
  // nothing expands, the document still reads.
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://192.0.2.1/r.dtd\" ["
      "<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY big \"aaaaaaaaaa\">]>"
      "<r><v>&x;</v><v>&big;</v><v>ok</v></r>";
  const Texts texts = runXmlReader(textsOf("v"), text);
  // An element holding an unknown entity still gives its one text, so the positions of the others
  // do not shift.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].find("root:"), std::string::npos);
  EXPECT_EQ(texts[2], "ok");
}

TEST(XmlReply, ElementsNamedTakesTopMostMatchesInDocumentOrder) {
  const std::string text = "<a><x n='1'><x n='inner'/></x><b><c><x n='2'/></c></b><x n='3'/></a>";
  auto names = [](std::size_t limit) {
    return [limit](pugi::xml_node root) {
      return mapValues(elementsNamed(root, "x", limit), [](pugi::xml_node n) { return std::string(n.attribute("n").value()); });
    };
  };
  // A match is not searched further, so the x named inner, which lies inside the first one, is
  // missing. Matches at different depths still come in document order.
  EXPECT_EQ(runXmlReader(names(maxReaderResults), text), (Texts{"1", "2", "3"}));
  EXPECT_EQ(runXmlReader(names(2), text), (Texts{"1", "2"}));  // stop at the second
  // Over a node that itself carries the name: that node alone.
  const auto self = runXmlReader(
      [](pugi::xml_node root) {
        // Started on an x, the search returns that x and does not go into it. The three outer
        // matches therefore give three results, where a search of their content would have found
        // only inner.
        return thenEach(elementsNamed(root, "x"), [](pugi::xml_node x) { return elementsNamed(x, "x"); });
      },
      text);
  EXPECT_EQ(self.size(), 3u);
  // Readers get the document node and not the root element; its own name is never a match.
  EXPECT_TRUE(runXmlReader([](pugi::xml_node root) { return elementsNamed(root, "#document"); }, text).empty());
}

TEST(XmlReply, DeepNestingAndManyMatchesStayBounded) {
  std::string deep;
  // A search that called itself once per level would risk running out of stack at 200000 levels.
  for (int i = 0; i < 200000; ++i) deep += "<d>";
  deep += "<v>x</v>";
  for (int i = 0; i < 200000; ++i) deep += "</d>";
  EXPECT_EQ(runXmlReader(textsOf("v"), deep), Texts{"x"});

  std::string many = "<r>";
  for (std::size_t i = 0; i < maxReaderResults + 10; ++i) many += "<v>1</v>";
  many += "</r>";
  // Ten matches more than the cap are in the text, and the surplus is dropped without an error.
  EXPECT_EQ(runXmlReader(textsOf("v"), many).size(), maxReaderResults);
  // A combination of two large lists stops at the cap as well.
  const auto pairs = runXmlReader(
      [](pugi::xml_node root) {
        const auto vs = elementTexts(root, "v");
        return eachCombination([](const std::string& a, const std::string& b) { return a + b; }, vs, vs);
      },
      many);
  // The full product would have the square of maxReaderResults items, so the cap has to apply
  // while combining and not afterwards.
  EXPECT_EQ(pairs.size(), maxReaderResults);
}

TEST(XmlReply, ChildReadersLookOneLevelDown) {
  const std::string text = "<r><c>1</c><c>2<c>3</c></c><w><c>4</c></w></r>";
  const auto direct = runXmlReader(
      [](pugi::xml_node root) {
        return thenEach(elementsNamed(root, "r"), [](pugi::xml_node r) { return childElementText(r, "c"); });
      },
      text);
  // The 3 lies in a c inside another c and the 4 in a c under w, so neither is a child of r.
  // thenEach joins the lists found for each r into one.
  EXPECT_EQ(direct, (Texts{"1", "2"}));
  const auto count = runXmlReader(
      [](pugi::xml_node root) {
        return thenEach(elementsNamed(root, "r"), [](pugi::xml_node r) { return childElements(r, "c"); });
      },
      text);
  EXPECT_EQ(count.size(), 2u);
}

TEST(XmlReply, ArrowHelperGivesOneAbsentValueWhenNothingIsThere) {
  using Opts = std::vector<std::optional<std::string>>;
  auto run = [](const std::string& text) {
    return runXmlReader([](pugi::xml_node root) { return xmlReplyArrowHelper(root, "v"); }, text);
  };
  // Blank and empty elements count as nothing there. The single absent value keeps a product over
  // several fields from becoming empty because one field is missing.
  EXPECT_EQ(run("<r><v> \n\t</v><v/></r>"), Opts{std::nullopt});
  EXPECT_EQ(run("<r/>"), Opts{std::nullopt});
  // Once there is a real text, blank ones are dropped and leave no absent value in their place.
  EXPECT_EQ(run("<r><v>a</v><v> </v><v>b</v></r>"), (Opts{"a", "b"}));
}

TEST(XmlReply, Combinators) {
  const std::vector<int> none;
  EXPECT_EQ(orElse(std::vector<int>{1}, [] { return std::vector<int>{2}; }), std::vector<int>{1});
  // The second list stands in only when the first is empty; the two are never joined.
  EXPECT_EQ(orElse(none, [] { return std::vector<int>{2}; }), std::vector<int>{2});
  EXPECT_EQ(filterValues(std::vector<int>{1, 2, 3, 4}, [](int x) { return x % 2 == 0; }), (std::vector<int>{2, 4}));
  const auto combos = eachCombination([](std::string a, int b) { return a + std::to_string(b); },
                                      Texts{"A", "B"}, std::vector<int>{1, 2});
  // The last list varies fastest, so all pairs of A come before those of B.
  EXPECT_EQ(combos, (Texts{"A1", "A2", "B1", "B2"}));
  // One empty list empties the whole product, as there is nothing to pair its partners with.
  EXPECT_TRUE(eachCombination([](std::string a, int b) { return a + std::to_string(b); }, Texts{"A"}, none).empty());
  // Where one value is wanted, the walk stops at the limit: f runs no more often.
  int calls = 0;
  const auto firstTwo = eachCombinationUpTo(
      2,
      [&](std::string a, int b) {
        ++calls;
        return a + std::to_string(b);
      },
      Texts{"A", "B", "C"},
      std::vector<int>{1, 2, 3});
  EXPECT_EQ(firstTwo, (Texts{"A1", "A2"}));
  // Nine pairs are possible, and the function ran just for the two that were kept.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(exactlyOne(std::vector<int>{7}, "x"), 7);
  try {
    // Two values are as wrong as none, and the text passed in becomes the error message unchanged.
    exactlyOne(std::vector<int>{7, 8}, "Pattern match failure in do expression at X:1:2-3");
    FAIL();
  } catch (const base::UserError& e) {
    EXPECT_STREQ(e.what(), "Pattern match failure in do expression at X:1:2-3");
  }
  EXPECT_THROW(exactlyOne(none, "x"), base::UserError);
}

// Only space, tab, carriage return and line feed count as blank. This is narrower than the space
// readIntText skips, which includes the vertical tab and the no-break space.
TEST(XmlReply, IsNonBlank) {
  EXPECT_FALSE(isNonBlank(""));
  EXPECT_FALSE(isNonBlank(" \t\r\n "));
  EXPECT_TRUE(isNonBlank(" \n a \t"));
  EXPECT_TRUE(isNonBlank("\xc2\xa0"));  // a no-break space is not blank here
  EXPECT_TRUE(isNonBlank("\v"));
}

TEST(ReadIntText, AcceptedTexts) {
  // Values outside the 32-bit range wrap instead of failing: 4294967297 is 2^32 + 1 and gives 1,
  // 2147483648 becomes the smallest int, and 0xFFFFFFFF gives -1. A leading zero does not mean
  // octal, which needs 0o, and parentheses may be nested around the number and its sign.
  const std::vector<std::pair<std::string, int>> cases = {
      {" 42 ", 42},         {"-3", -3},          {"- 3", -3},           {"(5)", 5},
      {"( (-5) )", -5},     {"07", 7},           {"0x1F", 31},          {"0X1f", 31},
      {"0o10", 8},          {"0O17", 15},        {"\n\t12\r\n", 12},    {"\xc2\xa0" "12\xe3\x80\x80", 12},
      {"\v12\f", 12},       {"4294967297", 1},   {"2147483648", -2147483648}, {"-2147483649", 2147483647},
      {"0xFFFFFFFF", -1},   {"0", 0},            {"-0", 0},             {"000", 0},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(readIntText(text), value);
  }
}

TEST(ReadIntText, RefusedTexts) {
  // The whole text must be one integer, so 7.0 and 1e3 are refused though their values are whole.
  // A minus may stand inside parentheses but not before them, a plus is never accepted, and a
  // stray byte that is not valid UTF-8 is no space.
  for (const std::string text : {"", " ", "+5", "3.7", "7.0", "1e3", "80a", "1 2", "(5", "5)", "-(5)", "--5",
                                 "0x", "0xg", "0o8", "08x", "x", "\xe9", "1\xc2", "\xa0" "1"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(readIntText(text), base::ConversionError);
  }
  // The deferred form does not throw when made; the failure shows in ok and is raised by get. A
  // bad number in a field that is not used therefore does no harm.
  const base::Deferred<int> bad = deferredIntText("80a");
  EXPECT_FALSE(bad.ok());
  EXPECT_THROW((void)bad.get(), base::ConversionError);
  EXPECT_EQ(deferredIntText(" 80 ").get(), 80);
}

}  // namespace
}  // namespace zell
