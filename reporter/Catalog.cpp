/*
 * Looks up user texts in a built-in translation and keeps the chosen language in a key file.
 * MessageCatalog::load picks an embedded file by its code and has readCatalog turn it into pairs,
 * which translate then searches from the front. The two find functions convert between display
 * name and code over the flat list that languageList returns. Reading and writing the setting
 * share one loader, so the size limit holds for both.
 */
#include "reporter/Catalog.hpp"

#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/Log.hpp"
#include "platform/Folders.hpp"
#include "reporter/Resources.hpp"
#include "reporter/Text.hpp"

namespace qlp {
namespace {

// languageList offers these same six codes; a code added only there would load an empty catalog
// and show the English texts.
constexpr std::string_view catalogCodes[] = {"en_US", "de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP"};
constexpr const char* settingFile = "quillpost.conf";
constexpr const char* settingGroup = "Quill Post";
constexpr const char* settingKey = "Language";
constexpr std::size_t settingLimit = 49;  // characters
// The setting file holds one short line; anything far larger is no setting.
constexpr std::uint64_t settingFileLimit = std::uint64_t{64} << 10;

// The quoted text after the keyword, without its quotes.
std::string quotedText(std::string_view line, std::size_t keywordLength) {
  std::string_view rest = line.substr(keywordLength);
  // The size test keeps a lone quote from counting as both the opening and the closing one. For
  // msgid "Send" the keyword takes 6 characters, rest is "Send" with its quotes, and the middle 4
  // characters come back.
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return {};
  return std::string(rest.substr(1, rest.size() - 2));
}

struct KeyFileDeleter {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::string settingPath(const std::string& folder) { return (std::filesystem::path(folder) / settingFile).string(); }

// The setting file's keys; false when it is missing, is no regular file (a
// named pipe is not waited on), is larger than settingFileLimit or does not
// read as a key file.
bool loadSettingFile(GKeyFile* keys, const std::string& folder, GKeyFileFlags flags) {
  const auto bytes = platform::readRegularFile(settingPath(folder), settingFileLimit);
  return bytes && g_key_file_load_from_data(keys, bytes->data(), bytes->size(), flags, nullptr);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readCatalog(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<std::string> msgid;
  for (const auto& line : splitLines(decodeTextFile(bytes))) {
    if (line.starts_with("msgid ")) {
      msgid = quotedText(line, 6);
    } else if (line.starts_with("msgstr ")) {
      if (msgid && !msgid->empty()) pairs.emplace_back(std::move(*msgid), quotedText(line, 7));
      // A msgid serves one msgstr; without the reset a second msgstr in a row would be tested
      // against a moved-from string.
      msgid.reset();
    }
  }
  return pairs;
}

void MessageCatalog::load(std::string_view code) {
  language = std::string(code);
  entries.clear();
  for (const auto c : catalogCodes)
    if (c == code) entries = readCatalog(embeddedFile("catalog/" + std::string(c)));
}

std::string MessageCatalog::translate(std::string_view msgid) const {
  for (const auto& [id, str] : entries)
    if (id == msgid) return str.empty() ? std::string(msgid) : str;
  return std::string(msgid);
}

const std::vector<std::string>& languageList() {
  static const std::vector<std::string> list = {"English",  "en_US", "Français", "fr_FR", "Deutsch", "de_DE",
                                                "Italiano", "it_IT", "日本語",   "ja_JP", "Español", "es_ES"};
  return list;
}

std::string findLanguageCode(const std::vector<std::string>& list, std::string_view name) {
  // Names stand at even indexes, each followed by its code; the bound on i + 1 keeps a list of odd
  // length from being read past its end.
  for (std::size_t i = 0; i + 1 < list.size(); i += 2)
    if (list[i].find(name) != std::string::npos) return list[i + 1];
  return {};
}

std::string findLanguageName(const std::vector<std::string>& list, std::string_view code) {
  // In languageList "de" is first found in "de_DE" at index 5, which gives "Deutsch" at index 4.
  for (std::size_t i = 1; i < list.size(); i += 2)
    if (list[i].find(code) != std::string::npos) return list[i - 1];
  return {};
}

std::string readLanguageSetting(const std::string& folder) {
  KeyFile keys(g_key_file_new());
  if (!loadSettingFile(keys.get(), folder, G_KEY_FILE_NONE)) return {};
  gchar* raw = g_key_file_get_string(keys.get(), settingGroup, settingKey, nullptr);
  if (raw == nullptr) return {};
  std::string value(raw);
  g_free(raw);
  // The limit counts UTF-8 characters, not bytes.
  if (g_utf8_strlen(value.c_str(), -1) > static_cast<glong>(settingLimit)) return {};
  return value;
}

bool writeLanguageSetting(const std::string& folder, const std::string& code) {
  try {
    KeyFile keys(g_key_file_new());
    // A failed load does not stop the store: on a first run there is no file yet, and the new one
    // gets this key. After a successful load the other keys and the comments are written back too.
    loadSettingFile(keys.get(), folder, G_KEY_FILE_KEEP_COMMENTS);
    g_key_file_set_string(keys.get(), settingGroup, settingKey, code.c_str());
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
    const std::string bytes(data, length);
    g_free(data);
    platform::createFolders(folder);
    platform::replaceFile(settingPath(folder), bytes, 0600);
    return true;
  } catch (const std::exception& e) {
    base::Logger("Quillpost.Catalog").warning("The language setting was not stored: " + std::string(e.what()));
    return false;
  }
}

}  // namespace qlp
