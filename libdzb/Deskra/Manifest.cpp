/*
 * Decodes the two JSON documents of a store application into one variant and gives typed access to
 * its fields and a text form. decodeManifest trims and parses the bytes, and readManifest picks
 * the alternative and hands the object to its reader, which fills a local record through small
 * typed helpers. One bad nested value, however deep, makes the whole document unreadable, so
 * callers get a complete record or nothing. Unknown members are ignored. The accessors then return
 * references into the variant.
 */
#include "libdzb/Deskra/Manifest.hpp"

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace dzb {
namespace {

using nlohmann::json;

// The readers below stop at the first failure: each step returns false, and
// a reading succeeds only when every step did.

const json* member(const json& object, const char* key) {
  // Returns a pointer into object, good only while object lives unchanged. Null means the key is
  // missing; a JSON null gives a real pointer to a null value, and the optional readers test for
  // that separately.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Nothing is converted: the number 7 is refused, not read as "7". On failure out keeps its old
// value.
bool readString(const json& object, const char* key, std::string& out) {
  const auto* v = member(object, key);
  if (!v || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool readBool(const json& object, const char* key, bool& out) {
  const auto* v = member(object, key);
  if (!v || !v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

// Missing or null: absent; a string: present; anything else fails.
bool readOptionalString(const json& object, const char* key, std::optional<std::string>& out) {
  const auto* v = member(object, key);
  // Counts as success without touching out, which stays empty because callers pass a field of a
  // fresh record.
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// ReadElement must return an optional. Elements are appended as they are read, so a failure at the
// third leaves two in out; the callers drop the whole record in that case.
template <typename T, typename ReadElement>
bool readArrayValue(const json& v, std::vector<T>& out, ReadElement readElement) {
  if (!v.is_array()) return false;
  for (const auto& element : v) {
    auto read = readElement(element);
    if (!read) return false;
    out.push_back(std::move(*read));
  }
  return true;
}

template <typename T, typename ReadElement>
bool readArray(const json& object, const char* key, std::vector<T>& out, ReadElement readElement) {
  const auto* v = member(object, key);
  return v && readArrayValue(*v, out, readElement);
}

template <typename T, typename ReadElement>
bool readOptionalArray(const json& object, const char* key, std::optional<std::vector<T>>& out,
                       ReadElement readElement) {
  const auto* v = member(object, key);
  if (!v || v->is_null()) return true;
  // Made present before reading, so [] gives a present but empty vector, while a missing key or
  // null leaves it absent. A value that is not an array also gets this far and is refused by
  // readArrayValue.
  out.emplace();
  return readArrayValue(*v, *out, readElement);
}

std::optional<std::string> readText(const json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// Moves out of value only on success, after which the caller's local is spent and must not be read
// again.
template <typename T>
std::optional<T> result(bool ok, T& value) {
  return ok ? std::optional<T>(std::move(value)) : std::nullopt;
}

std::optional<Manifest> readInfo(const json& v) {
  Info i;
  // All six members must be strings, though empty ones pass. There is no object test because
  // readManifest has already made it.
  const bool ok = readString(v, "name", i.name) && readString(v, "description", i.description) &&
                  readString(v, "version", i.version) && readString(v, "build", i.build) &&
                  readString(v, "developer_link", i.developerLink) && readString(v, "developer", i.developer);
  if (!ok) return std::nullopt;
  return Manifest(std::move(i));
}

std::optional<Manifest> readStoreManifest(const json& v) {
  StoreManifest m;
  // Only "files", "dirs" and "installer" are required. {"files": ["a"], "dirs": [], "installer":
  // {"sites": []}} gives one file, no directories, no sites and every optional field absent.
  bool ok = readArray(v, "files", m.appfiles, readText) && readArray(v, "dirs", m.dirs, readText) &&
            readOptionalArray(v, "updater_files", m.updaterFiles, readText) &&
            readOptionalString(v, "updater_start", m.updaterStart) &&
            readOptionalString(v, "interactive", m.interactive) && readOptionalString(v, "config", m.config) &&
            readOptionalString(v, "icon", m.icon) && readOptionalArray(v, "xws_bundles", m.bundles, readXwsBundle);
  if (ok) {
    // Read only once the other members have passed. Unlike the optional ones, a missing or null
    // section fails the manifest.
    const auto* section = member(v, "installer");
    auto installer = section ? readInstaller(*section) : std::nullopt;
    ok = installer.has_value();
    if (ok) m.installer = std::move(*installer);
  }
  if (!ok) return std::nullopt;
  return Manifest(std::move(m));
}

// Codes 9 to 13 include vertical tab and form feed, which JSON itself does not allow as
// whitespace. Trimming them first lets them surround a document, though not appear between its
// tokens.
bool isJsonWhitespace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The reference points into m, so every accessor built on this needs m to outlive its result.
template <typename T>
const T& alternative(const Manifest& m, const char* field) {
  if (const auto* v = std::get_if<T>(&m)) return *v;
  throw base::FieldAccessError(field);
}

}  // namespace

std::optional<Cert> readCert(const json& v) {
  Cert c;
  if (!v.is_object()) return std::nullopt;
  const bool ok = readString(v, "serial", c.serial) && readOptionalString(v, "cert", c.certPath) &&
                  readBool(v, "active", c.active);
  return result(ok, c);
}

std::optional<Site> readSite(const json& v) {
  Site s;
  if (!v.is_object()) return std::nullopt;
  // A single unreadable certificate fails its site, and through readArray the installer section
  // and the manifest too.
  const bool ok = readArray(v, "names", s.names, readText) && readArray(v, "certs", s.certs, readCert) &&
                  readBool(v, "display", s.display);
  return result(ok, s);
}

std::optional<Installer> readInstaller(const json& v) {
  Installer i;
  if (!v.is_object()) return std::nullopt;
  const bool ok = readArray(v, "sites", i.sites, readSite);
  return result(ok, i);
}

std::optional<TOXwsBundle> readXwsBundle(const json& v) {
  TOXwsBundle b;
  if (!v.is_object()) return std::nullopt;
  const bool ok = readString(v, "file", b.fileName) && readOptionalString(v, "server", b.server);
  return result(ok, b);
}

std::optional<Manifest> readManifest(const json& v) {
  if (!v.is_object()) return std::nullopt;
  // The presence of the key decides, not its type, and there is no second try: {"name": 5} goes to
  // readInfo and fails there, even if it would have fitted a store manifest.
  return v.contains("name") ? readInfo(v) : readStoreManifest(v);
}

std::optional<Manifest> decodeManifest(std::string_view bytes) {
  while (!bytes.empty() && isJsonWhitespace(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && isJsonWhitespace(bytes.back())) bytes.remove_suffix(1);
  try {
    // The last argument turns parse exceptions off, so a syntax error, or empty input after
    // trimming, comes back as a discarded value.
    const auto value = json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return readManifest(value);
  } catch (...) {
    // Covers what can still be thrown after that, such as a failed allocation, so the caller sees
    // just an empty result.
    return std::nullopt;
  }
}

// The name passed on is the C++ field, not the JSON key: an error about "appfiles" concerns the
// member "files".
const std::vector<std::string>& appfiles(const Manifest& m) { return alternative<StoreManifest>(m, "appfiles").appfiles; }
const std::vector<std::string>& dirs(const Manifest& m) { return alternative<StoreManifest>(m, "dirs").dirs; }
const std::optional<std::vector<std::string>>& updaterFiles(const Manifest& m) {
  return alternative<StoreManifest>(m, "updaterFiles").updaterFiles;
}
const std::optional<std::string>& updaterStart(const Manifest& m) {
  return alternative<StoreManifest>(m, "updaterStart").updaterStart;
}
const std::optional<std::string>& interactive(const Manifest& m) {
  return alternative<StoreManifest>(m, "interactive").interactive;
}
const std::optional<std::string>& config(const Manifest& m) { return alternative<StoreManifest>(m, "config").config; }
const std::optional<std::string>& icon(const Manifest& m) { return alternative<StoreManifest>(m, "icon").icon; }
const std::optional<std::vector<TOXwsBundle>>& bundles(const Manifest& m) {
  return alternative<StoreManifest>(m, "bundles").bundles;
}
const Installer& installer(const Manifest& m) { return alternative<StoreManifest>(m, "installer").installer; }
const std::string& name(const Manifest& m) { return alternative<Info>(m, "name").name; }
const std::string& description(const Manifest& m) { return alternative<Info>(m, "description").description; }
const std::string& version(const Manifest& m) { return alternative<Info>(m, "version").version; }
const std::string& build(const Manifest& m) { return alternative<Info>(m, "build").build; }
const std::string& developerLink(const Manifest& m) { return alternative<Info>(m, "developerLink").developerLink; }
const std::string& developer(const Manifest& m) { return alternative<Info>(m, "developer").developer; }

std::string showsPrec(int prec, const Cert& v) {
  return base::RecordShow("Cert").field("serial", v.serial).field("certPath", v.certPath).field("active", v.active).str(prec);
}

std::string showsPrec(int prec, const Site& v) {
  return base::RecordShow("Site").field("names", v.names).field("certs", v.certs).field("display", v.display).str(prec);
}

std::string showsPrec(int prec, const Installer& v) {
  return base::RecordShow("Installer").field("sites", v.sites).str(prec);
}

std::string showsPrec(int prec, const TOXwsBundle& v) {
  return base::RecordShow("TOXwsBundle").field("fileName", v.fileName).field("server", v.server).str(prec);
}

std::string showsPrec(int prec, const StoreManifest& v) {
  return base::RecordShow("Manifest")
      .field("appfiles", v.appfiles)
      .field("dirs", v.dirs)
      .field("updaterFiles", v.updaterFiles)
      .field("updaterStart", v.updaterStart)
      .field("interactive", v.interactive)
      .field("config", v.config)
      .field("icon", v.icon)
      .field("bundles", v.bundles)
      .field("installer", v.installer)
      .str(prec);
}

std::string showsPrec(int prec, const Info& v) {
  return base::RecordShow("Info")
      .field("name", v.name)
      .field("description", v.description)
      .field("version", v.version)
      .field("build", v.build)
      .field("developerLink", v.developerLink)
      .field("developer", v.developer)
      .str(prec);
}

std::string showsPrec(int prec, const Manifest& v) {
  // Adds no wrapper of its own. Each alternative needs its own overload, because otherwise alt
  // would convert back to Manifest and this function would call itself endlessly.
  return std::visit([prec](const auto& alt) { return showsPrec(prec, alt); }, v);
}

std::string showsManifest(int prec, const Manifest& m, std::string_view rest) {
  return showsPrec(prec, m) + std::string(rest);
}

}  // namespace dzb
