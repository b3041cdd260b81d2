#pragma once
// Removes an application from XWS by its id ("UninstallApp").

#include <expected>
#include <string>
#include <string_view>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// "remove completed." or the device's error pair.
std::expected<std::string, ErrorPair> uninstallApp(const MFPDevice& device, const ServiceComm& credentials,
                                                   std::string_view appid);

}  // namespace zell
