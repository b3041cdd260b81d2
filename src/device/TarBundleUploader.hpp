#pragma once
// The store bundle's web application: reading and checking it (readBundle),
// uploading its folders and files into the MFP's WebDAV storage with the
// per-family variants (uploadBundle), and the archives restored into the
// installed application: the per-device configuration archive and the store
// key archive.  Logs through "TarBundleUploader".

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "libdzb/Deskra/AppState.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "src/device/Tar.hpp"
#include "src/device/Types.hpp"

namespace gzell {

// ---- reading ---------------------------------------------------------------

// The other names the store application may carry in its "app.info".
inline const std::string storeAppLongName = "Tavrin Osselt Bazaro";
inline const std::string storeAppShortName = "deskra Bazaro";

// The tails of an application's description files, in the reader's form.
inline const std::string infoSuffix = "INF\\app.info";
inline const std::string manifestSuffix = "INF\\app.manifest";

// Reads the store bundle's archive into its one application, checked: exactly
// one application folder with a readable "app.info" and "app.manifest", named
// expectedName, storeAppLongName or storeAppShortName.  A failure is logged at
// ERROR and returned as one of the texts "unexpected number of apps in
// bundle", "appinfo not in bundle", "manifest not in bundle", "app not in
// bundle", or "PathException" for a member path the reader refuses (absolute
// or with ".."); nothing is raised.
std::expected<Bundle, std::string> readBundle(std::string_view archive, const std::string& expectedName);

// ---- WebDAV upload ---------------------------------------------------------

// The device path of a bundle file, or nothing when the file is meant for
// other devices: appFolder + relativeName with the first variant folder that
// occurs in it ("/_mfp/<family>/", then "/_mfp/QV3/" or "/_mfp/QV4/", then
// "/_mfp/XWS1/") replaced by "/" everywhere; a path holding "/_mfp/" but none
// of these has none; otherwise ".xws_config" and ".xws_media_type" go to the
// top of the XWS storage and any other path stays as it is.
std::optional<std::string> deviceTargetPath(std::string_view appFolder, std::string_view familyFolder,
                                            std::string_view generationFolder, std::string_view relativeName);

// "/_mfp/" + the family's name + "/".
std::string familyFolder(zell::MFPFamily family);
// "/_mfp/QV3/" for the deprecated families, "/_mfp/QV4/" for all others.
std::string generationFolder(zell::MFPFamily family);
inline const std::string commonFolder = "/_mfp/XWS1/";

// Shows the user one progress text ("Creating <folder>", "Installing <path>").
using StatusReporter = std::function<void(const std::string&)>;

// Puts the application into https://<address>/DAV/XWS/: OPTIONS, MKCOL of the
// application folder, of each manifest folder and of "store/db/INF", PUT of
// the description files into "store/db/INF" and of each listed application
// file to its deviceTargetPath.  Returns how many requests the device did not
// accept (folders: 200, 201, 405; files: 200, 201, 204).  Transport failures
// and a refused login end it with their error.  Raises PathException before
// any request when a manifest folder is absolute or holds "..".
int uploadBundle(const zell::MFPDevice& device, const zell::ServiceComm& credentials, const Bundle& bundle,
                 const StatusReporter& report);

// ---- archives for the installed application ---------------------------------

// The page the store's screen saver opens: it sends the browser to the store
// application's index.py with scr=true.
extern const std::string screensaverPage;
// The content of the marker files.
inline const std::string trueText = "true";

// The configuration archive (ustar bytes, built in memory): the folders lib,
// store/db/INF and saver under the application id; lib/.conf (store servers
// of state), lib/.proxy (proxy.conf in the device form), lib/.mfp_token (the
// administrator password), lib/sites (the site list of stateCell), the screen
// saver page, the markers .nosaver (skipScreensaver in stateCell) and
// .extractme (extract), and the bundle's description files under
// store/db/INF.  Raises PathException before returning when a path cannot be
// stored.
std::string buildConfigArchive(const dzb::AppStateCell& stateCell, std::string_view appId,
                               const dzb::InstallerAppState& state, const std::string& adminPassword, bool extract,
                               std::string_view appFolder, const TarEntries& entries);

// The store key archive: <appId>/lib/ and <appId>/lib/.dzb_key holding the
// key bytes.  Raises PathException when a path cannot be stored.
std::string buildKeyArchive(std::string_view appId, std::string keyBytes);

}  // namespace gzell
