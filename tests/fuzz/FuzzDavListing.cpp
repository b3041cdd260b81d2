// A WebDAV PROPFIND listing.
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/XWS/Davhelper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body = fuzz::text(data, size);
  fuzz::expectingFailures([&] {
    // The listing is parsed once and kept by name, because the loop and dropSelfEntry both read
    // it; a failed parse skips both.
    const auto entries = zell::readDavEntries(body);
    for (const auto& entry : entries) {
      (void)base::show(entry);
      (void)zell::size(entry);
    }
    (void)zell::dropSelfEntry("/DAV/XWS/apps/", entries);
  });
  return 0;
}
