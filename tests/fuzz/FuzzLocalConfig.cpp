// The program's own files, which a user may edit: proxy.conf, app.conf and
// the site file.
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "src/config/AppConfig.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/SiteConfig.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::text(data, size);
  fuzz::expectingFailures([&] { (void)base::show(gzell::decodeProxyConfig(bytes)); });
  fuzz::expectingFailures([&] { (void)base::show(gzell::decodeAppConfig(bytes)); });
  // Every named file reads as a small key file.
  const gzell::SiteFileReader keyFile = [](const std::filesystem::path&) -> std::expected<std::string, std::string> {
    return std::string("\0\0\0\0\0\0\0\x02" "ABCD", 12);
  };
  (void)gzell::readSiteFile(bytes, {}, "/site", keyFile);
  return 0;
}
