#pragma once
// The reboot indication that answers every remote-setup and certificate
// write, and its reading from the reply.

#include <cstdint>
#include <expected>
#include <string>

#include "libzell/Network/Deskra/ErrorPair.hpp"

namespace zell {

enum class RebootType : std::uint8_t { RebootImmediately, RebootRequired, RebootNotRequired };

// "Rebooting immediately.", "Reboot required.", "No reboot required."
std::string showsPrec(int prec, RebootType type);

// Checks an OrbitAPI write reply (fault, error result) and reads its one
// RebootType element: "1" immediately, "2" required, anything else not
// required.  A successful reply without exactly one such text raises
// base::UserError.
std::expected<RebootType, ErrorPair> readRebootType(const std::string& reply);

}  // namespace zell
