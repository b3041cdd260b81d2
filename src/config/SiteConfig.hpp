#pragma once
// The site file: the deployment's own keys, passwords, addresses, files and
// time limits, read once at start over the built-in settings of the device
// library, the store library and the installer.
//
// The file is one JSON object with up to three group objects, "device",
// "store" and "installer", whose members are named as the settings' own
// members.  A member that is absent keeps its value; a member that does not
// exist, or a value of the wrong type or form, is an error naming the member
// ("store.caFile: ...").  Texts given:
//   - URLs: a text that parses as an http or https URL; the store URLs are
//     "https://", the host and an optional port, nothing more;
//   - time limits: a number of seconds, 0 or more (thousandths for the ones
//     kept in milliseconds, whole seconds for requeryLimit);
//   - reply limits: a whole number of bytes above 0;
//   - files (caFile, verificationKey, decryptionKeyFile,
//     installerSignerCertificate, reporterProgram, restartProgram): a path; a
//     relative one is taken from the site file's folder.  verificationKey
//     names a file holding the public key in the key encoding, and
//     installerSignerCertificate a PEM certificate file; the file's bytes
//     become the setting (caFile keeps its path, and its bytes are the ones
//     connections trust); a program is set by its real path (links
//     resolved).  Each file named is held to the site file's own rule (see
//     SiteFileRule.hpp), and so is every folder from the one that holds its
//     real path up to "/": the installer reads them or starts them.
// Error texts name members and files, never a value: the file may hold
// secrets (passwords, registration keys).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "src/config/Settings.hpp"
#include "src/config/SiteText.hpp"

namespace gzell {

inline const std::string siteFileName = "site.conf";
// The environment variable that names the site file.
inline const std::string siteFileVariable = "DESKRA_BAZARO_SITE";

// The settings a site file sets, one struct per library.
struct SiteSettings {
  zell::DeviceSettings device;
  dzb::StoreSettings store;
  InstallerSettings installer;
  // The key of store.decryptionKeyFile as the site file's reading read it;
  // setting it hands it to the store library, which then does not read the
  // file again.  Nothing: the library reads the file when it first needs it.
  std::optional<dzb::RsaPrivateKey> decryptionKey;
};

// The settings in force, and replacing them all.
SiteSettings siteSettingsInForce();
void setSiteSettings(const SiteSettings& settings);

// The files a site file names, as its reading meets them.  An error text
// starts with what is wrong and names the file ("cannot read /etc/ca.pem:
// No such file or directory", "/opt/qlp: refused, because ...").
struct SiteFiles {
  // A key or certificate file: its whole content.
  std::function<std::expected<std::string, SiteText>(const std::filesystem::path&)> read;
  // A program the installer starts later: only checked; the path to start
  // it by (its links resolved).
  std::function<std::expected<std::string, SiteText>(const std::filesystem::path&)> checkProgram;
};
// The real files.  Each is opened once, by its real path, after the site
// file's rule passed every folder from its own up to "/" and every other
// folder a name was looked up in (a sticky folder may be writable by others),
// and every symbolic link followed that lies in a folder others may write
// belongs to the user or to root; the file opened must be the one resolved.
// Its owner and mode are checked on the descriptor, by the same rule, and a
// file that passes is read from that descriptor, at most as many bytes as
// configuration files may hold.  A
// program is started by its real path later: nobody else can replace it
// there, nor a folder on its way.
SiteFiles realSiteFiles();

// The site file's bytes applied over start.  folder is the folder that
// holds the site file (its real path, links resolved); the files it names are
// read and checked through files.  The error names the member
// ("device.maxReplyBytes: must be ...").
std::expected<SiteSettings, SiteText> readSiteFile(std::string_view bytes, SiteSettings start,
                                                   const std::filesystem::path& folder, const SiteFiles& files);

// Where the site file is: the variable's value when it is set and not empty
// (whether or not a file is there), else site.conf in the data folder when
// one is there, else nothing.
std::optional<std::filesystem::path> siteFileLocation(const std::optional<std::string>& variable,
                                                      const std::filesystem::path& dataFolder);

// What applying found: the file read (nothing when there is none) and the
// warnings to show, bare messages (the log line names its level itself).
struct SiteFileApplied {
  std::optional<std::filesystem::path> path;
  std::vector<std::string> warnings;
};

// Finds, checks, reads and applies the site file; on an error nothing is
// applied and the text says what is wrong, starting with the file's path.
// The path is resolved as the system resolves it (".." after a link leads up
// from where the link led), and every symbolic link followed on the way that
// lies in a folder others may write (sticky or not) must belong to the user
// or to root; the file read is the file resolved and checked.
std::expected<SiteFileApplied, SiteText> applySiteFile(const std::optional<std::string>& variable,
                                                       const std::filesystem::path& dataFolder);
// The same from the environment and the program's data folder.
std::expected<SiteFileApplied, SiteText> applySiteFile();

// The start-up step, called once before anything uses a setting: applies the
// site file, logs which one it read or that there is none (NOTICE), and
// writes its warnings to standard error and the log (WARNING), or writes the
// error to both (ERROR), hands it to showRefusal (when given; its forBox()
// is the text of an error box) and ends the program with exit status 1.
void applySiteFileOrExit(const std::function<void(const SiteText&)>& showRefusal = {});

}  // namespace gzell
