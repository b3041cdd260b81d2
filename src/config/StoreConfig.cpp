/*
 * Derives the two store addresses from the installer's state and writes them as a record text or
 * as JSON.
 */
#include "src/config/StoreConfig.hpp"

#include "base/Show.hpp"

namespace gzell {

std::string showsPrec(int prec, const StoreConfig& config) {
  return base::RecordShow("StoreConfig").field("siteUrl", config.siteUrl).field("regionUrl", config.regionUrl).str(prec);
}

StoreConfig storeConfigFromState(const dzb::InstallerAppState& state) {
  // With master "m" and no local server both addresses are "m"; with local server "l", siteUrl is
  // "m" and regionUrl "l".
  return {state.masterServer, state.localServer.value_or(state.masterServer)};
}

base::Json storeConfigToJson(const StoreConfig& config) {
  base::Json inner = base::Json::object();
  inner["region-url"] = config.regionUrl;
  inner["site-url"] = config.siteUrl;
  base::Json outer = base::Json::object();
  outer["store-config"] = std::move(inner);
  return outer;
}

}  // namespace gzell
