#pragma once
// The report file's own lenient XML reader.  It works on one text in memory
// and builds a tree of XmlNode records; it decodes the five standard entity
// references, takes the backslash as an escape character in texts and
// attribute values, accepts an element that the end of the text closes and
// skips processing instructions.  It has no namespaces, no character
// references, no DOCTYPE handling.  Failure is a missing result; some
// failures also record their code, position and message in ParseSettings.
// Positions are byte indexes into the (UTF-8) text.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlp::xml {

enum class XmlNodeType { ElementNode = 0, InstructionNode = 1, CommentNode = 2, CDataNode = 3 };

struct XmlNode;

struct XmlAttr {
  std::string name;
  std::string value;
  const XmlNode* owner = nullptr;
};

struct XmlNode {
  std::string name;   // "#COMMENT" and "#CDATA" for those nodes
  std::string value;  // an element's text; a comment's or CDATA section's raw content
  XmlNode* parent = nullptr;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::vector<XmlAttr> attributes;
  XmlNodeType type = XmlNodeType::ElementNode;
};

// Empties children and attributes; name and value stay.
void clearNode(XmlNode& node);

struct EntityRef {
  char character;
  std::string_view reference;  // "&amp;" ...
};

// &amp; &quot; &apos; &lt; &gt;, in this order.
const std::vector<EntityRef>& standardEntities();

// Error codes: 1 "Element must be closed.", 2 "it must be closed with </%s>",
// 3 "'<%s> ... </%s>' is not wel-formed.", 4 "<%s> attribute has error ".
struct ParseSettings {
  bool trimText = false;
  bool decodeEntities = true;
  const std::vector<EntityRef>* entities = &standardEntities();
  char escapeChar = '\\';  // 0: none
  bool tolerateEndTagMismatch = false;
  // Nesting deeper than this fails the parse (without an error record).
  int maxDepth = 256;
  // So does a parse that would keep more nodes and attributes than this
  // (together), which bounds its memory whatever the text holds.
  std::size_t maxNodes = 100000;
  // The first error recorded; later ones change nothing.
  bool errorSeen = false;
  std::size_t errorAt = 0;
  int errorCode = 0;
  std::string errorText;
};

// Parses the element that starts at the first "<" from pos into node (with
// everything inside it); the position right after it, or nothing on failure.
// A comment, processing instruction or CDATA section that never closes fails.
std::optional<std::size_t> parseElement(XmlNode& node, std::string_view text, std::size_t pos,
                                        ParseSettings& settings);

// The node's first attribute of that name (letter case counts), or none.
const XmlAttr* findAttribute(const XmlNode& node, std::string_view name);

// Empty, or white space only.
bool isBlankText(std::string_view text);

// The text with each whole reference of the table replaced by its character,
// in one pass.
std::string replaceEntityRefs(std::string_view text, const std::vector<EntityRef>& entities);

// The range with each escape character dropped that does not follow a
// dropped one (so e followed by any character keeps that character).
std::string unescape(std::string_view range, char escapeChar);

}  // namespace qlp::xml
