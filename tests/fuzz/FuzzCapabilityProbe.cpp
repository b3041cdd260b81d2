// The device description read by the capability probe.
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/Capabilities.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply = fuzz::text(data, size);
  fuzz::expectingFailures([&] {
    // The address is a fixed argument, so the reply text is all that varies; showing the devices
    // runs their text form on parsed values too.
    for (const auto& device : zell::runXmlReader(zell::deviceDescriptionReader("192.0.2.1"), reply))
      (void)base::show(device);
  });
  return 0;
}
