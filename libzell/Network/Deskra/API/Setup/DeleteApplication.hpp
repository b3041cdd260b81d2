#pragma once
// Removing an OrbitAPI application registration from the MFP, within a
// session that locked the panel.

#include <expected>
#include <string>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// The AppReqExtDeleteApplication request text for the application number.
std::string deleteApplicationRequest(const ApiInfo& api, int appNo);

// AppReqExtDeleteApplication: "App Removed", or an error pair; (999, "MFP
// not locked.") for a plain login, sending nothing.  The number is the appno
// of an App of the application list; the MFP judges whether it knows it.
std::expected<std::string, ErrorPair> removeApplication(const MFPDevice& device, const ApiInfo& api, int appNo);

}  // namespace zell
