// The program's own files, which a user may edit: proxy.conf, app.conf,
// dev.conf and the site file, and the JSON reader they share.
#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "src/config/AppConfig.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/DevConfig.hpp"
#include "src/config/SiteConfig.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::text(data, size);
  // Nothing may escape these: a file that does not read gives the defaults
  // or the site file's error text.
  const auto json = gzell::readConfigJson(bytes);
  fuzz::require(json || json.error().starts_with("not valid JSON"), "a JSON error names JSON");
  const auto proxy = gzell::decodeProxyConfig(bytes);
  fuzz::require(proxy || !proxy.error().empty(), "a refused proxy.conf says why");
  (void)base::show(proxy.value_or(gzell::defaultProxyConfig()));
  const auto app = gzell::decodeAppConfig(bytes);
  fuzz::require(app || !app.error().empty(), "a refused app.conf says why");
  (void)base::show(app.value_or(gzell::AppConfig{}));
  const auto dev = gzell::decodeDevConfig(bytes);
  fuzz::require(dev || !dev.error().empty(), "a refused dev.conf says why");
  (void)base::show(dev.value_or(gzell::emptyDevConfig));
  // Every named file reads as a small key file; every program passes.
  const gzell::SiteFiles files{
      [](const std::filesystem::path&) -> std::expected<std::string, std::string> {
        return std::string("\0\0\0\0\0\0\0\x02" "ABCD", 12);
      },
      [](const std::filesystem::path& p) -> std::expected<std::string, std::string> { return p.string(); }};
  const auto site = gzell::readSiteFile(bytes, {}, "/site", files);
  fuzz::require(site || !site.error().english().empty(), "a refused site file says why");
  return 0;
}
