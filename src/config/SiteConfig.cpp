/*
 * Turns the JSON site file into settings and puts them in force at start. applySiteFile finds the
 * file, checks and reads it, and hands its bytes to readSiteFile with a copy of the settings in
 * force. readSiteFile picks a table of member readers by group, and readGroup runs the reader
 * named by each JSON member, which checks the value and writes it into that copy. The first error
 * ends the reading and travels back as a text naming the member, so the copy is dropped; a copy
 * read to its end goes to setSiteSettings.
 */
#include "src/config/SiteConfig.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

#include "base/Json.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Folders.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"
#include "src/config/SiteFileRule.hpp"
#include "src/config/SiteText.hpp"

namespace gzell {
namespace {

namespace fs = std::filesystem;
using base::Json;

// What is wrong with a value: the member below the one being read (empty for
// the member itself), and why.
struct Problem {
  // Set for a member inside a nested object; memberName appends it to the outer name after a dot.
  std::string member;
  SiteText reason;
};
// The value read, or the Problem that memberName later turns into an error text.
template <typename T>
using Checked = std::expected<T, Problem>;

// Leaves the member name empty, because a reader does not know the name it was found under.
// asSubject, which knows its nested names, builds its Problem itself.
std::unexpected<Problem> fail(SiteText reason) { return std::unexpected(Problem{"", std::move(reason)}); }

// A fixed wording of the errors, translated where a box shows it.
SiteText tr(const char* english, std::vector<SiteText> values = {}) {
  // The values fill the numbered places of the wording, {1} being the first.
  return SiteText::wording(english, std::move(values));
}

// Holds references only, so it must not outlive the readSiteFile call that builds it. Readers get
// it as const and can still assign the decryption key, since const does not reach through a
// reference member.
struct Context {
  const fs::path& folder;
  const SiteFiles& files;
  // Where the decryption key read goes.
  std::optional<dzb::RsaPrivateKey>& decryptionKey;
};

// Reads one member's value into the settings S.
template <typename S>
using Member = std::function<Checked<void>(const Json&, S&, const Context&)>;
// A group's table of member names and their readers. readGroup searches it from the front, so a
// name should stand in it once.
template <typename S>
using Members = std::vector<std::pair<std::string_view, Member<S>>>;

// --- Values ------------------------------------------------------------------

Checked<std::string> asText(const Json& v) {
  if (!v.is_string()) return fail(tr("must be a text"));
  return v.get<std::string>();
}

Checked<std::string> asNonEmptyText(const Json& v) {
  auto t = asText(v);
  if (t && t->empty()) return fail(tr("must not be empty"));
  return t;
}

// An absolute http or https URL; with storeBase, "https://", the host and an
// optional port only.
Checked<std::string> asUrl(const Json& v, bool storeBase) {
  // The parse serves as a check: the setting gets the text exactly as the file gives it, not a
  // rebuilt URL.
  auto t = asText(v);
  if (!t) return t;
  const SiteText form = tr(storeBase ? "must be \"https://\", a host and an optional port, nothing more"
                                     : "must be an http or https URL");
  // A plain URL is read without loading libcurl, which would cost the start
  // its loading before the window shows.
  auto plain = zell::http::preparePlainUrl(*t);
  zell::http::PreparedUrl url;
  try {
    url = plain ? std::move(*plain) : zell::http::prepareUrl(*t);
  } catch (const zell::http::HttpClientError& e) {
    // Only a URL that does not parse is a bad URL; libcurl that cannot be
    // loaded is said as the loader says it.
    return fail(e.kind() == zell::http::HttpClientError::Kind::InvalidUrl ? form : SiteText(e.cause()));
  }
  if (t->find('#') != std::string::npos) return fail(form);
  // A store URL is the base of every store request: no "?", also of an
  // empty query, which the parse does not report.
  if (storeBase && (url.scheme != "https" || url.path != "/" || t->find_first_of("?@") != std::string::npos ||
                    t->ends_with("/")))
    return fail(form);
  return t;
}

// A path from the file; a relative one is taken from the site file's folder.
Checked<std::string> asPath(const Json& v, const Context& c) {
  // The empty text goes back as it is, not joined to the folder, so that callers can give it a
  // meaning: readNamedFile refuses it, and program takes it as the default.
  auto t = asText(v);
  if (!t || t->empty()) return t;
  // System calls end a path at the first NUL, so the file opened would not be the one the whole
  // text names.
  if (t->find('\0') != std::string::npos) return fail(tr("must not hold a NUL character"));
  // Not normalised as a text: ".." after a link leads up from where the
  // link led, as the system takes it (resolvePath).
  const fs::path p(*t);
  // With the folder /etc/site, "keys/ca.pem" becomes "/etc/site/keys/ca.pem" and "../ca.pem"
  // becomes "/etc/site/../ca.pem"; an absolute path stays as written.
  return (p.is_absolute() ? p : c.folder / p).string();
}

// A named file that is read whole; the path and its bytes.
Checked<std::pair<std::string, std::string>> readNamedFile(const Json& v, const Context& c) {
  // The path handed back is the one asPath made, which error texts and path settings then use.
  auto path = asPath(v, c);
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return fail(tr("must name a file"));
  auto bytes = c.files.read(*path);
  if (!bytes) return fail(bytes.error());
  return std::pair{*path, std::move(*bytes)};
}

// Reads seconds into the unit of the setting's own type. In milliseconds 0.25 gives 250 units and
// is taken, while 0.0005 gives 0.5, rounds to a whole number half a unit away and is refused. In
// seconds 1.5 is refused in the same way.
template <typename Duration>
Checked<Duration> asDuration(const Json& v) {
  constexpr bool wholeSeconds = Duration::period::num == 1 && Duration::period::den == 1;
  // The error wording below knows whole seconds and thousandths; a setting in another unit must
  // not compile until it has a wording of its own.
  static_assert(wholeSeconds || (Duration::period::num == 1 && Duration::period::den == 1000));
  if (!v.is_number()) return fail(tr("must be a number of seconds"));
  const double seconds = v.get<double>();
  if (seconds < 0) return fail(tr("must not be negative"));
  // Also keeps the cast at the end in range: the largest value is 1000000000 seconds or
  // 1000000000000 milliseconds, which the standard duration types can hold. Converting a double
  // too large for the integer type would be undefined.
  if (seconds > 1e9) return fail(tr("must be at most 1000000000 seconds"));
  const double units = seconds * static_cast<double>(Duration::period::den);
  const double whole = std::round(units);
  // Decimal fractions such as 0.001 have no exact binary form, so the product can miss a whole
  // number by a tiny amount. An exact comparison would refuse valid thousandths.
  if (std::abs(units - whole) > 1e-6)
    return fail(tr(wholeSeconds ? "must be a whole number of seconds" : "must be a number of seconds in thousandths"));
  return Duration(static_cast<typename Duration::rep>(whole));
}

// A negative number or one with a fraction is not of the unsigned kind and fails the first test,
// which must come before the value is fetched. The upper bound matters where size_t is narrower
// than 64 bits.
Checked<std::size_t> asByteLimit(const Json& v) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 ||
      v.get<std::uint64_t>() > std::numeric_limits<std::size_t>::max())
    return fail(tr("must be a whole number of bytes above 0"));
  return static_cast<std::size_t>(v.get<std::uint64_t>());
}

