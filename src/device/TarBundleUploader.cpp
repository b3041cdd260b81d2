/*
 * Takes a store bundle from raw archive bytes to an installed web application. Reading comes
 * first: the entries are grouped by application folder, checked, and returned as one Bundle that
 * keeps the folder and the whole entry list. Uploading then walks those entries, picks the paths
 * that suit the device's family and counts the requests the device turned down. The archive
 * builders work apart from the upload and return bytes in memory. Entry paths arrive with
 * backslashes, so they are matched in that form while reading and converted to slashes before
 * uploading or repacking.
 */
#include "src/device/TarBundleUploader.hpp"

#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/Json.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/AdminCache.hpp"
#include "libdzb/Deskra/Bazaro.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/XWS/DavPaths.hpp"
#include "libzell/Network/Deskra/XWS/Davhelper.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/Constants.hpp"
#include "src/config/StoreConfig.hpp"

namespace gzell {

namespace {

// The logger is allocated once and never destroyed, so code that runs during program exit can
// still log through it.
const base::Logger& logger() {
  static const base::Logger& log = *new base::Logger("TarBundleUploader");
  return log;
}

// The size test must come first: without it the subtraction would wrap around for a text shorter
// than the tail.
bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The application table: key -> (information, manifest).
using AppSlots = std::pair<std::optional<dzb::Manifest>, std::optional<dzb::Manifest>>;

// Groups the description files by the folder in front of their suffix: "bazr\INF\app.info" loses
// the 12 characters of infoSuffix and is filed under "bazr\". Files that do not decode are
// skipped, so they show up later as a missing slot or a missing application. If a slot is filled
// twice, the later entry wins.
std::map<std::string, AppSlots> applicationTable(const TarEntries& entries) {
  std::map<std::string, AppSlots> table;
  for (const auto& entry : entries.entries) {
    if (entry.kind != TarEntryKind::File) continue;
    if (!endsWith(entry.path, infoSuffix) && !endsWith(entry.path, manifestSuffix)) continue;
    auto value = dzb::decodeManifest(entry.content);
    if (!value) continue;
    // The decoded content, not the file name, selects the slot. A file named app.info that decodes
    // as a manifest fails the suffix test below and lands under the empty key, apart from its real
    // folder.
    const bool isInfo = std::holds_alternative<dzb::Info>(*value);
    const std::string& suffix = isInfo ? infoSuffix : manifestSuffix;
    const std::string key =
        endsWith(entry.path, suffix) ? entry.path.substr(0, entry.path.size() - suffix.size()) : std::string();
    auto& slots = table[key];
    (isInfo ? slots.first : slots.second) = std::move(*value);
  }
  return table;
}

// Keeps the detailed line for the log and hands the caller only the short fixed text; the result
// converts to the std::expected of readBundle.
std::unexpected<std::string> failure(const std::string& logLine, const std::string& text) {
  logger().error(logLine);
  return std::unexpected(text);
}

}  // namespace

std::expected<Bundle, std::string> readBundle(std::string_view archive, const std::string& expectedName) {
  TarEntries entries;
  try {
    entries = readTarEntries(archive);
  } catch (const TarException& e) {
    return failure("bundle holds a path outside its folder.", showsPrec(0, e));
  }
  auto table = applicationTable(entries);
  // This also covers an empty table, when no description file was found or decoded, and so makes
  // the access to begin() below valid.
  if (table.size() != 1) return failure("bundle does not contain a single app.", "unexpected number of apps in bundle");
  auto& [key, slots] = *table.begin();
  if (!slots.first) return failure("Bundle does not contain application info for " + key, "appinfo not in bundle");
  if (!slots.second)
    return failure("Bundle does not contain application manifest for " + key, "manifest not in bundle");
  const std::string& appName = dzb::name(*slots.first);
  if (appName != expectedName && appName != storeAppLongName && appName != storeAppShortName)
    return failure(expectedName + " is not in this app bundle.", "app not in bundle");
  // Must stay ahead of the return, which moves both manifests out of the table. The key is const
  // inside the map and is therefore copied.
  logger().debug("Application bundle contains :: " + dzb::showsManifest(0, *slots.first));
  return Bundle{key, std::move(*slots.first), std::move(*slots.second), std::move(entries)};
}

// ---- WebDAV upload ---------------------------------------------------------

namespace {

// Searching resumes behind each match in the source text, so inserted text is never scanned again.
// The searched text must not be empty, because an empty match would not advance the position.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size()) {
    out.append(text.substr(from, at - from));
    out.append(with);
  }
  out.append(text.substr(from));
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// WebDAV answers 405 when the folder to be created already exists, so uploading over an earlier
// installation does not count as refused.
bool folderAccepted(int status) { return status == 200 || status == 201 || status == 405; }
// 204: an existing file was replaced.
bool fileAccepted(int status) { return status == 200 || status == 201 || status == 204; }

int put(const zell::MFPDevice& device, const zell::ServiceComm& credentials, std::string_view path,
        const std::string& content) {
  return zell::davRequest("PUT", credentials, std::nullopt, zell::deviceDavUrl(device.address, path), content).status;
}

int makeFolder(const zell::MFPDevice& device, const zell::ServiceComm& credentials, const std::string& path) {
  return zell::davMakeFolder(device.address, credentials, path).status;
}

}  // namespace

