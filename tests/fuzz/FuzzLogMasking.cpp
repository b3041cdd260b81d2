// Masking of log lines, which device-controlled texts reach.
#include "FuzzSupport.hpp"
#include "base/Redact.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)base::redactSecrets(fuzz::text(data, size));
  return 0;
}
