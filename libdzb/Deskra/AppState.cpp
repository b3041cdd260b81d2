/*
 * Derives the start record and the request base URL from the store settings in force at the call.
 */
#include "libdzb/Deskra/AppState.hpp"

#include "libdzb/Deskra/Settings.hpp"

namespace dzb {

InstallerAppState defaultAppState() {
  InstallerAppState state;
  state.masterServer = storeSettings().productionStoreUrl;
  return state;
}

std::string siteBaseUrl(const InstallerAppState& state) {
  return state.localServer.value_or(storeSettings().productionStoreUrl) + "/";
}

}  // namespace dzb