std::string familyFolder(zell::MFPFamily family) { return "/_mfp/" + zell::showMFPFamily(family) + "/"; }

std::string generationFolder(zell::MFPFamily family) {
  return zell::familyIn(family, zell::deprecatedFamilies) ? "/_mfp/QV3/" : "/_mfp/QV4/";
}

// For example, "bazr/" and "lib/_mfp/QV4/a.py" give "bazr/lib/a.py" on a device whose generation
// folder is "/_mfp/QV4/", and nothing on one that uses "/_mfp/QV3/".
std::optional<std::string> deviceTargetPath(std::string_view appFolder, std::string_view familyFolder,
                                            std::string_view generationFolder, std::string_view relativeName) {
  const std::string full = std::string(appFolder) + std::string(relativeName);
  if (contains(full, "/_mfp/")) {
    // The order ranks the variants from family to generation to common, and only the first one
    // found is replaced.
    for (std::string_view variant : {familyFolder, generationFolder, std::string_view(commonFolder)})
      if (contains(full, variant)) return replaceAll(full, variant, "/");
    return std::nullopt;
  }
  // Reached only without a variant folder; a variant of these two files has already returned above
  // and keeps its application folder.
  for (std::string_view top : {".xws_config", ".xws_media_type"})
    if (endsWith(full, top)) return std::string(top);
  return full;
}

// Folders go first because WebDAV refuses a file or folder whose parent is missing. A refused
// request is only counted and the rest still runs, so a result above zero can mean a partly
// uploaded application.
int uploadBundle(const zell::MFPDevice& device, const zell::ServiceComm& credentials, const Bundle& bundle,
                 const StatusReporter& report) {
  const std::string appFolder = backslashToSlash(bundle.bundleAppPath);
  const auto& dirs = dzb::dirs(bundle.bundleManifest);
  const std::unordered_set<std::string> appfiles(dzb::appfiles(bundle.bundleManifest).begin(),
                                                 dzb::appfiles(bundle.bundleManifest).end());
  // The manifest's folders are joined to the device URL: one that climbs out
  // of the application folder is refused before anything is sent.
  for (const auto& d : dirs)
    if (!isRelativeInside(d)) throw pathExceptionError();
  const std::string family = familyFolder(device.mfpFamily), generation = generationFolder(device.mfpFamily);

  // The answer to the first request is not used, but a transport failure there ends the upload
  // before any folder is created.
  logger().debug("Uploading...");
  (void)zell::davAllowedMethods(device.address);
  int refused = 0;
  auto folder = [&](const std::string& path) { refused += folderAccepted(makeFolder(device, credentials, path)) ? 0 : 1; };
  auto file = [&](std::string_view path, const std::string& content) {
    refused += fileAccepted(put(device, credentials, path, content)) ? 0 : 1;
  };
  folder(appFolder);
  // The folders are created in manifest order, so the manifest has to list a parent ahead of its
  // children.
  for (const auto& d : dirs) {
    logger().debug(appFolder + d);
    report("Creating " + d);
    folder(appFolder + d);
  }
  // Its parents "store" and "store/db" are not created here; they must come from the manifest's
  // folders or already be on the device.
  folder(appFolder + "store/db/INF");

  const std::string infPrefix = appFolder + "INF";
  for (const auto& entry : bundle.bundleEntries.entries) {
    if (entry.kind != TarEntryKind::File) continue;
    const std::string path = backslashToSlash(entry.path);
    // Only the part behind the application folder is kept: "bazr/INF/app.info" goes to
    // "bazr/store/db/INF/app.info".
    if (path.starts_with(infPrefix)) file(appFolder + "store/db/" + path.substr(appFolder.size()), entry.content);
  }

  // The manifest lists application files without the "app/" level, and the device path drops it
  // too: "bazr/app/lib/a.py" is looked up as "lib/a.py" and stored as "bazr/lib/a.py".
  const std::string appPrefix = appFolder + "app/";
  for (const auto& entry : bundle.bundleEntries.entries) {
    if (entry.kind != TarEntryKind::File) continue;
    const std::string path = backslashToSlash(entry.path);
    // An entry outside "app/" gets the empty name and is skipped unless the manifest lists an
    // empty name.
    const std::string relative = path.starts_with(appPrefix) ? path.substr(appPrefix.size()) : std::string();
    if (!appfiles.contains(relative)) continue;
    const auto target = deviceTargetPath(appFolder, family, generation, relative);
    if (!target) continue;  // a variant for other devices counts as accepted
    report("Installing " + *target);
    file(*target, entry.content);
  }
  return refused;
}

