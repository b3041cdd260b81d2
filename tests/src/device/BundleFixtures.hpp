#pragma once
// Store bundle archives for the bundle reader and uploader tests.

#include <string>
#include <utility>
#include <vector>

#include "src/device/Tar.hpp"

namespace gzelltest {

inline std::string infoJson(const std::string& name) {
  return R"({"name":")" + name +
         R"(","description":"The store","version":"2.4","build":"77","developer_link":"https://d.example","developer":"T"})";
}
inline std::string manifestJson(const std::string& files = R"(["index.html"])", const std::string& dirs = "[]") {
  return R"({"files":)" + files + R"(,"dirs":)" + dirs + R"(,"installer":{"sites":[]}})";
}

// A path ending in "/" is a folder; any other one a file with the content.
using Member = std::pair<std::string, std::string>;

inline std::string tarOf(const std::vector<Member>& members) {
  std::vector<gzell::UstarEntry> entries;
  for (const auto& [path, content] : members) {
    if (path.ends_with("/"))
      entries.push_back(gzell::ustarDirectory(gzell::ustarPathOrThrow(path, true)));
    else
      entries.push_back(gzell::ustarFile(gzell::ustarPathOrThrow(path, false), content));
  }
  return gzell::writeUstar(entries);
}

}  // namespace gzelltest
