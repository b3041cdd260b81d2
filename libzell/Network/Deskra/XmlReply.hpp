#pragma once
// Reading the XML replies of the MFP.
//
// Every reply is parsed the same way (parseXmlReply, xmlReplyParseOptions):
// whitespace-only text stays in the tree, CDATA sections read as text,
// comments are dropped, no document type declaration or external entity is
// ever loaded and nothing touches the network.  A text that is not well
// formed reads as an empty document, and one line saying why goes to
// standard error.
//
// A reader is any callable taking one pugi::xml_node and returning a
// std::vector of values, every match in document order.  runXmlReader parses
// a text and runs a reader over the document root, so a reader's searches
// start above the reply's top element.  Element names are compared exactly as
// written, prefix included ("e:Fault" is not "Fault"); namespaces are never
// resolved.
//
// Composition, for example the texts of every ResultCode inside a Result:
//
//     auto codes = runXmlReader([](pugi::xml_node root) {
//       return thenEach(elementsNamed(root, "Result"),
//                       [](pugi::xml_node r) { return elementTexts(r, "ResultCode"); });
//     }, reply);
//
// Records built from several field readers use eachCombination (first field
// varying slowest).  Where exactly one value is wanted, pass a limit of 2 to
// the search (or thenEach, eachCombinationUpTo) and check the count with
// exactlyOne.  No list
// grows beyond maxReaderResults values, and the combinations of one reply
// build no more than its budget allows (below), so a hostile reply cannot
// exhaust memory: a search or combination stops collecting there.

#include <pugixml.hpp>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Deferred.hpp"
#include "base/Errors.hpp"
#include "base/HeapWeight.hpp"

namespace zell {

// The most values any reader of this module collects.
inline constexpr std::size_t maxReaderResults = 100000;

// The parser settings of every device reply: pugixml's defaults (CDATA and
// character/entity references read, line ends normalised, no comments, no
// document type) plus whitespace-only text nodes kept.
inline constexpr unsigned int xmlReplyParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// Parses text (UTF-8 or bytes as they came; never re-encoded) with
// xmlReplyParseOptions.  Not well formed (including more than one top
// element, or none): an empty document and one line on standard error.
pugi::xml_document parseXmlReply(std::string_view text);

// --- What a reading may build -------------------------------------------------
// The count caps bound how many values a list holds, not their bytes: a long
// text or a list that many combinations share is copied into each.  So every
// combination a reader builds is charged to a budget -- its object and what it
// copies from its lists (base::heapWeight) -- and once the budget is spent the
// combinations build nothing more (a reply that hostile reads as holding no
// record).  runXmlReader gives each reply readerBudgetFor(its size); a
// combination outside any budget opens one of defaultReaderBudget for its own
// run.  The budget lives on the thread that reads; an inner budget leaves
// the outer one in force.

inline constexpr std::size_t defaultReaderBudget = std::size_t{64} << 20;

// defaultReaderBudget plus 32 bytes for every byte of the reply.
std::size_t readerBudgetFor(std::size_t replySize);

class ReaderBudget {
 public:
  explicit ReaderBudget(std::size_t bytes);
  ~ReaderBudget();
  ReaderBudget(const ReaderBudget&) = delete;
  ReaderBudget& operator=(const ReaderBudget&) = delete;

  // Takes bytes from the budget in force; false, taking nothing, when fewer
  // are left.
  static bool take(std::size_t bytes);

