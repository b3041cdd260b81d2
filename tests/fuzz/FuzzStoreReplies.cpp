// The JSON replies of the store: registration, e-mail verification, region
// list, command results.
#include <nlohmann/json.hpp>

#include "FuzzSupport.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Bazaro.hpp"
#include "libdzb/Deskra/Register.hpp"
#include "libdzb/Deskra/VerifyEmail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body = fuzz::text(data, size);
  fuzz::expectingFailures([&] {
    // A badly formed registration reply is caught right here, so the verification and region
    // readers below still get the same body.
    try {
      (void)base::show(dzb::readRegistrationReply(body));
    } catch (const dzb::ReplyFormatError&) {
    }
  });
  fuzz::expectingFailures([&] {
    if (auto v = dzb::readVerificationReply(body)) (void)base::show(*v);
  });
  // The false argument turns parse exceptions off: malformed text gives a discarded value, which
  // the next check keeps away from the readers.
  const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_discarded()) {
    fuzz::expectingFailures([&] {
      if (auto region = dzb::readRegionInfo(value)) (void)base::show(*region);
      (void)base::show(dzb::readCommandResult(value));
    });
  }
  return 0;
}