// ---- archives for the installed application ---------------------------------

const std::string screensaverPage = "<html><head></head><body onload=\"window.location='/" + storeAppId +
                                    "/index.py?scr=true';\"></body></html>";

std::string buildConfigArchive(const dzb::AppStateCell& stateCell, std::string_view appId,
                               const dzb::InstallerAppState& state, const std::string& adminPassword, bool extract,
                               std::string_view appFolder, const TarEntries& entries) {
  const bool noSaver = stateCell.read().skipScreensaver;
  const ProxyConfig proxy = loadProxyConfig();
  const std::string id(appId);
  // Both helpers put the application id in front and throw on a path that cannot be stored, so no
  // partial archive is returned.
  auto dir = [&](const std::string& suffix) { return ustarDirectory(ustarPathOrThrow(id + suffix, true)); };
  auto path = [&](const std::string& suffix) { return ustarPathOrThrow(id + suffix, false); };

  // In this list a folder precedes its contents, so the archive can be unpacked in order.
  std::vector<UstarEntry> archive = {
      dir(""),
      dir("/lib"),
      ustarFile(path("/lib/.conf"), base::writeJson(storeConfigToJson(storeConfigFromState(state)))),
      ustarFile(path("/lib/.proxy"), base::writeJson(proxyConfigToJson(proxy))),
      ustarFile(path("/lib/.mfp_token"), dzb::encodeAdminCache(adminPassword)),
      ustarFile(path("/lib/sites"), dzb::encodeSites(stateCell)),
      dir("/store"),
      dir("/store/db"),
      dir("/store/db/INF"),
      dir("/saver"),
      ustarFile(path("/saver/screensaver.html"), screensaverPage),
  };
  // A marker whose flag is off is left out altogether, not written with another text.
  if (noSaver) archive.push_back(ustarFile(path("/.nosaver"), trueText));
  if (extract) archive.push_back(ustarFile(path("/.extractme"), trueText));

  // Repeats the description file mapping of uploadBundle, but under the application id instead of
  // the bundle's folder.
  const std::string folder = backslashToSlash(appFolder);
  const std::string infPrefix = folder + "INF";
  for (const auto& entry : entries.entries) {
    if (entry.kind != TarEntryKind::File) continue;
    const std::string full = backslashToSlash(entry.path);
    if (full.starts_with(infPrefix)) archive.push_back(ustarFile(path("/store/db/" + full.substr(folder.size())), entry.content));
  }
  return writeUstar(archive);
}

// Unlike the configuration archive, this one has no entry for the application's own folder, only
// for "lib" below it.
std::string buildKeyArchive(std::string_view appId, std::string keyBytes) {
  const std::string id(appId);
  return writeUstar({ustarDirectory(ustarPathOrThrow(id + "/lib", true)),
                     ustarFile(ustarPathOrThrow(id + "/lib/.dzb_key", false), std::move(keyBytes))});
}

}  // namespace gzell
