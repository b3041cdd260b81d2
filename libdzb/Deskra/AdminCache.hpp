#pragma once
// The store servers the installer knows, and the AdminCache record that the
// installer puts on the MFP as the store application's "/lib/.mfp_token".

#include <cstdint>
#include <string>
#include <vector>

#include "base/Json.hpp"

namespace dzb {

// The productionStoreUrl and developmentStoreUrl settings, in this order.
std::vector<std::string> knownStoreServers();

struct AdminCache {
  std::int64_t type = 0;
  std::string value;
  friend bool operator==(const AdminCache&, const AdminCache&) = default;
};

// {"type": <number>, "value": <string>}
base::Json adminCacheToJson(const AdminCache& cache);

// The compact JSON text of AdminCache{0, value}.
std::string encodeAdminCache(const std::string& value);

}  // namespace dzb
