// The proxy dialog's input rules and its site choice, as pure functions.
#include <gtest/gtest.h>

#include "src/dialogs/ProxyDialog.hpp"

namespace {

using namespace gzell;

// The filter goes by the key's name, matched exactly: BackSpace passes and backspace does not.
// KP_0 and KP_9 pass, while KP_10 and KP_End share the prefix and are refused. ISO_Left_Tab, the
// name X gives to a shifted Tab, passes with shift held and not without it.
TEST(ProxyPortKeys, OnlyEditingKeysAndDigitsPass) {
  struct Case {
    const char* key;
    bool shift;
    bool passes;
  } cases[] = {
      {"BackSpace", false, true}, {"Delete", true, true},  {"End", true, true},    {"Home", false, true},
      {"Left", false, true},      {"Right", false, true},  {"Tab", false, true},   {"0", false, true},
      {"9", false, true},         {"KP_0", false, true},   {"KP_9", false, true},  {"ISO_Left_Tab", true, true},
      {"ISO_Left_Tab", false, false}, {"a", false, false}, {"V", true, false},     {"space", false, false},
      {"Return", false, false},   {"KP_Enter", false, false}, {"Escape", false, false}, {"Insert", true, false},
      {"Up", false, false},       {"Page_Down", false, false}, {"KP_End", false, false}, {"KP_10", false, false},
      {"Menu", false, false},     {"", false, false},      {"backspace", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(portKeyAccepted(c.key, c.shift), c.passes) << c.key << " " << c.shift;
}

// An empty or all-zero text becomes 1 and a number above 65535 becomes 65535, but leading zeros
// stay, so 0080 is not rewritten while the user types. Stripping other characters is a correction
// of its own: 80a0 gives 800, and abc gives an empty text, not 1.
TEST(ProxyPortKeys, TheTextIsCorrectedAfterEachKey) {
  struct Case {
    const char* text;
    const char* corrected;
  } cases[] = {
      {"", "1"},         {"0", "1"},         {"00000", "1"},   {"1", "1"},     {"65535", "65535"},
      {"65536", "65535"}, {"99999", "65535"}, {"0080", "0080"}, {"80a0", "800"}, {"abc", ""},
      {" 80", "80"},     {"8\xd9\xa0", "8"},  // an Arabic-Indic zero is no digit here
  };
  for (const auto& c : cases) EXPECT_EQ(correctedPortText(c.text), c.corrected) << c.text;
}

TEST(ProxyPortKeys, SaveReadsTheNumberAtTheStart) {
  // An empty number means that the text holds no usable integer. Prefixes are understood: 0x1F90
  // is 4096 + 3840 + 144 = 8080. In 0x1e3 the e is a hex digit, not an exponent, so the text still
  // reads as 483.
  struct Case {
    const char* text;
    std::optional<long long> number;
  } cases[] = {
      {"8080", 8080},  {" 443", 443},  {"443a", 443},   {"0x1F90", 8080}, {"0o17", 15}, {"(80)", 80},
      {"-5", -5},      {"", std::nullopt}, {"a80", std::nullopt}, {"  ", std::nullopt}, {"(80", std::nullopt},
      {"0", 0},        {"99999999999999", 9999999999LL},
      // A fraction or an exponent makes the text no integer; a dot or an "e"
      // that starts no fraction or exponent is text after the number.
      {"8.5", std::nullopt}, {"1e3", std::nullopt}, {"1E3", std::nullopt}, {"1e+3", std::nullopt},
      {"1e-3", std::nullopt}, {"8080.0", std::nullopt}, {"(8.5)", std::nullopt}, {"-8.5", std::nullopt},
      {"80.", 80},     {"80.a", 80},   {"80e", 80},     {"80e+", 80},     {"80ex", 80}, {"80 .5", 80},
      {"0x1e3", 0x1e3}, {"0o17.5", 15},
  };
  for (const auto& c : cases) {
    const auto read = readPortNumber(c.text);
    EXPECT_EQ(read.has_value(), c.number.has_value()) << c.text;
    // Either side may be empty here, and the check above does not end the loop body, so this keeps
    // the comparisons below from reading an empty optional.
    if (!read || !c.number) continue;
    // From 100000 up, the expected number only marks the row as huge; the exact value read is left
    // open.
    if (*c.number < 100000) {
      EXPECT_EQ(*read, *c.number) << c.text;
    } else {
      EXPECT_GT(*read, 65535) << c.text;  // far out of range, however large
    }
  }
}

TEST(ProxySiteChoice, TheSiteStaysOnlyWhenListedAndReachableBefore) {
  const std::string production = "https://store.example";
  // The production site is listed too, so a row without a local site can keep its site when
  // production stands in for it. The EU.example row differs from a listed entry in letter case
  // alone and is expected to lose its site.
  const std::vector<std::string> region = {"https://eu.example", "https://store.example"};
  struct Case {
    std::optional<std::string> local;
    bool reachableAtOpen;
    bool keeps;
  } cases[] = {
      {"https://eu.example", true, true},   {"https://eu.example", false, false},
      {std::nullopt, true, true},           {std::nullopt, false, false},
      {"https://us.example", true, false},  {"https://EU.example", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keepSiteAfterTest(c.local, production, region, c.reachableAtOpen), c.keeps)
        << c.local.value_or("none") << " " << c.reachableAtOpen;
}

}  // namespace
