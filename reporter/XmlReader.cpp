/*
 * Turns a text into a tree of nodes by recursive descent. parseElement wraps the text and settings
 * in one Parse, and parseElementAt handles markup, tag name, attributes, text and, by calling
 * itself, the children. Steps pass on the index of the next unread character, and a missing index
 * ends the parse at every level above. All levels share the Parse, so the count of kept nodes and
 * the first recorded error hold for the whole tree.
 */
#include "reporter/XmlReader.hpp"

#include <cctype>

namespace qlp::xml {
namespace {

using Pos = std::size_t;
constexpr Pos none = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

Pos skipBlanks(std::string_view t, Pos p) {
  while (p < t.size() && isBlank(t[p])) ++p;
  return p;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool startsWithNoCase(std::string_view t, Pos p, std::string_view what) {
  if (p > t.size() || t.size() - p < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if (lower(t[p + i]) != lower(what[i])) return false;
  return true;
}

// A backslash makes the next character ordinary; the first other c, or the end.
Pos scanToChar(std::string_view t, Pos p, char c) {
  while (p < t.size()) {
    if (t[p] == '\\') {
      p += 2;
      continue;
    }
    if (t[p] == c) return p;
    ++p;
  }
  return t.size();
}

// Where the marker ends when it matches at p (escape characters passed over,
// ASCII case ignored); none otherwise.
Pos matchMarker(std::string_view t, Pos p, std::string_view marker, char e) {
  // True right after a passed escape character, so that the second of two in a row is compared as
  // an ordinary one. With a backslash as e, the marker --> matches -\-> at 0 and ends at 4.
  bool skipped = false;
  std::size_t k = 0;
  while (k < marker.size()) {
    if (p >= t.size()) return none;
    const char c = t[p];
    if (e != 0 && c == e && !skipped) {
      skipped = true;
      ++p;
      continue;
    }
    skipped = false;
    if (lower(c) != lower(marker[k])) return none;
    ++p;
    ++k;
  }
  return p;
}

struct Found {
  Pos start = none;
  Pos end = none;
};

Found findMarker(std::string_view t, Pos from, std::string_view marker, char e) {
  bool skipped = false;
  for (Pos p = from; p < t.size(); ++p) {
    // An escape character is no starting place itself but does not hide a marker behind it: in
    // a\--> the match starts at 2 and ends at 5.
    if (e != 0 && t[p] == e && !skipped) {
      skipped = true;
      continue;
    }
    skipped = false;
    if (const Pos end = matchMarker(t, p, marker, e); end != none) return {p, end};
  }
  return {};
}

std::string format(std::string_view pattern, std::string_view a, std::string_view b = {}) {
  std::string out;
  bool first = true;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "%s") {
      out += first ? a : b;
      first = false;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void recordError(ParseSettings& s, int code, Pos at, std::string text) {
  // Nothing here resets errorSeen, so settings used for a second parse still hold the first one's
  // error unless the caller clears it.
  if (s.errorSeen) return;
  s.errorSeen = true;
  s.errorAt = at;
  s.errorCode = code;
  s.errorText = std::move(text);
}

// One parse: its settings and how many nodes and attributes it has kept.
struct Parse {
  std::string_view t;
  ParseSettings& s;
  std::size_t kept = 0;
  // Counts one more node or attribute; false once the settings' cap is passed.
  bool keepOne() { return ++kept <= s.maxNodes; }
};

// Stores a located text or attribute value: trimmed, unescaped, decoded as
// the settings say.  An empty range leaves the target as it was.
void storeText(std::string& target, std::string_view t, Pos begin, Pos end, const ParseSettings& s) {
  if (end > t.size()) end = t.size();
  if (s.trimText) {
    while (begin < end && std::isspace(static_cast<unsigned char>(t[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(t[end - 1]))) --end;
  }
  if (begin >= end) return;
  const std::string_view range = t.substr(begin, end - begin);
  // Escapes go before entity references, so a backslash does not protect a reference: \&lt;
  // becomes &lt; and then <.
  target = s.escapeChar != 0 ? unescape(range, s.escapeChar) : std::string(range);
  if (s.decodeEntities && s.entities != nullptr) target = replaceEntityRefs(target, *s.entities);
}

Pos findAny(std::string_view t, Pos p, std::string_view chars) {
  return p >= t.size() ? none : t.find_first_of(chars, p);
}

// Reads attributes up to the > or / that ends the start tag and returns the index of that
// character, still unread, for the caller to examine.
std::optional<Pos> parseAttributes(XmlNode& node, Pos p, Parse& parse) {
  const std::string_view t = parse.t;
  ParseSettings& s = parse.s;
  for (;;) {
    if (p >= t.size()) return std::nullopt;
    p = skipBlanks(t, p);
    if (p >= t.size()) return std::nullopt;
    if (t[p] == '>' || t[p] == '/') return p;
    const Pos nameEnd = findAny(t, p, " =");
    if (nameEnd == none) {
      recordError(s, 4, p, format("<%s> attribute has error ", node.name));
      return std::nullopt;
    }
    if (!parse.keepOne()) return std::nullopt;
    // The owner pointer relies on the node staying where it is. Children live behind unique_ptr
    // and do not move when their parent's vector grows, but moving the root would leave the owner
    // and parent pointers to it stale.
    node.attributes.push_back({std::string(t.substr(p, nameEnd - p)), {}, &node});
    p = skipBlanks(t, nameEnd);
    if (p >= t.size() || t[p] != '=') continue;
    p = skipBlanks(t, p + 1);
    Pos begin = p, end = p;
    if (p < t.size() && (t[p] == '"' || t[p] == '\'')) {
      const char quote = t[p];
      begin = end = p + 1;
      while (end < t.size() && t[end] != quote) end += t[end] == '\\' ? 2 : 1;
      // Stepping two characters over a backslash can pass the end. In "a\"b" with the opening
      // quote at 0, end goes 1, 2, 4, 5 and stops at the last quote. A quote that never closes
      // takes the rest of the text, and the next round fails.
      if (end > t.size()) end = t.size();
      p = end < t.size() ? end + 1 : t.size();
    } else {
      end = findAny(t, p, " >");
      if (end == none) end = t.size();
      p = end;
    }
    storeText(node.attributes.back().value, t, begin, end, s);
  }
}

struct Markup {
  Pos pos = 0;
  bool nodeEnds = false;  // a comment or CDATA section was the node
};

// Comments, CDATA sections and processing instructions before a tag.
std::optional<Markup> parseMarkup(XmlNode& node, Pos p, Parse& parse) {
  const std::string_view t = parse.t;
  const ParseSettings& s = parse.s;
  struct Kind {
    std::string_view open, close, name;
    XmlNodeType type;
  };
  static constexpr Kind kinds[] = {{"<!--", "-->", "#COMMENT", XmlNodeType::CommentNode},
                                   {"<![CDATA[", "]]>", "#CDATA", XmlNodeType::CDataNode}};
  for (bool moved = true; moved;) {
    moved = false;
    p = skipBlanks(t, p);
    if (startsWithNoCase(t, p, "<?")) {
      const Found f = findMarker(t, p, "?>", s.escapeChar);
      if (f.end == none) return std::nullopt;
      p = f.end;
      moved = true;
    }
    for (const Kind& k : kinds) {
      p = skipBlanks(t, p);
      if (!startsWithNoCase(t, p, k.open)) continue;
      const Found f = findMarker(t, p, k.close, s.escapeChar);
      if (f.end == none) return std::nullopt;
      const Pos contentStart = p + k.open.size();
      // Below a parent, the comment or section joins the parent's children and the call ends,
      // leaving the given node nameless. A node without a parent has nowhere to put it, so there
      // it is skipped.
      if (node.parent != nullptr) {
        if (!parse.keepOne()) return std::nullopt;
        auto child = std::make_unique<XmlNode>();
        child->name = k.name;
        // The search for the end starts at the opening marker, so the two can overlap. In a
        // comment of five characters, the opening marker and a >, the end marker is found at 2,
        // before the content start at 4, and the subtraction would wrap.
        child->value = f.start > contentStart ? std::string(t.substr(contentStart, f.start - contentStart)) : "";
        child->parent = node.parent;
        child->type = k.type;
        node.parent->children.push_back(std::move(child));
        return Markup{f.end, true};
      }
      p = f.end;
      moved = true;
    }
  }
  return Markup{p, false};
}

// Returns the index after the element, or that of an end tag met before any element, left unread
// for the caller. In that case, and when a comment or CDATA section was stored, the node gets no
// name, which is how the loop below knows there is no child to keep.
std::optional<Pos> parseElementAt(XmlNode& node, Pos pos, Parse& parse, int depth) {
  const std::string_view t = parse.t;
  ParseSettings& s = parse.s;
  clearNode(node);
  if (depth > s.maxDepth) return std::nullopt;
  Pos p = pos >= t.size() ? none : t.find('<', pos);
  if (p == none) return std::nullopt;
  if (t.substr(p, 2) == "</") return p;
  const auto markup = parseMarkup(node, p, parse);
  if (!markup) return std::nullopt;
  if (markup->nodeEnds) return markup->pos;
  p = markup->pos;
  if (p >= t.size()) return p;
  if (t[p] != '<') {
    p = t.find('<', p);
    if (p == none) return std::nullopt;
  }
  // Tested again because skipped markup may stand right before the parent's end tag.
  if (t.substr(p, 2) == "</") return p;

  const Pos nameEnd = findAny(t, p + 1, " />\t\r\n");
  if (nameEnd == none) return std::nullopt;
  node.name = std::string(t.substr(p + 1, nameEnd - p - 1));
  const auto stop = parseAttributes(node, nameEnd, parse);
  if (!stop) return std::nullopt;
  p = *stop;
  if (t[p] == '/') {
    if (p + 1 < t.size() && t[p + 1] == '>') return p + 2;
    recordError(s, 1, p + 1, "Element must be closed.");
    return std::nullopt;
  }
  ++p;  // past ">"
  // The element's text: what follows the start tag, or, when that is blank,
  // the first text that is not blank after one of its children.  Whether the
  // value is blank is worked out once per stored text, not at every child,
  // so that a long blank text before many children costs no more than its
  // length.
  bool valueBlank = isBlankText(node.value);
  // Returns true only when it moved p over a text. In <a>  <b/>x</a> without trimming, the value
  // is first the two blanks and then, as these are blank, the x after the child.
  auto takeText = [&] {
    if (!valueBlank || p >= t.size() || t[p] == '<') return false;
    const Pos end = scanToChar(t, p, '<');
    storeText(node.value, t, p, end, s);
    valueBlank = isBlankText(node.value);
    p = end;
    return true;
  };
  takeText();
  while (p < t.size()) {
    // Counted before the descent, so that the cap also holds while nested levels are still open.
    if (!parse.keepOne()) return std::nullopt;
    auto child = std::make_unique<XmlNode>();
    child->parent = &node;
    child->type = node.type;
    const auto next = parseElementAt(*child, p, parse, depth + 1);
    if (!next) return std::nullopt;
    if (!child->name.empty()) node.children.push_back(std::move(child));
    else --parse.kept;  // nothing kept: a comment or CDATA section counted itself
    p = *next;
    if (t.substr(p, 2) == "</") {
      const Pos nameStart = skipBlanks(t, p + 2);
      const Pos endName = findAny(t, nameStart, " >");
      if (endName == none) {
        recordError(s, 2, nameStart, format("it must be closed with </%s>", node.name));
        return std::nullopt;
      }
      const std::string_view name = t.substr(nameStart, endName - nameStart);
      p = endName + 1;
      if (name == node.name) return p;
      // When tolerated, the stray end tag is passed over and the element stays open: in
      // <b>x</c></b> the </c> is ignored and </b> closes b.
      if (!s.tolerateEndTagMismatch) {
        recordError(s, 3, p, format("'<%s> ... </%s>' is not wel-formed.", node.name, name));
        return std::nullopt;
      }
    } else if (!takeText() && p < t.size() && t[p] != '<') {
      p = scanToChar(t, p, '<');  // a later text is passed over
    }
  }
  return t.size();  // the end of the text closes the element
}

}  // namespace

void clearNode(XmlNode& node) {
  node.children.clear();
  node.attributes.clear();
}

const std::vector<EntityRef>& standardEntities() {
  static const std::vector<EntityRef> table = {
      {'&', "&amp;"}, {'"', "&quot;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"}};
  return table;
}

std::optional<std::size_t> parseElement(XmlNode& node, std::string_view text, std::size_t pos,
                                        ParseSettings& settings) {
  Parse parse{text, settings};
  return parseElementAt(node, pos, parse, 0);
}

const XmlAttr* findAttribute(const XmlNode& node, std::string_view name) {
  for (const auto& a : node.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

bool isBlankText(std::string_view text) {
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Replaced text is not looked at again: &amp;lt; gives &lt; and not <. The first matching table
// entry wins, and no reference may be empty, because i would then stand still.
std::string replaceEntityRefs(std::string_view text, const std::vector<EntityRef>& entities) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const EntityRef* hit = nullptr;
    for (const auto& e : entities)
      if (text.substr(i, e.reference.size()) == e.reference) {
        hit = &e;
        break;
      }
    if (hit != nullptr) {
      out += hit->character;
      i += hit->reference.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// What follows the escape character gets no special meaning: a backslash and n give the letter n,
// two backslashes give one, and a single one at the end vanishes.
std::string unescape(std::string_view range, char escapeChar) {
  std::string out;
  bool dropped = false;
  for (const char c : range) {
    if (c == escapeChar && !dropped) {
      dropped = true;
      continue;
    }
    dropped = false;
    out += c;
  }
  return out;
}

}  // namespace qlp::xml