// Takes exactly 288 characters. With upperOnly, "a" to "f" are refused as well;
// applicationRegistrationKeys is checked that way, while appRegistrationKey may use either case.
bool isHexKey(std::string_view key, bool upperOnly) {
  if (key.size() != 288) return false;
  for (char ch : key) {
    const bool digit = ch >= '0' && ch <= '9';
    const bool upper = ch >= 'A' && ch <= 'F';
    const bool lower = ch >= 'a' && ch <= 'f';
    if (!digit && !upper && !(lower && !upperOnly)) return false;
  }
  return true;
}

// --- Member kinds ------------------------------------------------------------

template <typename S, typename T, typename Read>
Member<S> member(T S::*field, Read read) {
  // Binds a field to a reader of its value. The field is assigned after the reader has succeeded,
  // so a refused value leaves it unchanged.
  return [field, read](const Json& v, S& s, const Context& c) -> Checked<void> {
    auto value = read(v, c);
    if (!value) return std::unexpected(value.error());
    s.*field = std::move(*value);
    return {};
  };
}

// Accepts the empty text, unlike nonEmptyText.
template <typename S>
Member<S> text(std::string S::*field) {
  return member(field, [](const Json& v, const Context&) { return asText(v); });
}
template <typename S>
Member<S> nonEmptyText(std::string S::*field) {
  return member(field, [](const Json& v, const Context&) { return asNonEmptyText(v); });
}
template <typename S>
Member<S> url(std::string S::*field, bool storeBase = false) {
  return member(field, [storeBase](const Json& v, const Context&) { return asUrl(v, storeBase); });
}
// A program the installer starts; the empty text for its default.  The
// setting takes the path the check gives (links resolved).
template <typename S>
Member<S> program(std::string S::*field) {
  // The stored path may differ from the one in the file, because checkProgram's result replaces
  // it.
  return member(field, [](const Json& v, const Context& c) -> Checked<std::string> {
    auto path = asPath(v, c);
    // An error and the empty text both leave here; the empty text names no file, so there is
    // nothing to check.
    if (!path || path->empty()) return path;
    auto checked = c.files.checkProgram(*path);
    if (!checked) return fail(checked.error());
    return std::move(*checked);
  });
}
// The field's type chooses the unit and so the precision allowed: requeryLimit is kept in seconds
// and takes whole ones, langSwitchPostWait in milliseconds and takes thousandths.
template <typename S, typename Duration>
Member<S> duration(Duration S::*field) {
  return member(field, [](const Json& v, const Context&) { return asDuration<Duration>(v); });
}
template <typename S>
Member<S> byteLimit(std::size_t S::*field) {
  return member(field, [](const Json& v, const Context&) { return asByteLimit(v); });
}

