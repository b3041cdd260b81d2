#pragma once
// Configuration values of the store library, with their defaults, in one
// place.  The program may override them once at start; tests set them directly.

#include <string>

namespace dzb {

struct StoreSettings {
  // Base URL of the production store service, without a trailing "/".
  std::string productionStoreUrl = "https://store.bazaro.example";
};

// The settings in force (a copy).
StoreSettings storeSettings();
// Replaces the settings in force.
void setStoreSettings(StoreSettings settings);

}  // namespace dzb
