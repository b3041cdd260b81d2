/*
 * Produces the list of selectable languages and carries a choice over into a restarted installer.
 * The list is either built in or read from an XML file, whose codes are normalised to locale
 * texts. A chosen entry's locale code then goes into the environment for the restart, next to the
 * MFP password, while the other settings travel as arguments. The new process reads the language
 * back from its environment and takes the password out of it. Apart from the built-in list, which
 * is made once, nothing is kept between calls.
 */
#include "src/config/Language.hpp"

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Shell.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "platform/Folders.hpp"
#include "platform/Process.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"
#include "src/config/Settings.hpp"

namespace gzell {
namespace {

std::vector<LanguageEntry> readCodes(pugi::xml_node root) {
  // Every "code" element in document order, not looking inside a taken one;
  // the search walks without recursion, so no nesting depth can overflow the
  // stack.
  std::vector<LanguageEntry> entries;
  for (const auto code : zell::elementsNamed(root, "code")) {
    // A missing id attribute reads as an empty text in pugixml, so such an element gets the locale
    // ".UTF-8" rather than being skipped.
    const std::string locale = localeForCode(code.attribute("id").value());
    auto names = zell::elementText(code);
    if (names.empty()) names.emplace_back();
    for (auto& name : names) {
      // The limit counts entries over all code elements together. Reaching it cuts the list short
      // without a fault, and the entries gathered so far are returned.
      if (entries.size() >= zell::maxReaderResults) return entries;
      entries.push_back({locale, std::move(name)});
    }
  }
  return entries;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can be
  // where char is signed.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::string showsPrec(int prec, const LanguageEntry& e) {
  return base::RecordShow("LanguageEntry")
      .field("localeCode", e.localeCode)
      .field("displayName", e.displayName)
      .str(prec);
}

const std::vector<LanguageEntry>& builtinLanguages() {
  static const std::vector<LanguageEntry>& languages = *new std::vector<LanguageEntry>{
      {"en_US.UTF-8", "English"}, {"de_DE.UTF-8", "German"}, {"ja_JP.UTF-8", "Japanese"}};
  return languages;
}

std::vector<LanguageEntry> languageList() {
  // With isWindows false the function ends here. The lines below still have to compile, because a
  // constexpr condition outside a template doesn't exclude them from checking.
  if constexpr (!isWindows) return builtinLanguages();
  const auto folder = platform::environmentVariable("ALLUSERSPROFILE");
  if (!folder) throw base::IOError("ALLUSERSPROFILE: getEnv: does not exist (no environment variable)");
  return loadLanguageFile((std::filesystem::path(*folder) / languageFileSubPath()).string());
}

std::vector<LanguageEntry> readLanguageFile(std::string_view text) { return zell::runXmlReader(&readCodes, text); }

std::vector<LanguageEntry> loadLanguageFile(const std::string& path) {
  const base::Logger log(langSwitchLogger);
  std::error_code ec;
  // The error_code form returns false instead of throwing, so a path that can't be examined, for
  // example in a folder without access, is also treated as missing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    log.warning("Could not find lang file " + path);
    return {};
  }
  // A file that passed the check above but vanishes before this read raises an error instead of
  // giving an empty list. The size is bounded by configFileByteLimit.
  auto text = platform::readRegularFile(path, configFileByteLimit);
  if (!text) throw base::IOError(path + ": openFile: cannot read the language file");
  if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
  log.debug("Parsing data from xml file");
  log.debug(*text);
  return readLanguageFile(*text);
}

std::string localeForCode(std::string_view code) {
  // Without a dot, find gives npos and substr takes the whole code, so "ja-JP" becomes
  // "ja_JP.UTF-8" and "de" becomes "de.UTF-8".
  std::string out(code.substr(0, code.find('.')));
  for (char& c : out)
    if (c == '-') c = '_';
  return out + ".UTF-8";
}

std::string currentLanguage(const std::vector<EnvironmentEntry>& environment) {
  // Two passes, so that an exact match wins wherever it stands: with Lang=de before LANG=ja the
  // result is ja. A single pass ignoring case would return de.
  for (const auto& [name, value] : environment)
    if (name == langVariable) return value;
  for (const auto& [name, value] : environment)
    if (equalsIgnoringCase(name, langVariable)) return value;
  throw base::IOError("Lang: getEnv: does not exist (no environment variable)");
}

std::string currentLanguage() { return currentLanguage(platform::currentEnvironment()); }

// The comparison is exact, including case. Two entries with the same display name can't be told
// apart here, and the earlier one is returned.
std::optional<LanguageEntry> chosenLanguage(const std::vector<LanguageEntry>& languages, std::string_view activeText) {
  for (const auto& entry : languages)
    if (entry.displayName == activeText) return entry;
  return std::nullopt;
}

bool isNotLangEntry(const EnvironmentEntry& entry) { return entry.first != langVariable; }

std::vector<std::string> restartArguments(const std::string& address, const std::string& email, bool debugLogging,
                                          const dzb::InstallerAppState& state) {
  // Option and value are separate elements, so an address with spaces needs no quoting at this
  // level. The colony option below has the opposite sense to the other switches: it is added when
  // exterminateColony is false.
  std::vector<std::string> args = {"--mfp", address, "--email", email};
  if (debugLogging) args.push_back("--debug-logging");
  if (!state.exterminateColony) args.push_back("--savecolony");
  if (state.skipReboot) args.push_back("--noboot");
  if (state.mfpDebugMode) args.push_back("--debug-mfp");
  if (state.localServer) args.insert(args.end(), {"--server-local", *state.localServer});
  args.insert(args.end(), {"--server-master", state.masterServer});
  if (state.callbackUrl) args.insert(args.end(), {"--callback", *state.callbackUrl});
  return args;
}

std::vector<EnvironmentEntry> restartEnvironment(const std::string& localeCode, const base::Secret& password,
                                                 const std::vector<EnvironmentEntry>& inherited) {
  // The new values go in first and the loop drops inherited entries of the same names, so neither
  // variable appears twice. Names are compared with case, so an inherited "Lang" is kept, but
  // currentLanguage still finds the exact LANG before it. The password is plain text in the
  // returned list.
  std::vector<EnvironmentEntry> env = {{langVariable, localeCode}, {restartPasswordVariable, password.value()}};
  for (const auto& entry : inherited) {
    const auto& name = entry.first;
    if (!isNotLangEntry(entry) || name == "LANGUAGE" || name == "LC_ALL" || name == "LC_MESSAGES" ||
        name == restartPasswordVariable)
      continue;
    env.push_back(entry);
  }
  return env;
}

std::optional<base::Secret> takeRestartPassword() {
  // Taking removes the variable, so a second call gives nothing and the first caller has to keep
  // the result.
  auto value = platform::takeEnvironmentVariable(restartPasswordVariable);
  if (!value) return std::nullopt;
  return base::Secret(std::move(*value));
}

void openTranslationToolSite() { dzb::openWithShell(installerSettings().translationToolSiteUrl); }

}  // namespace gzell
