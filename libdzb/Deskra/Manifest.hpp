#pragma once
// The two JSON documents of a store web application: "app.manifest" (what the
// application holds and the installer section) and "app.info" (its name,
// version and developer), read into one type.
//
// Manifest = std::variant<StoreManifest, Info>: the alternative read from a
// manifest document is called StoreManifest here, because the type keeps the
// name Manifest.  In the text form it is still written "Manifest {...}".

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace dzb {

// One certificate of a store site.
struct Cert {
  std::string serial;
  std::optional<std::string> certPath;  // JSON "cert"
  bool active = false;
  friend bool operator==(const Cert&, const Cert&) = default;
};

// One store site and its certificates.
struct Site {
  std::vector<std::string> names;
  std::vector<Cert> certs;
  bool display = false;
  friend bool operator==(const Site&, const Site&) = default;
};

// The manifest's installer section.
struct Installer {
  std::vector<Site> sites;
  friend bool operator==(const Installer&, const Installer&) = default;
};

// One on-device platform bundle: the package "xws_bundles/<fileName>" of the
// archive, meant for the store site server (absent: no site selected).
struct TOXwsBundle {
  std::string fileName;  // JSON "file"
  std::optional<std::string> server;
  friend bool operator==(const TOXwsBundle&, const TOXwsBundle&) = default;
};

struct StoreManifest {
  std::vector<std::string> appfiles;                 // "files"
  std::vector<std::string> dirs;                     // "dirs"
  std::optional<std::vector<std::string>> updaterFiles;  // "updater_files"
  std::optional<std::string> updaterStart;           // "updater_start"
  std::optional<std::string> interactive;
  std::optional<std::string> config;
  std::optional<std::string> icon;
  std::optional<std::vector<TOXwsBundle>> bundles;   // "xws_bundles"
  Installer installer;
  friend bool operator==(const StoreManifest&, const StoreManifest&) = default;
};

struct Info {
  std::string name;
  std::string description;
  std::string version;
  std::string build;
  std::string developerLink;  // "developer_link"
  std::string developer;
  friend bool operator==(const Info&, const Info&) = default;
};

using Manifest = std::variant<StoreManifest, Info>;

// JSON readers: the value, or nothing when the document does not fit (the
// first failure in reading order ends the reading; why is not kept).
std::optional<Cert> readCert(const nlohmann::json& value);
std::optional<Site> readSite(const nlohmann::json& value);
std::optional<Installer> readInstaller(const nlohmann::json& value);
std::optional<TOXwsBundle> readXwsBundle(const nlohmann::json& value);
// An object with a member "name" (any value) is read as Info, any other
// object as StoreManifest.
std::optional<Manifest> readManifest(const nlohmann::json& value);

// One whole JSON document, surrounded by optional whitespace; never throws.
std::optional<Manifest> decodeManifest(std::string_view bytes);

// Field accessors; each throws base::FieldAccessError naming its field when
// asked of the other alternative.
const std::vector<std::string>& appfiles(const Manifest& m);
const std::vector<std::string>& dirs(const Manifest& m);
const std::optional<std::vector<std::string>>& updaterFiles(const Manifest& m);
const std::optional<std::string>& updaterStart(const Manifest& m);
const std::optional<std::string>& interactive(const Manifest& m);
const std::optional<std::string>& config(const Manifest& m);
const std::optional<std::string>& icon(const Manifest& m);
const std::optional<std::vector<TOXwsBundle>>& bundles(const Manifest& m);
const Installer& installer(const Manifest& m);
const std::string& name(const Manifest& m);
const std::string& description(const Manifest& m);
const std::string& version(const Manifest& m);
const std::string& build(const Manifest& m);
const std::string& developerLink(const Manifest& m);
const std::string& developer(const Manifest& m);

// Text forms.
std::string showsPrec(int prec, const Cert& v);
std::string showsPrec(int prec, const Site& v);
std::string showsPrec(int prec, const Installer& v);
std::string showsPrec(int prec, const TOXwsBundle& v);
std::string showsPrec(int prec, const StoreManifest& v);
std::string showsPrec(int prec, const Info& v);
std::string showsPrec(int prec, const Manifest& v);
// The text form of m at precedence prec, followed by rest.
std::string showsManifest(int prec, const Manifest& m, std::string_view rest = {});

}  // namespace dzb
