/*
 * Draws secret bytes from OpenSSL and plain numbers from one shared Mersenne Twister, which a
 * mutex guards.
 */
#include "platform/Random.hpp"

#include <openssl/rand.h>

#include <mutex>
#include <random>

#include "base/Errors.hpp"

namespace platform {

std::string cryptoRandomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw base::IOError("the system's random source failed");
  return out;
}

std::uint32_t uniformBelow(std::uint32_t bound) {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  // Both ends are included, hence bound - 1: a bound of 6 gives 0 to 5.
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(generator);
}

}  // namespace platform
