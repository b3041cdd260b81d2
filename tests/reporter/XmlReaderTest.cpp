#include <gtest/gtest.h>

#include "reporter/XmlReader.hpp"
#include "support/MemoryLimit.hpp"

namespace qlp::xml {
namespace {

struct Parsed {
  bool ok = false;
  XmlNode root;
  ParseSettings settings;
};

std::unique_ptr<Parsed> parse(std::string_view text, bool tolerate = false) {
  auto p = std::make_unique<Parsed>();
  p->settings.tolerateEndTagMismatch = tolerate;
  p->ok = parseElement(p->root, text, 0, p->settings).has_value();
  return p;
}

std::string attr(const XmlNode& n, std::string_view name) {
  const XmlAttr* a = findAttribute(n, name);
  return a ? a->value : "<none>";
}

TEST(QlpXmlReader, AttributeValues) {
  struct Case {
    const char* text;
    const char* value;  // of attribute v on the root
  } cases[] = {
      {R"(<r v="a \"q\" b"/>)", R"(a "q" b)"},
      {R"(<r v='it\'s'/>)", "it's"},
      {R"(<r v="\\\\"/>)", R"(\\)"},
      {R"(<r v="&lt;&amp;"/>)", "<&"},
      {R"(<r v="a &amp b"/>)", "a &amp b"},
      {R"(<r v="&amp;lt;"/>)", "&lt;"},
      {R"(<r v=plain w="x"/>)", "plain"},
      {R"(<r v=a\ w="1"/>)", "a"},                   // an unquoted value ends at a blank even after a backslash
      {R"(<r v="C:\\Logs\\crash.txt"/>)", R"(C:\Logs\crash.txt)"},
      {R"(<r v="C:\Logs\crash.txt"/>)", "C:Logscrash.txt"},
      {R"(<r v = "spaced" />)", "spaced"},
      {R"(<r v="x" v="y"/>)", "x"},                  // the first of two
      {R"(<r v w="1"/>)", ""},                       // a name without "=" gets an empty value
      {R"(<r v=""/>)", ""},
      {"<r v=\"caf\xC3\xA9\"/>", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.text);
    ASSERT_TRUE(p->ok) << c.text;
    EXPECT_EQ(p->root.name, "r") << c.text;
    EXPECT_EQ(attr(p->root, "v"), c.value) << c.text;
  }
  EXPECT_EQ(attr(parse(R"(<r V="1"/>)")->root, "v"), "<none>");  // names are compared exactly
}

TEST(QlpXmlReader, ErrorsAndTheirTexts) {
  struct Case {
    const char* text;
    int code;
    const char* message;
    std::size_t at;
  } cases[] = {
      {"<r a=\"1\"/x>", 1, "Element must be closed.", 9},
      {"<r><c></c", 2, "it must be closed with </c>", 8},
      {"<r><c></d></r>", 3, "'<c> ... </d>' is not wel-formed.", 10},
      {"<r><c></C></r>", 3, "'<c> ... </C>' is not wel-formed.", 10},
      {"<r><c></c\t></c></r>", 3, "'<c> ... </c\t>' is not wel-formed.", 11},
      {"<x a b/>", 4, "<x> attribute has error ", 5},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.text);
    EXPECT_FALSE(p->ok) << c.text;
    EXPECT_TRUE(p->settings.errorSeen) << c.text;
    EXPECT_EQ(p->settings.errorCode, c.code) << c.text;
    EXPECT_EQ(p->settings.errorText, c.message) << c.text;
    EXPECT_EQ(p->settings.errorAt, c.at) << c.text;
  }
  // Failures that record nothing: no "<", a name running to the end, an
  // attribute list ending at the end, markup that never closes.
  for (const char* text : {"no markup", "<root", "<r a=\"1\" ", "<r><!-- open", "<r><?pi", "<r><![CDATA[x", "<!--"}) {
    const auto p = parse(text);
    EXPECT_FALSE(p->ok) << text;
    EXPECT_FALSE(p->settings.errorSeen) << text;
  }
}

TEST(QlpXmlReader, OnlyTheFirstErrorIsKept) {
  ParseSettings s;
  XmlNode a, b;
  EXPECT_FALSE(parseElement(a, "<r a=\"1\"/x>", 0, s));
  EXPECT_FALSE(parseElement(b, "<r><c></d></r>", 0, s));
  EXPECT_EQ(s.errorCode, 1);
  EXPECT_EQ(s.errorText, "Element must be closed.");
}

TEST(QlpXmlReader, TreeTextsAndMarkup) {
  auto p = parse("<?xml version=\"1.0\"?><!-- before --><r>  <!--note--><a x=\"1\">text<b/>later</a><?pi x?><c/>tail");
  ASSERT_TRUE(p->ok);
  const XmlNode& r = p->root;
  ASSERT_EQ(r.children.size(), 3u);
  EXPECT_EQ(r.children[0]->name, "#COMMENT");
  EXPECT_EQ(r.children[0]->value, "note");
  EXPECT_EQ(r.children[0]->type, XmlNodeType::CommentNode);
  EXPECT_EQ(r.children[0]->parent, &r);
  EXPECT_EQ(r.children[1]->name, "a");
  EXPECT_EQ(r.children[1]->value, "text");
  EXPECT_EQ(r.children[1]->children[0]->name, "b");
  EXPECT_EQ(r.children[2]->name, "c");
  EXPECT_EQ(r.value, "tail");  // the first text after a child, as the start tag's was blank

  p = parse("<r><![CDATA[<raw> \\&amp;]]><!-->x</r>");  // "<!-->" is a complete, empty comment
  ASSERT_TRUE(p->ok);
  ASSERT_EQ(p->root.children.size(), 2u);
  EXPECT_EQ(p->root.children[0]->name, "#CDATA");
  EXPECT_EQ(p->root.children[0]->value, "<raw> \\&amp;");
  EXPECT_EQ(p->root.children[1]->value, "");
  EXPECT_EQ(p->root.value, "x");

  p = parse("<r a=\"1\"><c d=\"2\">open");  // the end of the text closes every element
  ASSERT_TRUE(p->ok);
  EXPECT_EQ(p->root.children.at(0)->value, "open");

  p = parse("<r><c></d><e/></c><f/></r>", true);  // a mismatched end tag is skipped when tolerated
  ASSERT_TRUE(p->ok);
  ASSERT_EQ(p->root.children.size(), 2u);
  EXPECT_EQ(p->root.children[0]->children.at(0)->name, "e");
  EXPECT_EQ(p->root.children[1]->name, "f");
}

TEST(QlpXmlReader, NestingIsCapped) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<e>";
  EXPECT_FALSE(parse(deep)->ok);
  std::string shallow;
  for (int i = 0; i < 200; ++i) shallow += "<e>";
  EXPECT_TRUE(parse(shallow)->ok);
}

