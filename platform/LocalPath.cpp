/*
 * Joins, splits and lists local paths as plain strings, without resolving "." or ".." or looking
 * for the path when joining or splitting.
 */
#include "platform/LocalPath.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

std::string joinLocalPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  out += name;
  return out;
}

std::vector<std::string> splitLocalPath(std::string_view path) {
  // Starts with one empty part, so an empty path gives {""} and "a//b" gives "a", "", "b".
  std::vector<std::string> parts(1);
  for (char c : path) {
    if (c == '/' || c == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::vector<std::string> listFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace platform
