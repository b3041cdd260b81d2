#pragma once
// The installer's records shared between the bundle reader and the task
// engine.

#include <string>

#include "libdzb/Deskra/Manifest.hpp"
#include "src/Tar.hpp"

namespace gzell {

// The one web application read from the store bundle's archive (built only
// by readBundle, TarBundleUploader.hpp).
struct Bundle {
  // The application folder inside the archive: the path in front of its
  // "INF" folder, components joined with "\", trailing "\" kept; empty when
  // "INF" lies at the archive's root.
  std::string bundleAppPath;
  dzb::Manifest bundleAppInfo;   // the Info alternative: the decoded "app.info"
  dzb::Manifest bundleManifest;  // the StoreManifest alternative: the decoded "app.manifest"
  // The whole archive as the reader delivered it: every entry of every kind,
  // in archive order, ending normally or with the read error.
  TarEntries bundleEntries;
};

}  // namespace gzell
