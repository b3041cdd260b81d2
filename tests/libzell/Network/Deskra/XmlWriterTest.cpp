#include "libzell/Network/Deskra/XmlWriter.hpp"

#include <gtest/gtest.h>

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

namespace zell {
namespace {

TEST(XmlWriter, ExactTexts) {
  struct Case {
    XmlForest trees;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{xmlElement("a")}, "<a/>"},
      {{xmlTextElement("a", "")}, "<a></a>"},
      {{xmlElement("a"), xmlElement("b")}, "<a/><b/>"},
      {{xmlTextElement("v", "1<2&3>4")}, "<v>1&lt;2&amp;3>4</v>"},
      {{xmlTextElement("v", "q\"a'\n\r\tb")}, "<v>q\"a'\n\r\tb</v>"},
      {{xmlTextElement("v", "x]]>y]>z>")}, "<v>x]]&gt;y]>z></v>"},
      {{xmlElement("v", {XmlText{"x]]"}, XmlText{">"}})}, "<v>x]]&gt;</v>"},
      {{xmlElement("e", {{"a", "x\"y"}, {"b", "<&>'"}, {"c", "l\nc\rt\t"}}, {})},
       "<e a=\"x&quot;y\" b=\"&lt;&amp;&gt;&apos;\" c=\"l&#10;c&#13;t&#9;\"/>"},
      {{xmlElement("p:e", {{"xmlns:p", "urn:p"}, {"xmlns", "urn:d"}, {"z", "1"}, {"a", "2"}}, {xmlTextElement("c", "\xc3\xa9")})},
       "<p:e xmlns:p=\"urn:p\" xmlns=\"urn:d\" z=\"1\" a=\"2\"><c>\xc3\xa9</c></p:e>"},
      {{xmlElement("e", {{"a", "\xc3\xa9\x7f"}}, {})}, "<e a=\"\xc3\xa9\x7f\"/>"},
      {{XmlText{"top"}, xmlElement("a")}, "top<a/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(renderWebApiMessage(c.trees), c.text);
    EXPECT_EQ(renderOrbitApiMessage(c.trees), c.text);
  }
}

TEST(XmlWriter, RefusesCharactersXmlDoesNotAllow) {
  struct Case {
    XmlElement tree;
    std::string where;
  };
  const std::vector<Case> cases = {
      {xmlTextElement("UserPassword", std::string("pa\0ss", 5)), "the text of element UserPassword holds the character U+0000"},
      {xmlTextElement("v", "a\x01"), "the text of element v holds the character U+0001"},
      {xmlTextElement("v", "a\x1f"), "the text of element v holds the character U+001F"},
      {xmlElement("e", {{"k", "\x0b"}}, {}), "attribute k of element e holds the character U+000B"},
      {xmlTextElement("v", "\xef\xbf\xbe"), "holds the character U+FFFE"},
      {xmlTextElement("v", "\xef\xbf\xbf"), "holds the character U+FFFF"},
  };
  for (const auto& c : cases) {
    try {
      renderOrbitApiMessage(c.tree);
      ADD_FAILURE() << "rendered " << c.where;
    } catch (const XmlWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("pa"), std::string::npos);  // never the value itself
    }
  }
  EXPECT_EQ(renderWebApiMessage(xmlTextElement("v", "\xef\xbf\xbd")), "<v>\xef\xbf\xbd</v>");  // U+FFFD is fine
}

}  // namespace
}  // namespace zell
