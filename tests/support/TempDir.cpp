/*
 * Gives a test a folder that lives as long as its TempDir object, and reads the test settings from
 * the environment.
 */
#include "support/TempDir.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bazaro-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable string.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void writeExecutable(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::filesystem::path sourceDir() {
  const char* s = std::getenv("BAZARO_SOURCE_DIR");
  return s != nullptr ? s : BAZARO_SOURCE_DIR_DEFAULT;
}

std::filesystem::path binaryDir() {
  const char* s = std::getenv("BAZARO_BINARY_DIR");
  return s != nullptr ? s : BAZARO_BINARY_DIR_DEFAULT;
}

bool peersRequired() {
  const char* ci = std::getenv("CI");
  // Just the exact text "true" counts; "1" does not.
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace testsupport
