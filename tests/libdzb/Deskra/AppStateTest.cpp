/*
 * Tests the installer's state record: its defaults, the base URL derived from it, and the changes
 * modifyAppState makes through a cell. A change is a function run on the record, and it must take
 * effect whole or not at all, even when two threads change the cell at once.
 */
#include "libdzb/Deskra/AppState.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "libdzb/Deskra/Settings.hpp"

namespace dzb {
namespace {

TEST(AppState, DefaultsAndSiteBaseUrl) {
  const auto production = storeSettings().productionStoreUrl;
  const auto state = defaultAppState();
  EXPECT_TRUE(state.initializing);
  EXPECT_FALSE(state.storeReachable);
  EXPECT_TRUE(state.exterminateColony);
  EXPECT_EQ(state.masterServer, production);
  EXPECT_FALSE(state.localServer);
  EXPECT_FALSE(state.proxySettings);
  EXPECT_TRUE(state.regionSites.empty());
  EXPECT_EQ(siteBaseUrl(state), production + "/");

  struct Case { std::string site, base; };
  // The slash is added without looking at what is there, so a site ending in one gets two. An
  // empty local server still counts as set and gives "/", not the master server.
  for (const auto& [site, base] : {Case{"https://eu.example", "https://eu.example/"},
                                   Case{"https://eu.example/", "https://eu.example//"},
                                   Case{"", "/"}}) {
    auto s = state;
    s.localServer = site;
    EXPECT_EQ(siteBaseUrl(s), base) << site;
  }
}

TEST(AppState, FailingChangeLeavesRecord) {
  AppStateCell cell(defaultAppState());
  // Two fields are set before the throw, so a change applied directly to the stored record would
  // show below.
  EXPECT_THROW(modifyAppState(cell,
                              [](InstallerAppState& s) {
                                s.commandRunning = true;
                                s.localServer = "half";
                                throw std::runtime_error("boom");
                              }),
               std::runtime_error);
  EXPECT_EQ(readAppState(cell), defaultAppState());
}

TEST(AppState, ConcurrentChangesOfDifferentFieldsBothTakeEffect) {
  AppStateCell cell(defaultAppState());
  constexpr int rounds = 2000;
  // Both threads rewrite the same record; a lost update would leave a count below 2000.
  std::thread a([&] {
    for (int i = 0; i < rounds; ++i) modifyAppState(cell, [](InstallerAppState& s) { ++s.pendingPosts; });
  });
  std::thread b([&] {
    for (int i = 0; i < rounds; ++i)
      modifyAppState(cell, [](InstallerAppState& s) { s.regionSites.push_back("x"); });
  });
  a.join();
  b.join();
  const auto state = readAppState(cell);
  EXPECT_EQ(state.pendingPosts, rounds);
  EXPECT_EQ(state.regionSites.size(), static_cast<std::size_t>(rounds));
}

}  // namespace
}  // namespace dzb
