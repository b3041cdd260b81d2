#pragma once
// Application icons on the MFP's panel: the logo icon of a registered
// application and the application-list icon (AppReqExtSetIcon, sent as SOAP
// with attachments: the icon file travels as the second MIME part and the
// document names it by its Content-ID), and the deletion of the list icon
// (AppReqExtDeleteIcon).
//
// Each operation needs the locked session: a plain UserLogin gets (999, "MFP
// not locked.") and nothing is looked up, read or sent.  A NoLogin identity
// cannot be written (operGenerator raises).  Device refusals come back as
// error pairs; transport failures are raised.

#include <expected>
#include <string>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// The request documents; contentId is the file part's Content-ID, written
// into theSignedForm.  The icon description is constant whatever the file
// holds.
XmlElement appIconRequest(const ApiInfo& identity, const std::string& contentId, int applicationNumber,
                          const std::string& applicationId);
XmlElement appListIconRequest(const ApiInfo& identity, const std::string& contentId);
XmlElement deleteAppIconRequest(const ApiInfo& identity);

// Sets the logo icon (icon type 1, 48 x 48) of the application registered as
// applicationNumber / applicationId.  "Icon registered." on success; (499,
// "File not found.") when iconPath names no file or a directory.  A file that
// passes that check but cannot be read raises base::IOError.
std::expected<std::string, ErrorPair> setAppIcon(const MFPDevice& device, const std::string& iconPath,
                                                 const ApiInfo& identity, int applicationNumber,
                                                 const std::string& applicationId);

// Sets the application-list icon (icon type 3, 80 x 64); results as setAppIcon.
std::expected<std::string, ErrorPair> setAppListIcon(const MFPDevice& device, const ApiInfo& identity,
                                                     const std::string& iconPath);

// Deletes the icon of type 3; "Icon deleted." on success.
std::expected<std::string, ErrorPair> deleteAppIcon(const MFPDevice& device, const ApiInfo& identity);

}  // namespace zell
