#pragma once
// The update service of the Bazaro cloud service: whether a newer store
// bundle or installer exists (HEAD; the offered version in the reply header
// "X-Version-Number"), their download into a new file of the system's
// temporary folder, and the removal of installers left there by earlier
// downloads.  Every request carries the store's Basic authentication and
// the installer's User-Agent and goes through the proxy of the state.
// Nothing here decides whether to update.  Log lines: "Deskra.Updates".

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libdzb/Deskra/AppState.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace dzb {

// (the reply's status is 200, the "X-Version-Number" value or none).
using VersionCheck = std::pair<bool, std::optional<std::string>>;

// HEAD api-1/installer/package?name=Installer%20Bazaro%20Bundle&current_ver=<bundleVersion>.
// Transport failures raise zell::http::HttpClientError.
VersionCheck checkBundleUpdate(const AppStateCell& state, std::string_view installerVersion,
                               std::string_view bundleVersion);
// HEAD api-1/installer/update?version=<installerVersion>.
VersionCheck checkInstallerUpdate(const AppStateCell& state, std::string_view installerVersion);

// GET api-1/installer/package?name=Installer%20Bazaro%20Bundle[&ver=<version>]
// into bazaro<N>.app (mode 0600).  None (logged) when the status is not 200
// or the temporary folder is unusable.  A failure while the body streams
// deletes the file and raises; so does a body (expanded) larger than the
// maxDownloadBytes setting, as soon as it passes it
// (HttpClientError(ReplyTooLarge)).
std::optional<std::string> downloadBundle(const AppStateCell& state, std::string_view installerVersion,
                                          const std::optional<std::string>& version);
// The URL that downloadBundle fetches for the state: updateApiBase followed
// by the path and query above.
std::string bundleDownloadUrl(const InstallerAppState& state, const std::optional<std::string>& version);
// GET api-1/installer/update?version=<installerVersion> into
// bazaroinstaller<N>.exe (mode 0700); as downloadBundle.
std::optional<std::string> downloadInstaller(const AppStateCell& state, std::string_view installerVersion);

// Deletes the regular files of the temporary folder whose names begin with
// "bazaroinstaller" and end in ".exe"; a file that cannot be deleted is
// logged and left.
void removeOldInstallers();

// What a version check's reply says: its status is 200, and the first
// "X-Version-Number" header (any letter case) as UTF-8 text.
VersionCheck readVersionCheck(const zell::http::Response& reply);

// The common steps, for the operations above.
VersionCheck checkVersionHeader(const AppStateCell& state, std::string_view installerVersion,
                                const std::string& path, const std::string& logText);
std::optional<std::string> downloadToTempFile(const AppStateCell& state, std::string_view installerVersion,
                                              const std::string& nameTemplate, const std::string& path,
                                              unsigned mode);

// The API base of the update requests: the selected site followed by "/",
// else the production store URL followed by "/" (siteBaseUrl).
std::string updateApiBase(const InstallerAppState& state);

}  // namespace dzb
