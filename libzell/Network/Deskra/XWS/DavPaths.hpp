#pragma once
// Paths of the MFP's XWS storage (below /DAV/XWS): their URLs, folder
// creation, the per-family folder names, and the upload plan of a local web
// application bundle, in which a folder "_mfp" holds per-family overlays.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// The family's own name, as its text form writes it ("Calvendy", "Unknown").
std::string familyName(MFPFamily family);

// Backslashes become "/", and a leading "/" is ensured ("" gives "/").
// Repeated slashes, "." and ".." and a trailing "/" are kept.
std::string normalizeDavPath(std::string_view path);

// "https://" + host + "/DAV/XWS" + normalizeDavPath(path) with every byte of
// the path but "/" and RFC 3986's unreserved characters percent-encoded, so
// that a "#", "?" or "%" in a name stays part of it; no port is added.
std::string deviceDavUrl(std::string_view host, std::string_view path);

// One MKCOL of deviceDavUrl(host, path); the reply pair whatever its status.
DavReply davMakeFolder(std::string_view host, const ServiceComm& account, std::string_view path);

// The base and all its ancestors below the root, shortest first:
// "/apps/store" gives "/apps" and "/apps/store".
std::vector<std::string> davFolderChain(std::string_view path);

// False for the names that never go into a bundle upload.
bool bundleFileFilter(std::string_view name);

// The WebDAV path that the file or folder localPath (below localRoot) is put
// to; the overlay folders ("_mfp" and the family or fallback folder inside
// it) are left out.
std::string bundleRemotePath(const MFPDevice& device, std::string_view remoteBase, std::string_view localRoot,
                             std::string_view localPath);

// The remote folders to create (each after its parent) and the files to put,
// as (local path, WebDAV path).
struct UploadPlan {
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> files;
  friend bool operator==(const UploadPlan&, const UploadPlan&) = default;
};

// Lists a local bundle folder into an upload plan.  Reads the local file
// system only; a folder that cannot be read throws the listing's error.
UploadPlan collectBundleTree(std::string_view fallback, const MFPDevice& device, const std::string& localRoot,
                             std::string_view remoteBase, const std::string& folder);
UploadPlan collectXws1Bundle(const MFPDevice& device, const std::string& localRoot, std::string_view remoteBase,
                             const std::string& folder);
UploadPlan collectXws2Bundle(const MFPDevice& device, const std::string& localRoot, std::string_view remoteBase,
                             const std::string& folder);

}  // namespace zell
