// The extended device information, read as the device query does and with
// the reader's default limit, and its report.
#include <sstream>

#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceInformation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply = fuzz::text(data, size);
  for (const std::size_t perSection : {std::size_t{1}, zell::maxReaderResults}) {
    fuzz::expectingFailures([&] {
      for (const auto& info :
           zell::runXmlReader([&](pugi::xml_node r) { return zell::deviceInformationReader(r, perSection); }, reply)) {
        fuzz::expectingFailures([&] { (void)base::show(info); });
        fuzz::expectingFailures([&] {
          std::ostringstream out;
          zell::printDeviceInformation(info, out);
        });
      }
    });
  }
  return 0;
}
