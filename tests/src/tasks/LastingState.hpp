#pragma once
// A state cell for a status poster: the poster thread runs until the process
// ends, so its cell is never destroyed (no exit handler frees it under the
// thread).  The cells stay reachable, so that no leak check counts them.

#include <memory>
#include <utility>
#include <vector>

#include "libdzb/Deskra/AppState.hpp"

namespace gzelltest {

inline dzb::AppStateCell& lastingAppState(dzb::InstallerAppState initial = dzb::defaultAppState()) {
  static auto& cells = *new std::vector<std::unique_ptr<dzb::AppStateCell>>;
  return *cells.emplace_back(std::make_unique<dzb::AppStateCell>(std::move(initial)));
}

}  // namespace gzelltest
