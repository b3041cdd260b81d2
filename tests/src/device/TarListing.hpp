#pragma once
// GNU tar as the independent reader of the archives the installer writes.

#include <string>

#include "platform/Folders.hpp"
#include "support/Peers.hpp"
#include "support/TempDir.hpp"

namespace gzelltest {

// The output of "tar -tvf" for the archive bytes (with TZ=UTC for the times),
// or nothing when GNU tar is missing; a failing tar adds "exit N".
inline std::optional<std::string> gnuTarListing(const std::string& archive) {
  if (!testsupport::requireProgram("tar")) return std::nullopt;
  testsupport::TempDir dir;
  platform::replaceFile(dir / "a.tar", archive);
  const int rc = testsupport::runProgram({"tar", "-tvf", (dir / "a.tar").string()}, dir / "out");
  std::string out = platform::readFileBytes(dir / "out").value_or("");
  if (rc != 0) out += "exit " + std::to_string(rc) + "\n";
  return out;
}

// A ustar header block with its name field replaced and its checksum made
// again, for archives the installer's own writer refuses to make.
inline void patchUstarName(std::string& archive, std::size_t headerOffset, const std::string& name) {
  std::string h = archive.substr(headerOffset, 512);
  h.replace(0, 100, std::string(100, '\0'));
  h.replace(0, name.size(), name);
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char text[8];
  std::snprintf(text, sizeof text, "%06o", sum);
  h.replace(148, 6, text);
  h[154] = '\0';
  h[155] = ' ';
  archive.replace(headerOffset, 512, h);
}

}  // namespace gzelltest
