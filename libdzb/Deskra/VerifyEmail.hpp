#pragma once
// Asks the cloud service whether the administrator's e-mail address is
// acceptable ("api-1/installer/verify-email").

#include <optional>
#include <string>
#include <string_view>

#include "base/Json.hpp"
#include "libdzb/Deskra/AppState.hpp"

namespace dzb {

struct Verification {
  bool validEmail = false;     // "valid"
  bool accountExists = false;  // "exists"
  friend bool operator==(const Verification&, const Verification&) = default;
};
std::string showsPrec(int prec, const Verification& v);

// The reply reader: an object with the booleans "valid" and "exists";
// anything else gives nothing.
std::optional<Verification> verificationFromJson(const base::Json& value);
std::optional<Verification> readVerificationReply(std::string_view body);

// One authenticated GET; the address goes into the query percent-encoded.
// Nothing when the reply does not read; HttpClientError for invalid URLs and
// transport failures.
std::optional<Verification> verifyAdminEmail(const AppStateCell& state, const std::string& address,
                                             const std::string& version);

}  // namespace dzb
