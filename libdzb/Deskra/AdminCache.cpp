/*
 * Lists the two store servers from the current settings and writes a token value as a JSON record
 * of type 0.
 */
#include "libdzb/Deskra/AdminCache.hpp"

#include "libdzb/Deskra/Settings.hpp"

namespace dzb {

std::vector<std::string> knownStoreServers() {
  const StoreSettings s = storeSettings();
  return {s.productionStoreUrl, s.developmentStoreUrl};
}

base::Json adminCacheToJson(const AdminCache& cache) {
  base::Json o = base::Json::object();
  o["type"] = cache.type;
  o["value"] = cache.value;
  return o;
}

std::string encodeAdminCache(const std::string& value) { return base::writeJson(adminCacheToJson({0, value})); }

}  // namespace dzb
