// The store bundle's archive: the tar reader and readBundle over it.  The
// reader may refuse an unsafe member path; readBundle raises nothing, and
// neither keeps more content than the archive holds.  The input taken as a
// path: the reader takes back every path the writer stores.
#include "FuzzSupport.hpp"
#include "src/device/TarBundleUploader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = fuzz::text(data, size);
  try {
    const gzell::TarEntries read = gzell::readTarEntries(archive);
    std::size_t content = 0;
    for (const auto& entry : read.entries) {
      content += entry.content.size();
      fuzz::require(gzell::isRelativeInside(entry.path), "every member path stays inside the archive");
      fuzz::require(entry.kind == gzell::TarEntryKind::File || entry.content.empty(), "only files carry bytes");
    }
    fuzz::require(content <= archive.size(), "the contents fit in the archive");
  } catch (const gzell::TarException&) {
  }
  const auto bundle = gzell::readBundle(archive, "Bazaro");
  if (bundle) fuzz::require(bundle->bundleEntries == gzell::readTarEntries(archive), "the bundle keeps every entry");
  for (const bool directory : {false, true}) {
    const auto path = gzell::toUstarPath(archive, directory);
    if (!path) continue;
    try {
      gzell::readTarEntries(gzell::writeUstar({gzell::UstarEntry{*path, directory, {}}}));
    } catch (const gzell::TarException&) {
      fuzz::require(false, "the reader takes back every path the writer stores");
    }
  }
  return 0;
}
