#pragma once
// Switches the XWS platform's debug mode ("SetDebugMode").

#include <expected>
#include <string>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// "Debug mode set" or the device's error pair.
std::expected<std::string, ErrorPair> setDebugMode(const MFPDevice& device, const ServiceComm& credentials, bool mode);

}  // namespace zell
