#pragma once
// Test fixtures of the store library: the store settings put back after a
// test, and the simulated cloud service over TLS, trusted through its test CA
// and standing in for the production store.

#include <gtest/gtest.h>

#include "libdzb/Deskra/AppState.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "support/SimCloud.hpp"

namespace dzbtest {

struct SettingsGuard {
  dzb::StoreSettings saved = dzb::storeSettings();
  ~SettingsGuard() { dzb::setStoreSettings(saved); }
};

// Changes the settings in force.
template <typename F>
void changeStoreSettings(F&& change) {
  dzb::StoreSettings s = dzb::storeSettings();
  change(s);
  dzb::setStoreSettings(s);
}

class SimStoreFixture : public ::testing::Test {
 protected:
  SettingsGuard guard;
  testsupport::SimCloud sim{{.tls = true, .storePassword = dzb::storeSettings().storePassword}};
  dzb::AppStateCell state{dzb::defaultAppState()};

  void SetUp() override {
    changeStoreSettings([&](dzb::StoreSettings& s) {
      s.caFile = sim.caFile().string();
      s.productionStoreUrl = sim.baseUrl();
    });
  }
};

}  // namespace dzbtest
