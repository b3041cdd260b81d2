#pragma once
// Local file-system paths as text.  Paths are joined with "/"; a path is
// split at both "/" and "\" so that paths written in either form are read.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// folder + "/" + name, without a second separator when the folder already
// ends with "/" or "\".  An empty folder gives the name alone.
std::string joinLocalPath(std::string_view folder, std::string_view name);

// The components between the separators "/" and "\", empty ones included.
std::vector<std::string> splitLocalPath(std::string_view path);

// The names in a folder, "." and ".." left out, in byte order.  Throws
// std::filesystem::filesystem_error when the folder cannot be read.
std::vector<std::string> listFolderNames(const std::string& folder);

// Whether the path names an existing directory; false on any failure.
bool isDirectory(const std::string& path);

}  // namespace platform