 private:
  bool opened_;
};

// Parses text and runs reader over the document root; every value in order,
// built within readerBudgetFor(text's size) (see "What a reading may build").
template <typename Reader>
auto runXmlReader(Reader&& reader, std::string_view text) {
  const pugi::xml_document doc = parseXmlReply(text);
  const ReaderBudget budget(readerBudgetFor(text.size()));
  return std::forward<Reader>(reader)(pugi::xml_node(doc));
}

// True when text holds a character other than space, LF, CR and tab.
bool isNonBlank(std::string_view text);

// --- The reader vocabulary ------------------------------------------------

// The direct text children of node (CDATA included), one value each, unchanged.
std::vector<std::string> elementText(pugi::xml_node node);

// The direct element children of node named name.
std::vector<pugi::xml_node> childElements(pugi::xml_node node, std::string_view name,
                                          std::size_t limit = maxReaderResults);

// For each direct child named name, each of its text children.
std::vector<std::string> childElementText(pugi::xml_node node, std::string_view name);

// The elements named name at or below node: node itself when it matches
// (and then nothing inside it), else its descendants at any depth in document
// order, never searching inside a match.  Stops after limit matches.
std::vector<pugi::xml_node> elementsNamed(pugi::xml_node node, std::string_view name,
                                          std::size_t limit = maxReaderResults);

// For each element of elementsNamed(name), each of its direct texts; stops
// after limit texts (elements without text do not count).
std::vector<std::string> elementTexts(pugi::xml_node node, std::string_view name,
                                      std::size_t limit = maxReaderResults);

// An optional text: for each element of elementsNamed(name), each non-blank
// direct text as a present value; exactly one absent value when there is none.
std::vector<std::optional<std::string>> xmlReplyArrowHelper(pugi::xml_node node, std::string_view name);

// --- Combinators ------------------------------------------------------------

// Feeds every value of xs to f (a reader or any function returning a vector)
// and joins the results in order, stopping at limit values.
template <typename T, typename F>
auto thenEach(const std::vector<T>& xs, F&& f, std::size_t limit = maxReaderResults) {
  using Out = typename std::invoke_result_t<F&, const T&>::value_type;
  std::vector<Out> out;
  for (const auto& x : xs) {
    for (auto& y : f(x)) {
      if (out.size() >= limit) return out;
      out.push_back(std::move(y));
    }
  }
  return out;
}

// The values of a, or when a has none, those of b (b runs only then).
template <typename T, typename F>
std::vector<T> orElse(std::vector<T> a, F&& b) {
  if (!a.empty()) return a;
  return std::forward<F>(b)();
}

// The values as they are, or fallback once when there is none.
template <typename T>
std::vector<T> orDefault(std::vector<T> values, T fallback) {
  if (values.empty()) values.push_back(std::move(fallback));
  return values;
}

// f applied to every value.
template <typename T, typename F>
auto mapValues(const std::vector<T>& xs, F&& f) {
  std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> out;
  out.reserve(xs.size());
  for (const auto& x : xs) out.push_back(f(x));
  return out;
}

// The values for which keep is true.
template <typename T, typename P>
std::vector<T> filterValues(std::vector<T> xs, P&& keep) {
  std::erase_if(xs, [&](const T& x) { return !keep(x); });
  return xs;
}

namespace detail {

struct CombinationWalk {
  std::size_t limit;
  std::size_t objectSize;  // of one value
  bool stopped = false;
};

template <typename Out, typename F, typename... Done>
void combineFrom(std::vector<Out>& out, CombinationWalk& walk, F& f, std::size_t weight,
                 const std::tuple<const Done&...>& done) {
  if (!ReaderBudget::take(walk.objectSize + weight)) {
    walk.stopped = true;
    return;
  }
  out.push_back(std::apply(f, done));
}
template <typename Out, typename F, typename... Done, typename T, typename... Ws>
void combineFrom(std::vector<Out>& out, CombinationWalk& walk, F& f, std::size_t weight,
                 const std::tuple<const Done&...>& done,
                 const std::pair<const std::vector<T>&, std::vector<std::size_t>>& first, const Ws&... rest) {
  for (std::size_t i = 0; i < first.first.size(); ++i) {
    if (out.size() >= walk.limit || walk.stopped) return;
    combineFrom(out, walk, f, weight + first.second[i], std::tuple_cat(done, std::tuple<const T&>(first.first[i])),
                rest...);
  }
}

// A list with the weight of each of its values.
template <typename T>
std::pair<const std::vector<T>&, std::vector<std::size_t>> weighed(const std::vector<T>& xs) {
  std::vector<std::size_t> weights;
  weights.reserve(xs.size());
  for (const auto& x : xs) weights.push_back(base::heapWeight(x));
  return {xs, std::move(weights)};
}

}  // namespace detail

// One value of f(a, b, ...) for every combination of the lists' values, the
// first list varying slowest; none when any list is empty.  f runs for at
// most limit combinations (where exactly one value is wanted, 2 tells one
// from several), never for more than maxReaderResults, and only while the
// reader's budget lasts.
template <typename F, typename... Ts>
auto eachCombinationUpTo(std::size_t limit, F&& f, const std::vector<Ts>&... lists) {
  using Out = std::decay_t<std::invoke_result_t<F&, const Ts&...>>;
  std::vector<Out> out;
  // An empty list first: otherwise the walk would visit every combination of
  // the lists before it without producing anything.
  if ((lists.empty() || ...)) return out;
  const ReaderBudget budget(defaultReaderBudget);
  const auto weighedLists = std::make_tuple(detail::weighed(lists)...);
  detail::CombinationWalk walk{std::min(limit, maxReaderResults), sizeof(Out)};
  std::apply([&](const auto&... ws) { detail::combineFrom(out, walk, f, 0, std::tuple<>(), ws...); }, weighedLists);
  return out;
}

// Every combination, capped at maxReaderResults values.
template <typename F, typename... Ts>
auto eachCombination(F&& f, const std::vector<Ts>&... lists) {
  return eachCombinationUpTo(maxReaderResults, std::forward<F>(f), lists...);
}

// The one value of xs; for none or several, base::UserError(failure).
template <typename T>
T exactlyOne(std::vector<T> xs, const std::string& failure) {
  if (xs.size() != 1) throw base::UserError(failure);
  return std::move(xs.front());
}

// --- Numbers ------------------------------------------------------------------

// A number text of a reply as a signed 32-bit integer.  Accepted, as a whole:
// white space (ASCII, no-break space and the other Unicode space separators),
// then the number alone or inside any number of matching parentheses (white
// space allowed inside them), then white space.  The number is an optional
// "-" (white space may follow it) and decimal digits (leading zeros allowed),
// or 0x/0X and hexadecimal digits, or 0o/0O and octal digits.  A value outside
// the 32-bit range keeps its low 32 bits.  Anything else (empty, blank, "+5",
// "3.7", "1e3", "80a") throws base::ConversionError ("no parse").
int readIntText(std::string_view text);

// The same syntax without the 32-bit reduction (a year): a value beyond the
// signed 64-bit range throws base::ConversionError.
std::int64_t readIntegerText(std::string_view text);

// A size or length text as a signed 64-bit integer: white space, an optional
// "-", decimal digits, white space.  Anything else, or a value beyond the
// 64-bit range, throws base::ConversionError ("no parse").
std::int64_t readInt64Text(std::string_view text);

// readIntText converted now, its failure kept until the value is read.
base::Deferred<int> deferredIntText(std::string_view text);

}  // namespace zell
