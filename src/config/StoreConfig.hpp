#pragma once
// The store configuration that the installer puts on the MFP as the store
// application's "/lib/.conf": which cloud-service addresses it is to use.

#include <string>

#include "base/Json.hpp"
#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

struct StoreConfig {
  std::string siteUrl;    // the master store server
  std::string regionUrl;  // the selected site, else the master store server
  friend bool operator==(const StoreConfig&, const StoreConfig&) = default;
};
std::string showsPrec(int prec, const StoreConfig& config);

StoreConfig storeConfigFromState(const dzb::InstallerAppState& state);

// {"store-config":{"region-url":"..","site-url":".."}}
base::Json storeConfigToJson(const StoreConfig& config);

}  // namespace gzell
