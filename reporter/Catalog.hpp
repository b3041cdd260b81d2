#pragma once
// Message catalogs and the language setting.  Every user text is written in
// English in the program and looked up in the catalog of the chosen language
// (msgid -> msgstr); six catalogs are built in.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qlp {

struct MessageCatalog {
  std::string language;  // the code last loaded, also when it named no catalog
  std::vector<std::pair<std::string, std::string>> entries;  // msgid, msgstr in file order

  // Replaces the contents by the built-in catalog of that exact code; an
  // unknown code leaves the catalog empty.
  void load(std::string_view code);
  // The msgstr of the first equal msgid when it is not empty, else msgid.
  std::string translate(std::string_view msgid) const;
};

// The msgid/msgstr pairs of a catalog file (any encoding by its byte-order
// mark, see decodeTextFile).  Lines begin with "msgid " or "msgstr " and hold
// one quoted text taken literally; a msgstr pairs with the msgid before it,
// so an empty text never shifts the later pairs.  The header (empty msgid)
// adds nothing.
std::vector<std::pair<std::string, std::string>> readCatalog(std::string_view bytes);

// Display name and code pairs, in the order of the language choice.
const std::vector<std::string>& languageList();

// The code of the first name that contains name; empty when none does.
std::string findLanguageCode(const std::vector<std::string>& list, std::string_view name);
// The name of the first code that contains code; empty when none does.
std::string findLanguageName(const std::vector<std::string>& list, std::string_view code);

// The stored language code from the key file in the folder; empty when there
// is none, it cannot be read (only a regular file of at most 64 KiB is; a
// named pipe is not waited on) or it is longer than 49 characters.
std::string readLanguageSetting(const std::string& folder);
// Stores the code (folder 0700, file 0600); false when it cannot be written.
bool writeLanguageSetting(const std::string& folder, const std::string& code);

}  // namespace qlp
