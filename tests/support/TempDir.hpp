#pragma once
// A temporary folder that is removed with everything in it at the end of the test.

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes an executable file (mode 0700), such as a stub program's script.
void writeExecutable(const std::filesystem::path& path, const std::string& text);

// Source and build folders of the project, from the environment ctest sets.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

// Whether a missing peer program must fail the test (CI) rather than skip it.
bool peersRequired();

}  // namespace testsupport
