#pragma once
// The installer's languages: the list the user chooses from, the locale text
// a language code gives, the current language, and what a restart in another
// language is started with (its arguments and its environment).  No state,
// no lock; any thread.  Logger: "LangSwitch".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Secret.hpp"
#include "libdzb/Deskra/AppState.hpp"
#include "platform/Process.hpp"

namespace gzell {

struct LanguageEntry {
  std::string localeCode;   // the value for LANG: "de_DE.UTF-8"
  std::string displayName;  // "German"
  friend bool operator==(const LanguageEntry&, const LanguageEntry&) = default;
};
std::string showsPrec(int prec, const LanguageEntry& entry);

inline const std::string langSwitchLogger = "LangSwitch";
inline const std::string langVariable = "LANG";
inline const std::string switchingLanguageText = "Switching Language";

// English, German and Japanese, in this order.
const std::vector<LanguageEntry>& builtinLanguages();

// The selectable languages: the built-in ones on this system; on Windows the
// language package's file under ALLUSERSPROFILE (loadLanguageFile).
std::vector<LanguageEntry> languageList();

// The entries of a language file's text: for every element named exactly
// "code" (not inside another taken one), in document order, one entry per
// direct text child (one with the empty name when it has none), with
// localeForCode of its "id" attribute.  Text that is not well formed: none.
std::vector<LanguageEntry> readLanguageFile(std::string_view text);
// The file at path (a leading byte-order mark skipped).  A missing file, or a
// folder: WARNING "Could not find lang file <path>" and no entries.  Throws
// base::IOError when the file is there but cannot be read.
std::vector<LanguageEntry> loadLanguageFile(const std::string& path);

// The code up to its first ".", every "-" made "_", then ".UTF-8":
// "pt-BR.ISO8859-1" gives "pt_BR.UTF-8".
std::string localeForCode(std::string_view code);

// One environment entry, name and value.
using EnvironmentEntry = platform::EnvironmentEntry;

// The value of LANG; when there is no variable of exactly that name, of the
// first whose name matches it without regard to case.  Throws base::IOError
// when there is none.
std::string currentLanguage(const std::vector<EnvironmentEntry>& environment);
std::string currentLanguage();

// The chosen entry: the first whose display name is the active text.
std::optional<LanguageEntry> chosenLanguage(const std::vector<LanguageEntry>& languages, std::string_view activeText);

// False exactly for an entry named "LANG" (case counts).
bool isNotLangEntry(const EnvironmentEntry& entry);

// The name of the variable through which a restarted installer gets the MFP
// password (never on its command line).  Start-up reads it once and removes
// it (takeRestartPassword).
inline const std::string restartPasswordVariable = "DESKRA_BAZARO_RESTART_PASS";

// The command line of the restarted installer, in this order: "--mfp" and
// the address, "--email" and the e-mail address (both also when empty),
// "--debug-logging" when debug logging is on, "--savecolony" unless
// exterminateColony, "--noboot" with skipReboot, "--debug-mfp" with
// mfpDebugMode, "--server-local" and localServer when set, "--server-master"
// and masterServer, "--callback" and callbackUrl when set.
std::vector<std::string> restartArguments(const std::string& address, const std::string& email, bool debugLogging,
                                          const dzb::InstallerAppState& state);

// The environment of the restarted installer: LANG with the chosen code
// first, then the password variable, then every inherited entry in its order
// except LANG, LANGUAGE, LC_ALL and LC_MESSAGES (which would override the
// chosen language) and an inherited password variable.
std::vector<EnvironmentEntry> restartEnvironment(const std::string& localeCode, const base::Secret& password,
                                                 const std::vector<EnvironmentEntry>& inherited);

// The password a restart handed over, removed from the environment so that
// no program started later inherits it, its bytes overwritten in the
// environment block first (which /proc/<pid>/environ shows for the life of
// the process); nothing when there is none.
std::optional<base::Secret> takeRestartPassword();

// Opens the translation tool's download page (a setting) in the browser;
// the outcome is not looked at.
void openTranslationToolSite();

}  // namespace gzell
