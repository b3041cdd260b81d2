// The remote-setup settings: the exactly-one read of a reply and the readers
// with their default limits, with the settings' text forms.
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply = fuzz::text(data, size);
  fuzz::expectingFailures([&] { (void)base::show(zell::readRemoteSetupReply(reply)); });
  fuzz::expectingFailures([&] {
    for (const auto& settings : zell::runXmlReader([](pugi::xml_node r) { return zell::readRyxSettings(r); }, reply))
      for (const auto& certificate : settings.certificateSettings)
        fuzz::expectingFailures([&] { (void)zell::showCertificateSettings(certificate); });
  });
  return 0;
}
