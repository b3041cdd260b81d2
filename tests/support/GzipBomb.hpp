#pragma once
// A gzip stream that expands far beyond its size: the body of a hostile
// download.

#include <cstdint>
#include <string>

namespace testsupport {

// The gzip stream of expandedBytes zero bytes (about a thousandth of that in
// size).  Made once per size and kept.
const std::string& gzipOfZeros(std::uint64_t expandedBytes);

}  // namespace testsupport
