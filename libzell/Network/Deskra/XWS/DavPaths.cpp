/*
 * Turns local and remote names into WebDAV paths and lists a local bundle as an UploadPlan.
 * collectBundleTree handles one folder, calls itself for the folders inside and merges their plans
 * into its own, mapping paths with bundleRemotePath. Paths stay unescaped until deviceDavUrl
 * builds a URL, so they are percent-encoded once.
 */
#include "libzell/Network/Deskra/XWS/DavPaths.hpp"

#include <algorithm>

#include "base/Show.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/LocalPath.hpp"

namespace zell {
namespace {

constexpr std::string_view overlayFolder = "_mfp";

void appendPlan(UploadPlan& into, UploadPlan&& from) {
  into.folders.insert(into.folders.end(), std::make_move_iterator(from.folders.begin()),
                      std::make_move_iterator(from.folders.end()));
  into.files.insert(into.files.end(), std::make_move_iterator(from.files.begin()),
                    std::make_move_iterator(from.files.end()));
}

// Keeps the first of equal paths and their order, so a parent stays ahead of its children: "/a",
// "/a/b", "/a" becomes "/a", "/a/b".
void dropRepeatedFolders(std::vector<std::string>& folders) {
  std::vector<std::string> seen;
  for (auto& f : folders) {
    if (std::find(seen.begin(), seen.end(), f) == seen.end()) seen.push_back(std::move(f));
  }
  folders = std::move(seen);
}

}  // namespace

std::string familyName(MFPFamily family) { return showMFPFamily(family); }

std::string normalizeDavPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

std::string deviceDavUrl(std::string_view host, std::string_view path) {
  std::string url = "https://" + std::string(host) + "/DAV/XWS";
  const std::string normal = normalizeDavPath(path);
  std::size_t start = 0;
  // Encodes piece by piece so that the slashes stay literal. The path "a b/c#" is normalized to
  // "/a b/c#" and ends up as "/DAV/XWS/a%20b/c%23"; the empty piece before the first slash adds
  // just that slash.
  for (std::size_t slash; (slash = normal.find('/', start)) != std::string::npos; start = slash + 1)
    url += http::percentEncode(std::string_view(normal).substr(start, slash - start)) + "/";
  return url + http::percentEncode(std::string_view(normal).substr(start));
}

DavReply davMakeFolder(std::string_view host, const ServiceComm& account, std::string_view path) {
  return davRequest("MKCOL", account, std::nullopt, deviceDavUrl(host, path), std::nullopt);
}

std::vector<std::string> davFolderChain(std::string_view path) {
  std::vector<std::string> chain;
  std::string prefix;
  for (const auto& piece : platform::splitLocalPath(path)) {
    if (piece.empty()) continue;
    prefix += "/" + piece;
    chain.push_back(normalizeDavPath(prefix));
  }
  return chain;
}

bool bundleFileFilter(std::string_view name) {
  static constexpr std::string_view skipped[] = {".", "..", ".git", "cabal-dev", ".gitignore"};
  return std::find(std::begin(skipped), std::end(skipped), name) == std::end(skipped);
}

std::string bundleRemotePath(const MFPDevice& device, std::string_view remoteBase, std::string_view localRoot,
                             std::string_view localPath) {
  // The root is cut off first, so that a folder of the root's own path that
  // happens to carry an overlay name is not taken out of it.
  std::string rest(localPath.substr(std::min(localRoot.size(), localPath.size())));
  auto parts = platform::splitLocalPath(rest);
  if (std::find(parts.begin(), parts.end(), overlayFolder) != parts.end()) {
    const std::string family = familyName(device.mfpFamily);
    std::string joined;
    bool first = true;
    for (const auto& p : parts) {
      // With the root "/b" and the base "/apps", "/b/img/_mfp/XWS2/logo.png" maps to
      // "/apps/img/logo.png". Family and fallback names are dropped only if "_mfp" is among the
      // pieces; elsewhere a folder called XWS2 keeps its name.
      if (p == overlayFolder || p == family || p == "XWS2" || p == "XWS1") continue;
      if (!first) joined += '/';
      joined += p;
      first = false;
    }
    rest = joined;
  }
  return normalizeDavPath(std::string(remoteBase) + normalizeDavPath(rest));
}

UploadPlan collectBundleTree(std::string_view fallback, const MFPDevice& device, const std::string& localRoot,
                             std::string_view remoteBase, const std::string& folder) {
  // Each nested call starts with the same chain of base folders; the repeats are dropped at the
  // end.
  UploadPlan plan{davFolderChain(remoteBase), {}};
  for (const auto& name : platform::listFolderNames(folder)) {
    if (!bundleFileFilter(name)) continue;
    const std::string path = platform::joinLocalPath(folder, name);
    if (name == overlayFolder) {
      // The device family's own overlay is preferred and the fallback taken only if that folder
      // does not exist. The break keeps it to one overlay.
      for (const auto& overlay : {familyName(device.mfpFamily), std::string(fallback)}) {
        const std::string f = platform::joinLocalPath(path, overlay);
        if (platform::isDirectory(f)) {
          appendPlan(plan, collectBundleTree(fallback, device, localRoot, remoteBase, f));
          break;
        }
      }
    } else if (platform::isDirectory(path)) {
      // The folder is entered before the plan of its content is appended, so that it is created
      // before anything inside it.
      plan.folders.push_back(bundleRemotePath(device, remoteBase, localRoot, path));
      appendPlan(plan, collectBundleTree(fallback, device, localRoot, remoteBase, path));
    } else {
      // Files of this folder go to the front, those of subfolders and overlays to the end. A plain
      // file therefore precedes an overlay file with the same remote path, whichever the listing
      // names first, and if they are put in plan order the overlay's content remains.
      plan.files.insert(plan.files.begin(), {path, bundleRemotePath(device, remoteBase, localRoot, path)});
    }
  }
  dropRepeatedFolders(plan.folders);
  return plan;
}

UploadPlan collectXws1Bundle(const MFPDevice& device, const std::string& localRoot, std::string_view remoteBase,
                             const std::string& folder) {
  return collectBundleTree("XWS1", device, localRoot, remoteBase, folder);
}

UploadPlan collectXws2Bundle(const MFPDevice& device, const std::string& localRoot, std::string_view remoteBase,
                             const std::string& folder) {
  return collectBundleTree("XWS2", device, localRoot, remoteBase, folder);
}

}  // namespace zell
