/*
 * Asks the store's update service for newer versions and downloads them. Both checks go through
 * checkVersionHeader and both downloads through downloadToTempFile; the callers differ only in
 * path, log text, file name and mode. Each operation works on one snapshot of the shared state, so
 * its URL and proxy belong together. A download creates its file only after a 200 reply, streams
 * the body into it and discards it on failure.
 */
#include "libdzb/Deskra/Updates.hpp"

#include <filesystem>
#include <system_error>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"
#include "libzell/Network/Url.hpp"
#include "platform/TempFiles.hpp"

namespace dzb {
namespace {

const base::Logger log("Deskra.Updates");

// Constants, not strings: an update check's thread may still read them
// while the process ends.
constexpr std::string_view packagePath = "api-1/installer/package?name=Installer%20Bazaro%20Bundle";
constexpr std::string_view installerPath = "api-1/installer/update?version=";

StoreRequest updateRequest(const InstallerAppState& state, std::string_view version, const std::string& method,
                           const std::string& path) {
  StoreRequest r;
  r.method = method;
  // The base already ends in "/", so the paths begin without one.
  r.url = updateApiBase(state) + path;
  r.version = std::string(version);
  r.proxy = storeProxy(state);
  // Only the version checks use HEAD and get the shorter wait. A download leaves the time-out
  // unset and later takes the manager's.
  if (method == "HEAD") r.responseTimeout = storeSettings().updateCheckTimeout;
  return r;
}

// The bundle's download, below the API base.
std::string bundlePackagePath(const std::optional<std::string>& version) {
  // packagePath already contains a query, so the version joins it with "&": version 1.4 appends
  // "&ver=1.4".
  return std::string(packagePath) + (version ? "&ver=" + *version : "");
}

// With the error_code overload a folder that cannot be examined counts as missing instead of
// raising.
bool folderExists(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

// The temporary folder, made when it is missing; none when it is unusable.
std::optional<std::filesystem::path> usableTemporaryFolder() {
  const std::filesystem::path folder = platform::temporaryFolder();
  if (!folderExists(folder)) {
    std::error_code ec;
    // Makes one level only; a missing parent is an error.
    std::filesystem::create_directory(folder, ec);
    if (ec) log.error("failed to create temporary directory at " + folder.string() + " - " + ec.message());
  }
  // The second look, not the result of the creation, decides, so a folder that appeared in the
  // meantime is still used.
  if (!folderExists(folder)) {
    log.error("Failed to create temp dir");
    return std::nullopt;
  }
  return folder;
}

}  // namespace

std::string updateApiBase(const InstallerAppState& state) { return siteBaseUrl(state); }

VersionCheck checkVersionHeader(const AppStateCell& state, std::string_view installerVersion,
                                const std::string& path, const std::string& logText) {
  const InstallerAppState s = readAppState(state);
  log.debug(logText + " at " + zell::http::urlForLog(updateApiBase(s)));
  return readVersionCheck(sendStoreRequest(updateRequest(s, installerVersion, "HEAD", path)));
}

VersionCheck readVersionCheck(const zell::http::Response& reply) {
  std::optional<std::string> version;
  if (const auto value = zell::http::findHeader(reply.headers, "X-Version-Number"))
    version = zell::http::latin1ToUtf8(*value);
  // The version is passed on whatever the status, so a caller has to look at both parts of the
  // pair.
  return {reply.status == 200, version};
}

VersionCheck checkBundleUpdate(const AppStateCell& state, std::string_view installerVersion,
                               std::string_view bundleVersion) {
  return checkVersionHeader(state, installerVersion,
                            std::string(packagePath) + "&current_ver=" + std::string(bundleVersion),
                            "Checking for updates to the bundle (version " + std::string(bundleVersion) + ")");
}

VersionCheck checkInstallerUpdate(const AppStateCell& state, std::string_view installerVersion) {
  return checkVersionHeader(state, installerVersion, std::string(installerPath) + std::string(installerVersion),
                            "Checking for updates to the installer (version " + std::string(installerVersion) + ")");
}

std::optional<std::string> downloadToTempFile(const AppStateCell& state, std::string_view installerVersion,
                                              const std::string& nameTemplate, const std::string& path,
                                              unsigned mode) {
  const InstallerAppState s = readAppState(state);
  StoreRequest request = updateRequest(s, installerVersion, "GET", path);
  // Splits at the last dot so that the number can go between the parts: "bazaro.app" gives
  // "bazaro" and ".app". A template without a dot is all stem.
  const auto dot = nameTemplate.rfind('.');
  const std::string stem = nameTemplate.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : nameTemplate.substr(dot);

  platform::ExclusiveFile file;
  bool noFolder = false;
  // The file is made once the reply says 200, and only then.
  auto openFile = [&]() -> bool {
    if (file.isOpen()) return true;
    const auto folder = usableTemporaryFolder();
    if (!folder) {
      noFolder = true;
      return false;
    }
    file = platform::ExclusiveFile::createNumbered(*folder, stem, extension, platform::processId(), mode);
    return true;
  };
  std::string storeFailure;
  struct {
    bool refused = false;  // another status than 200: the body is not read
    long status = 0;
    std::string reason;
  } other;
  std::string host;
  zell::http::Request r = buildStoreRequest(request, &host);
  // The sink refers to locals of this function, so r must not be used after it returns. Answering
  // false stops the transfer, and the variables above keep the reason for the code after perform.
  r.bodySink = [&](const zell::http::Response& head, std::string_view piece) {
    if (head.status != 200) {
      other = {true, head.status, head.reason};
      return false;
    }
    try {
      if (!openFile()) return false;
      file.write(piece);
      return true;
    } catch (const std::exception& e) {
      // The error is kept as text and raised again as an IOError once perform has ended, instead
      // of passing through the HTTP client.
      storeFailure = e.what();
      return false;
    }
  };
  StoreManager manager = newStoreManager(host);
  if (!request.responseTimeout) r.responseTimeout = manager.responseTimeout;
  // A download is held to the download limit, not to the smaller one of
  // store replies; the bytes are counted as they reach the file.
  manager.client.maxReplyBytes = storeSettings().maxDownloadBytes;

  zell::http::Response reply;
  try {
    reply = zell::http::perform(manager.client, r);
  } catch (const zell::http::HttpClientError&) {
    file.discard();
    if (noFolder) return std::nullopt;
    if (!storeFailure.empty()) throw base::IOError(storeFailure);
    if (!other.refused) throw;
    // A refused status is no exception to the caller: it is copied into reply and takes the same
    // path as a non-200 reply whose body was empty.
    reply.status = other.status;
    reply.reason = other.reason;
  }
  if (reply.status != 200) {
    file.discard();
    log.error("Failed to get status");
    log.error("Status {statusCode = " + std::to_string(reply.status) +
              ", statusMessage = " + base::showStringLiteral(zell::http::latin1ToUtf8(reply.reason)) + "}");
    return std::nullopt;
  }
  try {
    // An empty body never reaches the sink, so a 200 reply without content gets its empty file
    // here.
    if (!openFile()) return std::nullopt;  // an empty body
    file.close();
  } catch (...) {
    file.discard();
    throw;
  }
  return file.path().string();
}

std::optional<std::string> downloadBundle(const AppStateCell& state, std::string_view installerVersion,
                                          const std::optional<std::string>& version) {
  return downloadToTempFile(state, installerVersion, "bazaro.app", bundlePackagePath(version), 0600);
}

std::string bundleDownloadUrl(const InstallerAppState& state, const std::optional<std::string>& version) {
  return updateApiBase(state) + bundlePackagePath(version);
}

std::optional<std::string> downloadInstaller(const AppStateCell& state, std::string_view installerVersion) {
  return downloadToTempFile(state, installerVersion, "bazaroinstaller.exe",
                            std::string(installerPath) + std::string(installerVersion), 0700);
}

void removeOldInstallers() {
  const std::filesystem::path folder = platform::temporaryFolder();
  if (!folderExists(folder)) return;
  // The names are gathered before anything is deleted, because whether a running
  // directory_iterator notices removals is unspecified.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  for (const auto& name : names) {
    const std::filesystem::path path = folder / name;
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is skipped even when it points to a
    // regular file.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) || ec) continue;
    if (!name.starts_with("bazaroinstaller") || !name.ends_with(".exe")) continue;
    // remove returns false without an error code when the file is already gone; that case is
    // logged as "not removed".
    if (std::filesystem::remove(path, ec) && !ec)
      log.info("Removing old installer " + path.string());
    else
      log.error("Error removing bazaro file " + name + " - " + (ec ? ec.message() : "not removed"));
  }
}

}  // namespace dzb
