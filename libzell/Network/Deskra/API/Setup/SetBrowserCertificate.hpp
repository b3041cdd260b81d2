#pragma once
// Installs a certificate into the MFP browser's store
// (AppReqExtSetBrowserCertificate): a SOAP-with-attachments request whose
// second part is the certificate in Base64.  This peer takes its body with LF
// line ends alone (no CR byte anywhere).

#include <expected>
#include <string>

#include "libzell/Network/Deskra/API/Attachment.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// The headers and body of the request for a device address; the boundary is
// drawn after the document is rendered.  An address that is not a host name,
// IPv4 address or bracketed IPv6 address (optional port) raises
// http::HttpClientError (InvalidUrl).
AttachmentRequest browserCertificateRequest(const std::string& deviceAddress, const ApiInfo& info,
                                            int certificateType, const std::string& certificate,
                                            const UniformDraw& draw);

// "Certificate Installed." or the device's error pair.  A plain UserLogin
// gets (999, "MFP not locked."): nothing is built, drawn or sent.  The
// certificate bytes are sent as they are.
std::expected<std::string, ErrorPair> setBrowserCertificate(const MFPDevice& device, const ApiInfo& info,
                                                            int certificateType, const std::string& certificate);
std::expected<std::string, ErrorPair> setBrowserCertificate(const MFPDevice& device, const ApiInfo& info,
                                                            int certificateType, const std::string& certificate,
                                                            const UniformDraw& draw);

}  // namespace zell
