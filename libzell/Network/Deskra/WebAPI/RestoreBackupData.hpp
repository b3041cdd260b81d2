#pragma once
// Hands a data archive to an installed XWS application ("RestoreBackupData"),
// as the attachment of a multipart request.

#include <expected>
#include <string>
#include <string_view>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// "Restore Complete." or the device's error pair.  An archive that holds the
// multipart boundary line is refused before anything is sent.
std::expected<std::string, ErrorPair> restoreBackupData(const MFPDevice& device, const ServiceComm& credentials,
                                                        std::string_view appid, std::string_view archive);

}  // namespace zell
