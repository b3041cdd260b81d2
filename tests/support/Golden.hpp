#pragma once
// Golden files: expected texts kept under tests/, read as their bytes.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/TempDir.hpp"

namespace testsupport {

// The bytes of tests/<relativePath>; throws when the file cannot be read.
inline std::string readGolden(const std::string& relativePath) {
  std::ifstream in(sourceDir() / "tests" / relativePath, std::ios::binary);
  if (!in) throw std::runtime_error("no golden file tests/" + relativePath);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testsupport
