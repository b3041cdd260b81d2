/*
 * Parses an XML reply into a pugixml tree, searches that tree by exact element name, converts
 * number texts to integers and keeps the byte allowance that combinations are charged to. The
 * searches return node handles into the parsed document, so it has to outlive them, while the text
 * readers copy strings out. xmlReplyArrowHelper builds on elementTexts, which joins elementsNamed
 * with elementText. readIntText and readIntegerText share one syntax parser and differ in how they
 * treat a value out of range. The allowance is the one shared state, held per thread: a
 * ReaderBudget opens it, take draws on it and the opener's destructor closes it.
 */
#include "libzell/Network/Deskra/XmlReply.hpp"

#include <cstdint>
#include <cstdio>

namespace zell {

pugi::xml_document parseXmlReply(std::string_view text) {
  pugi::xml_document doc;
  // encoding_utf8: the bytes reach the readers as they came, whatever
  // encoding a declaration names.  pugixml has no DTD processing at all, so
  // nothing external is ever fetched and no declared entity expands.
  const auto result = doc.load_buffer(text.empty() ? "" : text.data(), text.size(), xmlReplyParseOptions,
                                      pugi::encoding_utf8);
  std::string problem;
  if (!result) {
    problem = std::string(result.description()) + " at offset " + std::to_string(result.offset);
  } else {
    // pugixml accepts several top elements, so they are counted here: "<a/><b/>" parses without an
    // error but is still refused.
    int elements = 0;
    for (pugi::xml_node child : doc.children())
      if (child.type() == pugi::node_element) ++elements;
    if (elements != 1) problem = elements == 0 ? "no top element" : "more than one top element";
  }
  if (!problem.empty()) {
    // After a failure pugixml keeps what it had parsed so far; without the reset, readers would
    // find values in a broken reply.
    doc.reset();
    std::fprintf(stderr, "XML reply is not well-formed: %s\n", problem.c_str());
    std::fflush(stderr);
  }
  return doc;
}

// --- ReaderBudget ----------------------------------------------------------------

namespace {
// The budget in force on this thread: bytes left, or none.
thread_local std::optional<std::size_t> budgetLeft;
}  // namespace

std::size_t readerBudgetFor(std::size_t replySize) {
  constexpr std::size_t perByte = 32;
  // The test divides instead of multiplying so that it cannot overflow itself; a size too large
  // for the sum saturates at SIZE_MAX. A 1 MiB reply gets 64 + 32 = 96 MiB.
  return replySize > (SIZE_MAX - defaultReaderBudget) / perByte ? SIZE_MAX : defaultReaderBudget + perByte * replySize;
}

// Only the outermost object on a thread sets the allowance. One constructed inside it ignores its
// own bytes argument and leaves opened_ false, so its destructor does not end the outer budget.
ReaderBudget::ReaderBudget(std::size_t bytes) : opened_(!budgetLeft) {
  if (opened_) budgetLeft = bytes;
}

ReaderBudget::~ReaderBudget() {
  if (opened_) budgetLeft.reset();
}

bool ReaderBudget::take(std::size_t bytes) {
  // With no budget open this also answers false, so a caller needs a live ReaderBudget before the
  // first take.
  if (!budgetLeft || *budgetLeft < bytes) return false;
  *budgetLeft -= bytes;
  return true;
}

bool isNonBlank(std::string_view text) { return text.find_first_not_of(" \n\r\t") != std::string_view::npos; }

namespace {

bool isText(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

bool isElementNamed(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && name == node.name();
}

}  // namespace

std::vector<std::string> elementText(pugi::xml_node node) {
  std::vector<std::string> out;
  for (pugi::xml_node child : node.children())
    if (isText(child) && out.size() < maxReaderResults) out.emplace_back(child.value());
  return out;
}

std::vector<pugi::xml_node> childElements(pugi::xml_node node, std::string_view name, std::size_t limit) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children()) {
    if (out.size() >= limit) break;
    if (isElementNamed(child, name)) out.push_back(child);
  }
  return out;
}

std::vector<std::string> childElementText(pugi::xml_node node, std::string_view name) {
  return thenEach(childElements(node, name), elementText);
}

std::vector<pugi::xml_node> elementsNamed(pugi::xml_node node, std::string_view name, std::size_t limit) {
  std::vector<pugi::xml_node> out;
  // The walk below tests the limit after adding a match, so a limit of 0 has to be answered before
  // it.
  if (limit == 0) return out;
  if (isElementNamed(node, name)) {
    out.push_back(node);
    return out;
  }
  // Pre-order walk without recursion (a reply may nest deeply), skipping the
  // inside of every match.
  auto after = [&](pugi::xml_node n) {
    // Climbs until an ancestor has a next sibling. Stopping at node keeps the walk inside its
    // subtree, and the null handle returned then ends the loop below.
    for (; n != node; n = n.parent())
      if (pugi::xml_node s = n.next_sibling()) return s;
    return pugi::xml_node();
  };
  pugi::xml_node cur = node.first_child();
  while (cur) {
    if (isElementNamed(cur, name)) {
      out.push_back(cur);
      if (out.size() >= limit) break;
      // Moves past the match without entering it, so a same-named element nested inside is not
      // reported separately.
      cur = after(cur);
    } else if (pugi::xml_node first = cur.first_child()) {
      cur = first;
    } else {
      cur = after(cur);
    }
  }
  return out;
}

