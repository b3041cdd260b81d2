// The program's own files, which a user may edit: proxy.conf and app.conf.
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "src/AppConfig.hpp"
#include "src/ConfigProxy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::text(data, size);
  fuzz::expectingFailures([&] { (void)base::show(gzell::decodeProxyConfig(bytes)); });
  fuzz::expectingFailures([&] { (void)base::show(gzell::decodeAppConfig(bytes)); });
  return 0;
}
