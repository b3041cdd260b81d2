#pragma once
// Long expected texts of the device library's tests (reports, request
// documents) kept as golden files under tests/libzell/Network/Deskra/golden/.
// A mismatch fails with the unified diff between the file and the text.
// BAZARO_UPDATE_GOLDEN=1 in the environment rewrites the files instead
// (review the change before committing it).
//
// The fixture pins TZ and the locale for the texts it compares.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.hpp"

namespace zell::golden {

inline std::filesystem::path goldenPath(const std::string& name) {
  return testsupport::sourceDir() / "tests/libzell/Network/Deskra/golden" / name;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The output of diff -u between the golden file and actual.
inline std::string unifiedDiff(const std::filesystem::path& expected, const std::string& actual) {
  testsupport::TempDir dir;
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

// Compares actual with the golden file name.
inline ::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual) {
  const auto path = goldenPath(name);
  if (const char* update = std::getenv("BAZARO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionSuccess();
  }
  if (!std::filesystem::exists(path)) return ::testing::AssertionFailure() << "no golden file " << path;
  if (readFile(path) == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from " << name << ":\n" << unifiedDiff(path, actual);
}

// TZ and the locale pinned for the test.
class PinnedEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    std::setlocale(LC_ALL, "C");
  }
};

}  // namespace zell::golden
