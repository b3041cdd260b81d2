#pragma once
// Opening and closing an OrbitAPI session on the MFP.  A login always asks
// the MFP to lock its panel; the session key it returns is carried from then
// on as the Lock operator of the caller's ApiInfo.

#include <expected>
#include <string>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// The AppReqExtLogin request text for this identity (any operator; NoLogin
// raises the operator block's error).
std::string loginRequest(const ApiInfo& api);

// The session key of a login reply that passed the reply check: the one text
// of an AuthKey inside an OperatorInfo, unchanged.  base::UserError when
// there is none or more than one.
std::string readSessionKey(const std::string& reply);

// AppReqExtLogin with panel lock: the session key, or the MFP's error pair.
std::expected<std::string, ErrorPair> apiLogin(const MFPDevice& device, const ApiInfo& api);

// The AppReqExtLogout request text for a Lock operator.
// base::ProgrammingError("Key not provided.") for any other operator.
std::string logoutRequest(const ApiInfo& api);

// AppReqExtLogout: "logout successful", or an error pair; (999, "MFP not
// locked.") for a plain login, sending nothing.  NoLogin raises
// base::ProgrammingError("Key not provided.") and sends nothing.
std::expected<std::string, ErrorPair> apiLogout(const MFPDevice& device, const ApiInfo& api);

}  // namespace zell
