// The application readers: the OrbitAPI application list and details, the
// WebAPI list of installed applications, the browser certificate list.
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"
#include "libzell/Network/Deskra/API/Setup/BrowserCertificateList.hpp"
#include "libzell/Network/Deskra/WebAPI/AppList.hpp"

namespace {

template <typename Reader>
void showAll(Reader reader, const std::string& reply) {
  fuzz::expectingFailures([&] {
    for (const auto& value : zell::runXmlReader(reader, reply)) (void)base::show(value);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply = fuzz::text(data, size);
  showAll(zell::applicationListReader, reply);
  showAll(zell::applicationRegistrationReader, reply);
  showAll(zell::readBrowserCertificateList, reply);
  fuzz::expectingFailures([&] {
    if (auto first = zell::runXmlReader(zell::firstApplication, reply)) (void)base::show(*first);
  });
  fuzz::expectingFailures([&] { (void)base::show(zell::readAppList(reply)); });
  return 0;
}
