/*
 * Checks the language list, the reading of a language file, and what is handed to a program
 * restarted in another language. Codes from the file become locale names, the user's choice is
 * looked up in the resulting list, and the restart then gets its arguments and environment from
 * separate functions. The password travels only in the environment half, and the last test shows
 * the receiving side taking it out again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "src/config/Language.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace gzell;

TEST(Language, BuiltInList) {
  const std::vector<LanguageEntry> expected = {
      {"en_US.UTF-8", "English"}, {"de_DE.UTF-8", "German"}, {"ja_JP.UTF-8", "Japanese"}};
  EXPECT_EQ(languageList(), expected);
}

// The code is cut at its first dot, each hyphen becomes an underscore, and ".UTF-8" is appended:
// "pt-BR.ISO8859-1" gives "pt-BR", then "pt_BR", then "pt_BR.UTF-8". An empty code is no error and
// gives the bare suffix.
TEST(Language, LocaleForCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"de-DE", "de_DE.UTF-8"}, {"ja_JP.UTF-8", "ja_JP.UTF-8"},     {"pt-BR.ISO8859-1", "pt_BR.UTF-8"},
      {"", ".UTF-8"},           {"zh-Hant-TW", "zh_Hant_TW.UTF-8"}, {"a.b.c", "a.UTF-8"},
  };
  for (const auto& [code, locale] : cases) EXPECT_EQ(localeForCode(code), locale) << code;
}

TEST(Language, ReadingTheLanguageFile) {
  using L = std::vector<LanguageEntry>;
  // Entries come in document order from any depth. A code element inside another gives no entry of
  // its own but splits the outer text, so A and C both appear under the outer id. A missing id
  // reads as an empty code, blanks and duplicates are kept, and malformed XML gives an empty list.
  const std::pair<const char*, L> cases[] = {
      {R"(<p><code id="de-DE">German</code><x><y><code id="fr">French</code></y></x></p>)",
       {{"de_DE.UTF-8", "German"}, {"fr.UTF-8", "French"}}},
      {R"(<p><code id="a">A<code id="b">B</code>C</code></p>)", {{"a.UTF-8", "A"}, {"a.UTF-8", "C"}}},
      {R"(<p><n:code id="a">A</n:code><code>X</code><code id="e"/></p>)", {{".UTF-8", "X"}, {"e.UTF-8", ""}}},
      {R"(<p><code id="a"> A </code><code id="a"> A </code></p>)", {{"a.UTF-8", " A "}, {"a.UTF-8", " A "}}},
      {R"(<p><code id="a">A</p>)", {}},
      {R"(<p><other/></p>)", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(readLanguageFile(text), expected) << text;
}

TEST(Language, DeepNestingIsReadWithoutRecursion) {
  // A million levels, which overflowed the stack of a recursive search.
  constexpr int depth = 1000000;
  std::string text;
  // Each level costs 7 characters, 3 to open and 4 to close; the 40 spare ones hold the 28 of the
  // code element.
  text.reserve(depth * 7 + 40);
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += R"(<code id="de">Deutsch</code>)";
  for (int i = 0; i < depth; ++i) text += "</a>";
  EXPECT_EQ(readLanguageFile(text), (std::vector<LanguageEntry>{{"de.UTF-8", "Deutsch"}}));
}

TEST(Language, LoadingTheLanguageFile) {
  testsupport::TempDir dir;
  base::ScopedLogCapture capture;
  EXPECT_EQ(loadLanguageFile((dir / "missing.xml").string()), std::vector<LanguageEntry>{});
  // A folder given as the file is handled like a missing one: an empty list and a warning, no
  // exception.
  EXPECT_EQ(loadLanguageFile(dir.path().string()), std::vector<LanguageEntry>{});
  const auto warnings = capture.messages(langSwitchLogger);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Could not find lang file " + (dir / "missing.xml").string());
  std::ofstream(dir / "bom.xml") << "\xEF\xBB\xBF<p><code id=\"de-DE\">Deutsch</code></p>";
  EXPECT_EQ(loadLanguageFile((dir / "bom.xml").string()), (std::vector<LanguageEntry>{{"de_DE.UTF-8", "Deutsch"}}));
}

TEST(Language, CurrentLanguageAndChoice) {
  // Only the exact names LANG and lang count, so "Lang" is passed over although it comes first.
  EXPECT_EQ(currentLanguage({{"Lang", "x"}, {"LANG", "de_DE.UTF-8"}}), "de_DE.UTF-8");
  EXPECT_EQ(currentLanguage({{"HOME", "/"}, {"lang", "ja"}, {"Lang", "x"}}), "ja");
  EXPECT_THROW(currentLanguage({{"LANGUAGE", "de"}}), base::IOError);

  const std::vector<LanguageEntry> list = {{"a", "Same"}, {"b", "Same"}, {"c", "Other"}};
  // Two entries share the shown name; the first in list order is taken.
  EXPECT_EQ(chosenLanguage(list, "Same"), (LanguageEntry{"a", "Same"}));
  EXPECT_EQ(chosenLanguage(list, ""), std::nullopt);
  EXPECT_EQ(chosenLanguage({}, "Same"), std::nullopt);
  EXPECT_FALSE(isNotLangEntry({"LANG", "x"}));
  EXPECT_TRUE(isNotLangEntry({"Lang", "x"}));
  EXPECT_TRUE(isNotLangEntry({"lang", "x"}));
}

TEST(Language, RestartArguments) {
  dzb::InstallerAppState plain = dzb::defaultAppState();
  plain.masterServer = "https://m";
  // Copied after masterServer is set, so both states expect --server-master.
  dzb::InstallerAppState all = plain;
  all.exterminateColony = false;
  all.skipReboot = true;
  all.mfpDebugMode = true;
  all.localServer = "https://l";
  all.callbackUrl = "http://cb";
  using V = std::vector<std::string>;
  // The order of the arguments is fixed, and an empty address or email is still passed as an empty
  // argument, so the flag before it keeps its value. The debug parameter gives --debug-logging,
  // while mfpDebugMode in the state gives --debug-mfp.
  const std::tuple<std::string, std::string, bool, dzb::InstallerAppState, V> cases[] = {
      {"10.0.0.5", "a@b", false, plain, V{"--mfp", "10.0.0.5", "--email", "a@b", "--server-master", "https://m"}},
      {"", "", false, plain, V{"--mfp", "", "--email", "", "--server-master", "https://m"}},
      {"h", "e", true, all,
       V{"--mfp", "h", "--email", "e", "--debug-logging", "--savecolony", "--noboot", "--debug-mfp", "--server-local",
         "https://l", "--server-master", "https://m", "--callback", "http://cb"}},
  };
  for (const auto& [address, email, debug, state, expected] : cases)
    EXPECT_EQ(restartArguments(address, email, debug, state), expected);
}

TEST(Language, RestartEnvironment) {
  const std::vector<EnvironmentEntry> inherited = {
      {"HOME", "/h"},  {"LANG", "C"},        {"Lang", "old"},  {"LANGUAGE", "fr"},
      {"LC_ALL", "C"}, {"LC_MESSAGES", "C"}, {"LC_TIME", "C"}, {restartPasswordVariable, "stale"},
      {"PATH", "/bin"}};
  // The two new entries come first and the rest keeps its order. LANGUAGE, LC_ALL and LC_MESSAGES
  // are dropped because they would outrank LANG for messages; LC_TIME does not and stays. The
  // stale password must go too, or the name would stand twice.
  const std::vector<EnvironmentEntry> expected = {{"LANG", "de_DE.UTF-8"}, {restartPasswordVariable, "pw"},
                                                  {"HOME", "/h"},          {"Lang", "old"},
                                                  {"LC_TIME", "C"},        {"PATH", "/bin"}};
  EXPECT_EQ(restartEnvironment("de_DE.UTF-8", base::Secret("pw"), inherited), expected);
}

TEST(Language, TheRestartPasswordIsTakenOnce) {
  ::setenv(restartPasswordVariable.c_str(), "pw", 1);
  EXPECT_EQ(takeRestartPassword(), base::Secret("pw"));
  // Taking the password also unsets the variable, so programs started later do not inherit it.
  EXPECT_EQ(::getenv(restartPasswordVariable.c_str()), nullptr);
  EXPECT_EQ(takeRestartPassword(), std::nullopt);
}

}  // namespace
