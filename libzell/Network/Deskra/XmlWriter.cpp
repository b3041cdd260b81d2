/*
 * Turns element trees into request text: the builders assemble nodes, and one recursive write
 * walks them in document order, appending to a single string that is passed down by reference.
 * Texts and attribute values go through appendEscaped, which throws on a character it must refuse,
 * so a failed call hands back no half-written text.
 */
#include "libzell/Network/Deskra/XmlWriter.hpp"

#include <cstdio>

namespace zell {

// Compares whole trees, since comparing the children comes back here for nested elements. Order
// counts: the same two attributes in swapped order make the elements unequal.
bool operator==(const XmlElement& a, const XmlElement& b) {
  return a.name == b.name && a.attributes == b.attributes && a.children == b.children;
}

XmlElement xmlElement(std::string name, std::vector<XmlNode> children) {
  return XmlElement{std::move(name), {}, std::move(children)};
}

XmlElement xmlElement(std::string name, std::vector<XmlAttribute> attributes, std::vector<XmlNode> children) {
  return XmlElement{std::move(name), std::move(attributes), std::move(children)};
}

XmlElement xmlTextElement(std::string name, std::string text) {
  return XmlElement{std::move(name), {}, {XmlText{std::move(text)}}};
}

namespace {

enum class Context { Text, Attribute };

[[noreturn]] void refuse(const std::string& where, unsigned code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", code);
  throw XmlWriteError("Cannot write the XML request: " + where + " holds the character " + hex +
                      ", which XML does not allow");
}

// Appends value escaped for its context; where names the element or
// attribute for the error text (never the value: it may be a password).
void appendEscaped(std::string& out, const std::string& value, Context context, const std::string& where) {
  const bool attr = context == Context::Attribute;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // char may be signed: without this conversion the UTF-8 bytes from 0x80 up would be negative
    // and fall under the 0x20 test.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') refuse(where, u);
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
    if (u == 0xEF && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xBE)
      refuse(where, 0xFFFE | (static_cast<unsigned char>(value[i + 2]) & 1u));
    switch (c) {
      case '<': out += "&lt;"; break;
      case '&': out += "&amp;"; break;
      // Looks at the output rather than at value, so "]]" ending one text node and ">" opening the
      // next are caught too. For example a]]>b becomes a]]&gt;b.
      case '>': out += (attr || out.ends_with("]]")) ? "&gt;" : ">"; break;
      case '"': out += attr ? "&quot;" : "\""; break;
      case '\'': out += attr ? "&apos;" : "'"; break;
      // An XML parser turns a raw line feed or tab in an attribute value into a space, so only the
      // reference form survives reading.
      case '\n': out += attr ? "&#10;" : "\n"; break;
      case '\r': out += attr ? "&#13;" : "\r"; break;
      case '\t': out += attr ? "&#9;" : "\t"; break;
      default: out += c;
    }
  }
}

void write(std::string& out, const XmlNode& node, const std::string& parent) {
  if (const auto* text = std::get_if<XmlText>(&node)) {
    appendEscaped(out, text->text, Context::Text, "the text of element " + parent);
    return;
  }
  const auto& e = std::get<XmlElement>(node);
  out += '<';
  out += e.name;
  for (const auto& a : e.attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    appendEscaped(out, a.value, Context::Attribute, "attribute " + a.name + " of element " + e.name);
    out += '"';
  }
  // Tests for child nodes, not for content: an element holding one empty text has a child and
  // takes the longer path below.
  if (e.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& child : e.children) write(out, child, e.name);
  out += "</";
  out += e.name;
  out += '>';
}

}  // namespace

std::string writeXml(const XmlForest& trees) {
  std::string out;
  for (const auto& tree : trees) write(out, tree, "(document)");
  return out;
}

std::string renderXmlDocument(const XmlForest& trees, const std::string& failureText) {
  // One document root, one text; the count is checked all the same so that
  // a change of writer cannot send a partial request.
  const std::vector<std::string> texts{writeXml(trees)};
  if (texts.size() != 1) throw base::UserError(failureText);
  return texts.front();
}

}  // namespace zell
