#pragma once
// Random numbers: bytes from the system's cryptographic source, and a
// process-wide uniform generator (seeded once) for values that need not be secret.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// n bytes from a cryptographic random source; throws IOError on failure.
std::string cryptoRandomBytes(std::size_t n);

// A uniform integer in [0, bound), from the process-wide generator, under its lock.
std::uint32_t uniformBelow(std::uint32_t bound);

}  // namespace platform
