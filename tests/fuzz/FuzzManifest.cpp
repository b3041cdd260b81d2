// A bundle manifest (JSON).
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::expectingFailures([&] {
    // An empty result is a refusal; the text form runs on a manifest that was decoded.
    if (auto manifest = dzb::decodeManifest(fuzz::text(data, size))) (void)base::show(*manifest);
  });
  return 0;
}
