#pragma once
// Request documents as small element trees, and the one writer that turns
// them into text.  Markup is never put together from strings elsewhere.
//
// A tree is elements (qualified name, ordered attributes, ordered children)
// and text nodes.  Namespace declarations are ordinary attributes and stay
// where they were put.  Names are written as built; texts and attribute
// values are escaped:
//
//   character        in text        in attribute values
//   <                &lt;           &lt;
//   &                &amp;          &amp;
//   >                as is, but     &gt;
//                    &gt; after "]]"
//   "  '             as is          &quot;  &apos;
//   LF CR TAB        as is          &#10;  &#13;  &#9;
//
// Every other character is written as itself (no character references for
// non-ASCII).  The control characters that XML 1.0 forbids (U+0000..U+001F
// but tab, LF and CR; U+FFFE, U+FFFF) cannot be written at all: XmlWriteError.
// No XML declaration, no indentation, no line break of the writer's own.

#include <string>
#include <variant>
#include <vector>

#include "base/Errors.hpp"

namespace zell {

struct XmlNode;

struct XmlAttribute {
  std::string name;
  std::string value;
  friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

struct XmlText {
  std::string text;
  friend bool operator==(const XmlText&, const XmlText&) = default;
};

struct XmlElement {
  std::string name;  // "prefix:local" or "local"
  std::vector<XmlAttribute> attributes;
  std::vector<XmlNode> children;
  friend bool operator==(const XmlElement&, const XmlElement&);
};

struct XmlNode : std::variant<XmlElement, XmlText> {
  using std::variant<XmlElement, XmlText>::variant;
};

// The trees of one request document, in order (normally one envelope).
using XmlForest = std::vector<XmlNode>;

// Builders.
XmlElement xmlElement(std::string name, std::vector<XmlNode> children = {});
XmlElement xmlElement(std::string name, std::vector<XmlAttribute> attributes, std::vector<XmlNode> children);
// An element whose one child is a text node (an empty text still gives
// <name></name>).
XmlElement xmlTextElement(std::string name, std::string text);

// A text that holds a character XML does not allow.
class XmlWriteError : public base::IOError {
 public:
  using base::IOError::IOError;
};

// The trees written one after another, with nothing between them.
std::string writeXml(const XmlForest& trees);

// Renders a request document: the texts that writing the trees under one
// document root yields, which must be exactly one (it always is); none or
// several raise base::UserError(failureText).
std::string renderXmlDocument(const XmlForest& trees, const std::string& failureText);

}  // namespace zell