TEST(QlpXmlReader, LongBlankTextBeforeManyChildrenIsReadOnce) {
  // 1 MB: a blank text of 800 KB after the start tag, then 50,000 children.
  // Read again after every child, such a text took minutes; it is read once.
  std::string text = "<r>" + std::string(800000, ' ');
  for (int i = 0; i < 50000; ++i) text += "<b/>";
  text += "mid<b/> later</r>";
  const auto p = parse(text);
  ASSERT_TRUE(p->ok);
  EXPECT_EQ(p->root.children.size(), 50001u);
  EXPECT_EQ(p->root.value, "mid");  // the first text after a child that is not blank
}

TEST(QlpXmlReader, ManySmallNodesStayWithinBoundedMemory) {
  if (!testsupport::memoryLimitsApply()) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  // 8 MB of the smallest elements, attributes and comments: about 2 million
  // each, which took some 40 times the text's size in nodes.  The parse stops
  // at its node cap instead, within 64 MB.
  auto repeated = [](std::string_view open, std::string_view piece, std::string_view close) {
    std::string text(open);
    while (text.size() < (8u << 20)) text += piece;
    return text + std::string(close);
  };
  const std::string texts[] = {repeated("<r>", "<b/>", "</r>"), repeated("<r", " a", "/>"),
                               repeated("<r>", "<!---->", "</r>")};
  for (const auto& text : texts) {
    const auto outcome = testsupport::runWithMemoryLimit(std::size_t{64} << 20, [&] {
      XmlNode root;
      ParseSettings settings;
      if (parseElement(root, text, 0, settings)) throw std::runtime_error("a parse past the node cap succeeded");
    });
    EXPECT_TRUE(outcome.ok) << text.substr(0, 8) << ": " << outcome.what;
  }
  // Below the cap the same forms read whole.
  const auto p = parse("<r a b ><b/><!----></r>");
  ASSERT_TRUE(p->ok);
  EXPECT_EQ(p->root.attributes.size(), 2u);
  EXPECT_EQ(p->root.children.size(), 2u);
}

TEST(QlpXmlReader, EntitiesInOnePass) {
  EXPECT_EQ(replaceEntityRefs("&quot;&apos;&gt;&amp;amp;&bogus;", standardEntities()), "\"'>&amp;&bogus;");
  EXPECT_EQ(unescape(R"(a\\b\c\)", '\\'), R"(a\bc)");
  EXPECT_TRUE(isBlankText(" \t\r\n"));
  EXPECT_FALSE(isBlankText(" x "));
}

}  // namespace
}  // namespace qlp::xml
