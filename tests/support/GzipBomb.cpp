/*
 * Builds gzip streams of zero bytes by feeding zlib the same block of zeros again and again, so
 * the expanded data never sits in memory whole. Finished streams stay in a map keyed by expanded
 * size, and a mutex guards it.
 */
#include "support/GzipBomb.hpp"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace testsupport {
namespace {

std::string compressZeros(std::uint64_t expandedBytes) {
  z_stream z{};
  // Run-length matching: as small as the best level, and fast on zeros.
  if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_RLE) != Z_OK) throw std::runtime_error("deflateInit2");
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  std::uint64_t left = expandedBytes;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const auto piece = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = piece;
    left -= piece;
    // Only the last piece finishes the stream: 2.5 MiB goes in as 1, 1 and 0.5 MiB, the third with
    // Z_FINISH.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

const std::string& gzipOfZeros(std::uint64_t expandedBytes) {
  static std::mutex lock;
  static std::map<std::uint64_t, std::string> made;
  std::lock_guard guard(lock);
  auto it = made.find(expandedBytes);
  // Adding to a std::map moves no existing entry, so references returned earlier stay valid.
  if (it == made.end()) it = made.emplace(expandedBytes, compressZeros(expandedBytes)).first;
  return it->second;
}

}  // namespace testsupport
