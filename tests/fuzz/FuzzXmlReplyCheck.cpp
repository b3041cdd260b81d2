// The check of every OrbitAPI and WebAPI reply: fault, result and error texts.
#include "FuzzSupport.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply = fuzz::text(data, size);
  fuzz::expectingFailures([&] { (void)zell::orbitApiReplyError(reply); });
  fuzz::expectingFailures([&] { (void)zell::webApiReplyError(reply); });
  return 0;
}
