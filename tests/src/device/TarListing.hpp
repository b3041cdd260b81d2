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

// A ustar header block with length bytes at field replaced by bytes (padded
// with NULs) and its checksum made again, for archives the installer's own
// writer refuses to make.
inline void patchUstarHeader(std::string& archive, std::size_t headerOffset, std::size_t field, std::size_t length,
                             const std::string& bytes) {
  std::string h = archive.substr(headerOffset, 512);
  h.replace(field, length, std::string(length, '\0'));
  h.replace(field, bytes.size(), bytes);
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

inline void patchUstarName(std::string& archive, std::size_t headerOffset, const std::string& name) {
  patchUstarHeader(archive, headerOffset, 0, 100, name);
}

// The size field in the base-256 form that GNU tar and libarchive read for
// sizes beyond 8 GiB.
inline void patchUstarSize(std::string& archive, std::size_t headerOffset, std::uint64_t size) {
  std::string field(12, '\0');
  field[0] = static_cast<char>(0x80);
  for (int i = 11; i > 0 && size; --i, size >>= 8) field[static_cast<std::size_t>(i)] = static_cast<char>(size & 0xFF);
  patchUstarHeader(archive, headerOffset, 124, 12, field);
}

}  // namespace gzelltest
