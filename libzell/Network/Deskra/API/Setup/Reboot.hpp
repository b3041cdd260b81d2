#pragma once
// Asking the MFP to restart, within a session that locked the panel.

#include <expected>
#include <string>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// The AppReqExtRebootRemoteSetup request text.
std::string rebootRequest(const ApiInfo& api);

// AppReqExtRebootRemoteSetup: "The MFP will reboot in 5 seconds." (the
// operation does not wait), or an error pair; (999, "MFP not locked.") for a
// plain login, sending nothing.
std::expected<std::string, ErrorPair> rebootDevice(const MFPDevice& device, const ApiInfo& api);

}  // namespace zell