// The key is stored with its letters in the case the file gives them.
template <typename S>
Member<S> registrationKey(std::string S::*field) {
  return member(field, [](const Json& v, const Context&) -> Checked<std::string> {
    auto t = asText(v);
    if (t && !isHexKey(*t, false)) return fail(tr("must be 288 hexadecimal characters"));
    return t;
  });
}

// A PEM certificate file: its path and bytes.
Checked<std::pair<std::string, std::string>> readCertificateFile(const Json& v, const Context& c) {
  auto file = readNamedFile(v, c);
  if (!file) return std::unexpected(file.error());
  // Looks for the opening marker anywhere in the bytes, so a file with text before the
  // certificate, or with several certificates, passes too. The certificate itself is not decoded
  // here.
  if (file->second.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return fail(tr("{1} holds no PEM certificate", {file->first}));
  return file;
}

// A key file whose bytes decode as the kind of key named: its path, its
// bytes and the key.
template <typename Key>
Checked<std::tuple<std::string, std::string, Key>> readKeyFile(const Json& v, const Context& c,
                                                               Key (*decode)(std::string_view), bool isPublic) {
  // The decode function passed in fixes the Key type. isPublic chooses the error wording and
  // nothing else, so it has to match that function.
  auto file = readNamedFile(v, c);
  if (!file) return std::unexpected(file.error());
  try {
    // Decoded before anything is moved out of the file pair: when decoding throws, the handler
    // below still needs the path for its text.
    Key key = decode(file->second);
    return std::tuple{std::move(file->first), std::move(file->second), std::move(key)};
  } catch (const dzb::DecodeError&) {
    return fail(isPublic ? tr("{1} holds no public key in the key encoding", {file->first})
                         : tr("{1} holds no private key in the key encoding", {file->first}));
  }
}

// --- Groups ------------------------------------------------------------------

Checked<zell::CertificateDetail> asSubject(const Json& v, zell::CertificateDetail subject) {
  // Works on its own copy of the current subject. A subject that names just "state" changes that
  // field and keeps the other five, and an error in a later member leaves the caller's subject
  // untouched.
  if (!v.is_object()) return fail(tr("must be an object"));
  const std::pair<std::string_view, std::string zell::CertificateDetail::*> fields[] = {
      {"organization", &zell::CertificateDetail::organization},
      {"organizationUnit", &zell::CertificateDetail::organizationUnit},
      {"locality", &zell::CertificateDetail::locality},
      {"state", &zell::CertificateDetail::state},
      {"country", &zell::CertificateDetail::country},
      {"email", &zell::CertificateDetail::email}};
  for (const auto& [name, value] : v.items()) {
    auto it = std::ranges::find(fields, std::string_view(name), [](const auto& f) { return f.first; });
    // Names the nested member, so that the text reads "device.deviceCertificateSubject.town:
    // unknown member" and not just the name of the group around it.
    if (it == std::end(fields)) return std::unexpected(Problem{name, tr("unknown member")});
    auto t = asText(value);
    if (!t) return std::unexpected(Problem{name, t.error().reason});
    subject.*(it->second) = *t;
  }
  return subject;
}

const Members<zell::DeviceSettings>& deviceMembers() {
  using S = zell::DeviceSettings;
  // Built at the first call and never destroyed, so the table does not depend on the order in
  // which static objects end. The other two tables are held the same way.
  static const Members<S>& members = *new Members<S>{
      {"orbitApiHeaderNamespace", nonEmptyText(&S::orbitApiHeaderNamespace)},
      {"orbitApiServiceNamespace", nonEmptyText(&S::orbitApiServiceNamespace)},
      {"webApiNamespace", nonEmptyText(&S::webApiNamespace)},
      {"defaultDavPassword", text(&S::defaultDavPassword)},
      {"deprecatedDavPassword", text(&S::deprecatedDavPassword)},
      {"maxReplyBytes", byteLimit(&S::maxReplyBytes)},
      {"deviceCertificateSubject",
       [](const Json& v, S& s, const Context&) -> Checked<void> {
         auto subject = asSubject(v, s.deviceCertificateSubject);
         if (!subject) return std::unexpected(subject.error());
         s.deviceCertificateSubject = *subject;
         return {};
       }},
      {"deviceResponseTimeout", duration(&S::deviceResponseTimeout)},
      {"applicationRegistrationKeys",
       [](const Json& v, S& s, const Context&) -> Checked<void> {
         // The number of keys must match the setting's array, because the second loop below writes
         // by the same index. A shorter list is refused rather than filled up.
         if (!v.is_array() || v.size() != s.applicationRegistrationKeys.size())
           return fail(tr("must be a list of 4 keys"));
         // Checks the whole list before the next loop stores a key, so old and new keys are never
         // mixed. The index counts from 0 and the text from 1: a bad v[1] is reported as key 2.
         for (std::size_t i = 0; i < v.size(); ++i) {
           if (!v[i].is_string() || !isHexKey(v[i].get_ref<const std::string&>(), true))
             return fail(tr("key {1} must be 288 upper-case hexadecimal characters", {std::to_string(i + 1)}));
         }
         for (std::size_t i = 0; i < v.size(); ++i) s.applicationRegistrationKeys[i] = v[i].get<std::string>();
         return {};
       }},
  };
  return members;
}

const Members<dzb::StoreSettings>& storeMembers() {
  using S = dzb::StoreSettings;
  static const Members<S>& members = *new Members<S>{
      {"productionStoreUrl", url(&S::productionStoreUrl, true)},
      {"developmentStoreUrl", url(&S::developmentStoreUrl, true)},
      {"storePassword", text(&S::storePassword)},
      {"developmentHostPrefixes",
       [](const Json& v, S& s, const Context&) -> Checked<void> {
         if (!v.is_array()) return fail(tr("must be a list of texts"));
         // The list in the file replaces the old prefixes as a whole and is not added to them; an
         // empty list clears them.
         std::vector<std::string> prefixes;
         for (const auto& entry : v) {
           if (!entry.is_string() || entry.get_ref<const std::string&>().empty())
             return fail(tr("must be a list of texts that are not empty"));
           prefixes.push_back(entry.get<std::string>());
         }
         s.developmentHostPrefixes = std::move(prefixes);
         return {};
       }},
      {"exemptDevelopmentHosts",
       [](const Json&, S&, const Context&) -> Checked<void> {
         // Listed so that the name gets this explanation. Without the entry it would be reported
         // as an unknown member.
         return fail(tr("is switched by the developer options, not by the site file"));
       }},
      {"caFile",
       [](const Json& v, S& s, const Context& c) -> Checked<void> {
         // Null takes back an earlier CA file. Path and bytes are cleared together, as they are
         // set together below, so that neither describes a file the other does not.
         if (v.is_null()) {
           s.caFile.reset();
           s.caCertificates.reset();
           return {};
         }
         // Connections trust the bytes read and checked here; the file is
         // not read again.
         auto file = readCertificateFile(v, c);
         if (!file) return std::unexpected(file.error());
         s.caFile = std::move(file->first);
         s.caCertificates = std::move(file->second);
         return {};
       }},
      {"maxReplyBytes", byteLimit(&S::maxReplyBytes)},
      {"maxDownloadBytes", byteLimit(&S::maxDownloadBytes)},
      {"responseTimeout", duration(&S::responseTimeout)},
      {"updateCheckTimeout", duration(&S::updateCheckTimeout)},
      {"verificationKey", member(&S::verificationKey,
                                 [](const Json& v, const Context& c) -> Checked<std::string> {
                                   // Decoding proves that the file holds a public key, but the
                                   // setting takes the file's bytes, element 1 of the tuple. The
                                   // decoded key is dropped.
                                   auto file = readKeyFile(v, c, &dzb::decodePublicKey, true);
                                   if (!file) return std::unexpected(file.error());
                                   return std::get<1>(std::move(*file));
                                 })},
      {"decryptionKeyFile",
       [](const Json& v, S& s, const Context& c) -> Checked<void> {
         // The other way round from verificationKey: the path becomes the setting and the decoded
         // key goes out through the context, while the file's bytes are not kept.
         auto file = readKeyFile(v, c, &dzb::decodePrivateKey, false);
         if (!file) return std::unexpected(file.error());
         s.decryptionKeyFile = std::get<0>(*file);
         c.decryptionKey = std::get<2>(std::move(*file));
         return {};
       }},
  };
  return members;
}

const Members<InstallerSettings>& installerMembers() {
  using S = InstallerSettings;
  static const Members<S>& members = *new Members<S>{
      {"appRegistrationKey", registrationKey(&S::appRegistrationKey)},
      {"certificateOrganization", text(&S::certificateOrganization)},
      {"supportEmail", text(&S::supportEmail)},
      {"requeryLimit", duration(&S::requeryLimit)},
      {"compatibilityCheckPassword", text(&S::compatibilityCheckPassword)},
      {"installerSignerCertificate", member(&S::installerSignerCertificate,
                                            [](const Json& v, const Context& c) -> Checked<std::string> {
                                              // The empty text stays a valid value, the one that
                                              // means no signer. The kind is tested first because
                                              // get_ref throws on a value that is not a text; such
                                              // a value goes on to readCertificateFile, which
                                              // reports it.
                                              if (v.is_string() && v.get_ref<const std::string&>().empty())
                                                return std::string();
                                              auto file = readCertificateFile(v, c);
                                              if (!file) return std::unexpected(file.error());
                                              return std::move(file->second);
                                            })},
      {"translationToolSiteUrl", url(&S::translationToolSiteUrl)},
      {"restartProgram", program(&S::restartProgram)},
      {"langSwitchPostWait", duration(&S::langSwitchPostWait)},
      {"reporterProgram", program(&S::reporterProgram)},
  };
  return members;
}

// Joins the names from the outside in: "device", "deviceCertificateSubject" and a problem in
// "state" give "device.deviceCertificateSubject.state: must be a text".
SiteText memberName(std::string_view group, std::string_view name, const Problem& p) {
  std::string out = std::string(group) + "." + std::string(name);
  if (!p.member.empty()) out += "." + p.member;
  return out + ": " + p.reason;
}

// Stops at the first error, when members read before it are already written into settings. The
// caller must therefore pass a copy it can throw away, as readSiteFile does.
template <typename S>
std::expected<void, SiteText> readGroup(std::string_view group, const Json& v, S& settings,
                                        const Members<S>& members, const Context& c) {
  if (!v.is_object()) return std::unexpected(std::string(group) + ": " + tr("must be an object"));
  for (const auto& [name, value] : v.items()) {
    auto it = std::ranges::find(members, std::string_view(name), [](const auto& m) { return m.first; });
    if (it == members.end()) return std::unexpected(memberName(group, name, Problem{"", tr("unknown member")}));
    if (auto done = it->second(value, settings, c); !done) return std::unexpected(memberName(group, name, done.error()));
  }
  return {};
}

}  // namespace

