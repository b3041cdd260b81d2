#pragma once
// The device library's golden files, under tests/libzell/Network/Deskra/golden/.

#include <stdexcept>
#include <string>

#include "support/Golden.hpp"

namespace zell::golden {

inline ::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual) {
  return testsupport::matchesGolden("libzell/Network/Deskra/golden/" + name, actual);
}

// One entry of a golden file made of entries "<title>:\n<text>\n\n" (such as
// panel-requests.txt): the text under the title; throws when there is none.
inline std::string goldenEntry(const std::string& name, const std::string& title) {
  const std::string all = "\n" + testsupport::readGolden("libzell/Network/Deskra/golden/" + name);
  const auto at = all.find("\n" + title + ":\n");
  if (at == std::string::npos) throw std::runtime_error("no entry " + title + " in " + name);
  const auto start = at + title.size() + 3;
  return all.substr(start, all.find("\n\n", start) - start);
}

using PinnedEnvironment = testsupport::PinnedEnvironment;

}  // namespace zell::golden
