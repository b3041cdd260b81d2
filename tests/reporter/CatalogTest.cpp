/*
 * Checks the reporter's texts from the catalog format up to the stored choice of language.
 * readCatalog turns a catalog's bytes into msgid and msgstr pairs, load fills a MessageCatalog
 * with them for a language code, and translate looks a msgid up, giving back the msgid itself
 * where there is no translation. That fallback shapes the checks: a lookup that misses shows as
 * English text, not as an error. The remaining tests cover the mapping between language names and
 * codes, and the setting that keeps a code between runs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "reporter/Catalog.hpp"
#include "reporter/Fallback.hpp"
#include "reporter/Resources.hpp"
#include "reporter/Settings.hpp"
#include "support/TempDir.hpp"

namespace qlp {
namespace {

// The tests over all catalogs go through this table, so a new language needs its code here as well
// as in the list that the Lookups test expects.
constexpr const char* codes[] = {"en_US", "de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP"};

TEST(QlpCatalog, EveryCatalogHoldsTheSameMsgidsEachTranslated) {
  MessageCatalog en;
  en.load("en_US");
  // A text added to the catalogs changes this count and the one in the loop below.
  ASSERT_EQ(en.entries.size(), 32u);
  // English maps each msgid to itself, so its entries serve below as the list of msgids.
  for (const auto& [id, str] : en.entries) EXPECT_EQ(id, str);
  for (const char* code : codes) {
    MessageCatalog c;
    c.load(code);
    EXPECT_EQ(c.language, code);
    ASSERT_EQ(c.entries.size(), 32u) << code;
    for (const auto& [id, str] : en.entries) {
      const std::string t = c.translate(id);
      EXPECT_FALSE(t.empty()) << code << " " << id;
      EXPECT_EQ(t.find('\\'), std::string::npos) << code << " " << id;  // nothing shown with a stray backslash
      // Fails on a trailing blank: in "Senden " the last other character is at 5, so the cut keeps
      // 6 characters and differs from the 7 of the text.
      EXPECT_EQ(t, t.substr(0, t.find_last_not_of(' ') + 1)) << code << " " << id;
    }
  }
}

TEST(QlpCatalog, TellingTranslations) {
  struct Case {
    const char* code;
    const char* msgid;
    const char* text;
  } cases[] = {
      {"de_DE", "Send", "Senden"},           {"es_ES", "Don't Send", "No Enviar"},
      {"fr_FR", "Retry", "Réessayer"},       {"it_IT", "Close", "Chiudere"},
      {"ja_JP", "Language", "言語"},          {"ja_JP", "Quality Quill Post", "品質クイルポスト"},
      {"de_DE", "Quality Quill Post", "Quality Quill Post"},
      {"de_DE", "Close", "Schließen"},
      {"en_US", "Quill Post", "Quill Post"},  // the fixed caption is in no catalog
      {"de_DE", "", ""},
      {"US", "Send", "Send"},                 // no catalog of that code: every text in English
  };
  for (const auto& c : cases) {
    MessageCatalog m;
    m.load(c.code);
    EXPECT_EQ(m.translate(c.msgid), c.text) << c.code << " " << c.msgid;
  }
  // An unknown code is no error: the catalog stays empty but keeps the code it was asked for.
  MessageCatalog us;
  us.load("US");
  EXPECT_TRUE(us.entries.empty());
  EXPECT_EQ(us.language, "US");
}

TEST(QlpCatalog, TheErrorPageMessageCarriesTheBuiltInSupportAddress) {
  // The address is part of the msgid, so the catalogs must contain the same address as the default
  // settings; otherwise the lookup misses and the message stays English.
  const std::string msgid = errorPageMessage(defaultSettings().supportEmailAddress);
  for (const char* code : codes) {
    MessageCatalog m;
    m.load(code);
    const std::string t = m.translate(msgid);
    EXPECT_TRUE(std::string(code) == "en_US" ? t == msgid : t != msgid) << code;
    EXPECT_NE(t.find("'" + defaultSettings().supportEmailAddress + "'"), std::string::npos) << code << ": " << t;
  }
}

TEST(QlpCatalog, ReaderPairsMsgidAndMsgstr) {
  using namespace std::string_literals;
  // UTF-16LE with its mark and CR LF, as catalogs are often saved.
  const std::string utf8 =
      "# c\r\nmsgid \"\"\r\nmsgstr \"\"\r\n\"Language: de_DE\\n\"\r\n\r\n#R=Send\r\nmsgid \"Send\"\r\nmsgstr \"Senden \"\r\n";
  std::string utf16 = "\xFF\xFE";
  // Adding a zero byte gives valid UTF-16LE only because the sample is pure ASCII: "S" becomes 53
  // 00.
  for (const char c : utf8) utf16 += std::string{c, '\0'};
  // The header, whose msgid is empty, yields no pair, and the blank after "Senden" is kept.
  EXPECT_EQ(readCatalog(utf16), (std::vector<std::pair<std::string, std::string>>{{"Send", "Senden "}}));
  // An empty text keeps its place: the later pairs stay paired.
  const auto pairs = readCatalog("msgid \"A\"\nmsgstr \"\"\nmsgid \"B\"\nmsgstr \"b\"\nmsgid \"C\"\nmsgstr \"c \\\"q\\\"\"\n");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"B", "b"}));
  EXPECT_EQ(pairs[2].second, "c \\\"q\\\"");  // texts are taken literally
  MessageCatalog m;
  m.entries = pairs;
  EXPECT_EQ(m.translate("A"), "A");  // an empty msgstr gives the msgid
  EXPECT_EQ(m.translate("B"), "b");
  // "b" occurs only as a msgstr, so it is not found and comes back unchanged.
  EXPECT_EQ(m.translate("b"), "b");
}

TEST(QlpLanguages, Lookups) {
  const auto& list = languageList();
  // A flat list in which each name is followed by its code, so the order within a pair matters.
  EXPECT_EQ(list, (std::vector<std::string>{"English", "en_US", "Français", "fr_FR", "Deutsch", "de_DE", "Italiano",
                                            "it_IT", "日本語", "ja_JP", "Español", "es_ES"}));
  // "US" finds English although the list holds only "en_US"; other unknown codes give an empty
  // name.
  EXPECT_EQ(findLanguageName(list, "US"), "English");
  EXPECT_EQ(findLanguageName(list, "ja_JP"), "日本語");
  EXPECT_EQ(findLanguageName(list, "xx"), "");
  EXPECT_EQ(findLanguageCode(list, "Deutsch"), "de_DE");
  EXPECT_EQ(findLanguageCode(list, "日本語"), "ja_JP");
  EXPECT_EQ(findLanguageCode(list, "Klingon"), "");
}

TEST(QlpLanguageSetting, StoredPerUserAndReadWithItsLimit) {
  testsupport::TempDir dir;
  // Neither level exists yet: reading gives an empty setting, and the first write has to create
  // both.
  const std::string folder = (dir / "config" / "quillpost").string();
  EXPECT_EQ(readLanguageSetting(folder), "");
  ASSERT_TRUE(writeLanguageSetting(folder, "de_DE"));
  EXPECT_EQ(readLanguageSetting(folder), "de_DE");
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/quillpost.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // 49 characters are the most that is read back; a value of 50 is still written, but reads as
  // empty rather than cut short.
  ASSERT_TRUE(writeLanguageSetting(folder, std::string(49, 'x')));
  EXPECT_EQ(readLanguageSetting(folder), std::string(49, 'x'));
  ASSERT_TRUE(writeLanguageSetting(folder, std::string(50, 'x')));
  EXPECT_EQ(readLanguageSetting(folder), "");
  // The unnamed stream is closed at the end of the statement, so the text is on file before the
  // read.
  std::ofstream(folder + "/quillpost.conf") << "not a key file [";
  EXPECT_EQ(readLanguageSetting(folder), "");
  EXPECT_FALSE(writeLanguageSetting("/proc/no/such/folder", "de_DE"));
}

}  // namespace
}  // namespace qlp
