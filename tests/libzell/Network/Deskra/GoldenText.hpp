#pragma once
// The device library's golden files, under tests/libzell/Network/Deskra/golden/.

#include <string>

#include "support/Golden.hpp"

namespace zell::golden {

inline ::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual) {
  return testsupport::matchesGolden("libzell/Network/Deskra/golden/" + name, actual);
}

using PinnedEnvironment = testsupport::PinnedEnvironment;

}  // namespace zell::golden