std::vector<std::string> elementTexts(pugi::xml_node node, std::string_view name, std::size_t limit) {
  // The limit counts texts: an empty element early on must not hide the
  // texts of later ones, so every element is searched.
  return thenEach(elementsNamed(node, name), elementText, limit);
}

std::vector<std::optional<std::string>> xmlReplyArrowHelper(pugi::xml_node node, std::string_view name) {
  std::vector<std::optional<std::string>> out;
  for (const std::string& text : elementTexts(node, name))
    if (isNonBlank(text)) out.emplace_back(text);
  // The single absent value keeps a record alive when its optional field is missing:
  // eachCombination yields nothing if any of its lists is empty.
  if (out.empty()) out.emplace_back(std::nullopt);
  return out;
}

// --- readIntText -----------------------------------------------------------

namespace {

// The length of the white-space character at text[i] (UTF-8), or 0.
std::size_t spaceLength(std::string_view text, std::size_t i) {
  // Reads past the end give 0, which matches none of the bytes tested below, so a sequence cut off
  // at the end of the text is not taken for a space.
  const auto b = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const unsigned c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && b(1) == 0xA0) return 2;                   // U+00A0
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;   // U+1680
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;   // U+3000
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xAF)) return 3;  // U+2000..200A, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;   // U+205F
  return 0;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base in use, so the digit loop stops at this character.
  return 99;
}

}  // namespace

namespace {

// The number syntax of readIntText.  The value is kept modulo 2^64 in
// magnitude; overflow tells whether the magnitude left the 64-bit range.
struct ParsedInt {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool overflow = false;
};

ParsedInt parseIntSyntax(std::string_view text) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (std::size_t n = spaceLength(text, i)) i += n;
  };
  auto peek = [&](std::size_t k = 0) { return i + k < text.size() ? text[i + k] : '\0'; };

  ParsedInt out;
  skipSpace();
  int parens = 0;
  while (peek() == '(') {
    ++parens;
    ++i;
    skipSpace();
  }
  // The sign is looked for after the opening parentheses: "(-5)" reads as -5, while "-(5)" finds
  // no digit after the sign and throws.
  if (peek() == '-') {
    out.negative = true;
    ++i;
    skipSpace();
  }
  unsigned base = 10;
  if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) base = 16;
  if (peek() == '0' && (peek(1) == 'o' || peek(1) == 'O')) base = 8;
  // Skips the two prefix characters before digitsStart is set, so "0x" alone counts as having no
  // digits and throws.
  if (base != 10) i += 2;
  const std::size_t digitsStart = i;
  while (i < text.size() && digitValue(text[i]) < static_cast<int>(base)) {
    const auto digit = static_cast<std::uint64_t>(digitValue(text[i]));
    // Tested before multiplying, because the product wraps silently. For 18446744073709551616 the
    // last step has magnitude 1844674407370955161 against a bound of 1844674407370955160, so
    // overflow is set; it stays set for the rest of the number.
    if (out.magnitude > (UINT64_MAX - digit) / base) out.overflow = true;
    out.magnitude = out.magnitude * base + digit;  // modulo 2^64 keeps the low bits
    ++i;
  }
  if (i == digitsStart) throw base::ConversionError();
  skipSpace();
  for (; parens > 0; --parens) {
    if (peek() != ')') throw base::ConversionError();
    ++i;
    skipSpace();
  }
  if (i != text.size()) throw base::ConversionError();
  return out;
}

}  // namespace

int readIntText(std::string_view text) {
  const ParsedInt n = parseIntSyntax(text);
  // The overflow flag is ignored on purpose: wrapping modulo 2^64 leaves the low 32 bits exact.
  // 4294967297 gives 1, and 2147483648 gives -2147483648.
  auto value = static_cast<std::uint32_t>(n.magnitude);  // the low 32 bits
  if (n.negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::int64_t readIntegerText(std::string_view text) {
  const ParsedInt n = parseIntSyntax(text);
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // |INT64_MIN|
  // The range is lopsided: 2^63 is accepted with a minus sign and refused without one.
  if (n.overflow || n.magnitude > limit || (!n.negative && n.magnitude == limit)) throw base::ConversionError();
  // Negates in unsigned arithmetic, since 2^63 has no positive signed counterpart to negate.
  return n.negative ? static_cast<std::int64_t>(~n.magnitude + 1) : static_cast<std::int64_t>(n.magnitude);
}

std::int64_t readInt64Text(std::string_view text) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (std::size_t n = spaceLength(text, i)) i += n;
  };
  skipSpace();
  // No space is skipped after the sign, so "- 5" throws here although readIntegerText accepts it.
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const std::size_t digitsStart = i;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // |INT64_MIN|
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Keeps magnitude at or below 2^63. After 922337203685477580 a final 8 lands exactly on the
    // limit, while a 9 throws.
    if (magnitude > (limit - digit) / 10) throw base::ConversionError();
    magnitude = magnitude * 10 + digit;
  }
  if (i == digitsStart || (!negative && magnitude == limit)) throw base::ConversionError();
  skipSpace();
  // Also refuses prefixed numbers: "0x10" stops after the 0 with text left over.
  if (i != text.size()) throw base::ConversionError();
  return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

base::Deferred<int> deferredIntText(std::string_view text) {
  // The lambda holds text by reference, so it has to run before this function returns.
  return base::Deferred<int>::from([&] { return readIntText(text); });
}

}  // namespace zell