// The decryption key is left empty: the libraries' settings hold its path, not the key.
SiteSettings siteSettingsInForce() { return {zell::deviceSettings(), dzb::storeSettings(), installerSettings()}; }

void setSiteSettings(const SiteSettings& settings) {
  zell::setDeviceSettings(settings.device);
  dzb::setStoreSettings(settings.store);
  setInstallerSettings(settings.installer);
  // The key goes with the path it was read from. When no key was read, nothing is handed over and
  // the store library reads the file itself.
  if (settings.decryptionKey) dzb::provideDecryptionKey(settings.store.decryptionKeyFile, *settings.decryptionKey);
}

SiteFiles realSiteFiles() { return {readCheckedFile, checkProgramFile}; }

// start is taken by value and serves as the working copy; it is returned after the last group has
// been read, so a caller never sees a half-read one.
std::expected<SiteSettings, SiteText> readSiteFile(std::string_view bytes, SiteSettings start,
                                                   const fs::path& folder, const SiteFiles& files) {
  auto parsed = readConfigJson(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& json = *parsed;
  if (!json.is_object()) return std::unexpected(tr("must be a JSON object"));
  // Refers to the key inside start, so a decryption key read by the store group ends up in the
  // settings returned.
  const Context c{folder, files, start.decryptionKey};
  try {
    for (const auto& [group, value] : json.items()) {
      std::expected<void, SiteText> done;
      if (group == "device")
        done = readGroup(group, value, start.device, deviceMembers(), c);
      else if (group == "store")
        done = readGroup(group, value, start.store, storeMembers(), c);
      else if (group == "installer")
        done = readGroup(group, value, start.installer, installerMembers(), c);
      else
        done = std::unexpected(group + ": " + tr("unknown member"));
      if (!done) return std::unexpected(done.error());
    }
  } catch (const Json::exception&) {
    // A value the members' checks let through by mistake: still the file's
    // error, never the program's end.
    return std::unexpected(tr("cannot be read (a value of an unexpected kind)"));
  }
  return start;
}

std::optional<fs::path> siteFileLocation(const std::optional<std::string>& variable, const fs::path& dataFolder) {
  // The path is not tested for existence here. A variable naming a file that is not there thus
  // leads to an error in applySiteFile, not to a silent use of the data folder's file.
  if (variable && !variable->empty()) return fs::path(*variable);
  std::error_code ec;
  const fs::path inData = dataFolder / siteFileName;
  // The form with an error code does not throw when the look-up fails.
  if (fs::exists(inData, ec)) return inData;
  return std::nullopt;
}

namespace {

// The settings a site file is read over: those in force, with a relative
// decryption key file (the built-in default) taken from the data folder.  The
// key belongs to the installation, never to the working folder, where another
// user may have put anything.
SiteSettings settingsBeforeSiteFile(const fs::path& dataFolder) {
  SiteSettings s = siteSettingsInForce();
  // With the data folder /var/lib/app, "keys/private" becomes "/var/lib/app/keys/private". This is
  // done before the site file is read, so a decryptionKeyFile given there replaces it and is taken
  // from the site file's folder instead.
  if (fs::path(s.store.decryptionKeyFile).is_relative())
    s.store.decryptionKeyFile = (dataFolder / s.store.decryptionKeyFile).string();
  return s;
}

// A text about the site file at path.
SiteText siteFileText(const fs::path& path, const SiteText& what) {
  return tr("site file {1}: {2}", {path.string(), what});
}

}  // namespace

std::expected<SiteFileApplied, SiteText> applySiteFile(const std::optional<std::string>& variable,
                                                       const fs::path& dataFolder) {
  const auto location = siteFileLocation(variable, dataFolder);
  if (!location) {
    // Needed without a site file too: it puts the decryption key path, now taken from the data
    // folder, in force.
    setSiteSettings(settingsBeforeSiteFile(dataFolder));
    return SiteFileApplied{};
  }
  std::error_code ec;
  const fs::path file = fs::absolute(*location, ec);
  const auto failed = [&file](const SiteText& what) { return std::unexpected(siteFileText(file, what)); };
  const auto cannotRead = [&failed](const SiteText& cause) { return failed(tr("cannot read: {1}", {cause})); };
  // The path as the system resolves it, every link on the way checked;
  // every other check is made on the file opened, which is then the file
  // read.
  const auto resolved = platform::resolvePath(file);
  // The steps from here on build on each other: resolve, check the links, open, check the kind,
  // owner and mode, then read. No byte is read before these checks have passed.
  if (!resolved) return cannotRead(SiteText::systemError(resolved.error()));
  if (auto refused = linksRefusal(*resolved)) return failed(*refused);
  const auto opened = openResolved(*resolved);
  if (!opened) return cannotRead(opened.error());
  // A pipe or a device could block the reading or have no end.
  if (!opened->isRegular()) return failed(tr("is not a regular file"));
  SiteFileApplied applied{file, {}};
  if (auto refused = fileRefusal(opened->owner(), opened->mode(), file)) return failed(*refused);
  // Being readable by others is a warning and not a refusal, so the start goes on. It is looked at
  // after fileRefusal, so a refused file gives its error alone.
  if (sitePermission(opened->owner(), opened->mode(), platform::processUser()) == SitePermission::ReadableByOthers)
    applied.warnings.push_back("site file " + file.string() +
                               ": other users can read it, and it may hold passwords and keys (chmod o-r " +
                               file.string() + ")");
  const auto bytes = opened->readAll(configFileByteLimit);
  const SiteText limit = configFileLimitText;
  // Must come before the next test, which takes a failed read to be a system error and would lose
  // the size as the reason.
  if (!bytes && bytes.error().tooLarge) return failed(tr("refused, because it is larger than {1}", {limit}));
  if (!bytes) return cannotRead(SiteText::systemError(bytes.error().error));
  // The folder is that of the resolved path. If /etc/site.conf is a link to /srv/conf/site.conf, a
  // relative "ca.pem" means /srv/conf/ca.pem.
  auto settings =
      readSiteFile(*bytes, settingsBeforeSiteFile(dataFolder), resolved->real.parent_path(), realSiteFiles());
  if (!settings) return failed(settings.error());
  // The settings in force change here, after the last check; the error returns above leave them as
  // they were.
  setSiteSettings(*settings);
  return applied;
}

std::expected<SiteFileApplied, SiteText> applySiteFile() {
  return applySiteFile(platform::environmentVariable(siteFileVariable), dataFolder());
}

void applySiteFileOrExit(const std::function<void(const SiteText&)>& showRefusal) {
  const base::Logger log("gzell");
  const auto applied = applySiteFile();
  if (!applied) {
    // Standard error and the log get the English text, while showRefusal gets the SiteText itself,
    // which can still be translated.
    const std::string text = applied.error().english();
    std::cerr << base::writtenMessage(base::Priority::ERROR, text) << "\n";
    log.error("Start-up failed: " + text);
    // Comes after the log entry, so the reason is already written down while a box waits for the
    // user.
    if (showRefusal) showRefusal(applied.error());
    std::exit(1);
  }
  // Two levels of absence meet here: applied holds a value by now, and its path is empty when
  // there was no site file, which is a normal start.
  if (applied->path)
    log.notice("Read the site file " + applied->path->string());
  else
    log.notice("No site file (" + siteFileVariable + " is not set, and there is no " +
               (dataFolder() / siteFileName).string() + "): the built-in store settings are used");
  for (const auto& warning : applied->warnings) {
    std::cerr << base::writtenMessage(base::Priority::WARNING, warning) << "\n";
    log.warning(warning);
  }
}

}  // namespace gzell
