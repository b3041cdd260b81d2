#pragma once
// Golden files: long expected texts kept under tests/, read as their bytes.
// A mismatch fails with the unified diff between the file and the text.
// BAZARO_UPDATE_GOLDEN=1 in the environment rewrites the file and fails the
// comparison all the same, so that no green run comes from rewritten files:
// review the change, then run again without it.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/Folders.hpp"
#include "support/TempDir.hpp"

namespace testsupport {

inline std::filesystem::path goldenPath(const std::string& relativePath) {
  return sourceDir() / "tests" / relativePath;
}

// The bytes of tests/<relativePath>; throws when the file cannot be read.
inline std::string readGolden(const std::string& relativePath) {
  auto bytes = platform::readFileBytes(goldenPath(relativePath));
  if (!bytes) throw std::runtime_error("no golden file tests/" + relativePath);
  return std::move(*bytes);
}

// The output of diff -u between the golden file and actual.
inline std::string unifiedDiff(const std::filesystem::path& expected, const std::string& actual) {
  TempDir dir;
  const auto actualPath = dir / "actual";
  std::ofstream(actualPath, std::ios::binary) << actual;
  const std::string command = "diff -u '" + expected.string() + "' '" + actualPath.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Compares actual with tests/<relativePath>.
inline ::testing::AssertionResult matchesGolden(const std::string& relativePath, const std::string& actual) {
  const auto path = goldenPath(relativePath);
  if (const char* update = std::getenv("BAZARO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionFailure() << "rewrote tests/" << relativePath
                                         << " (BAZARO_UPDATE_GOLDEN=1): review it and run again without that";
  }
  if (!std::filesystem::exists(path)) return ::testing::AssertionFailure() << "no golden file " << path;
  if (readGolden(relativePath) == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from " << relativePath << ":\n" << unifiedDiff(path, actual);
}

// TZ and the locale pinned for the texts a test compares.
class PinnedEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    std::setlocale(LC_ALL, "C");
  }
};

}  // namespace testsupport
