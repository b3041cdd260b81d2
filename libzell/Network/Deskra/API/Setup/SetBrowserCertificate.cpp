/*
 * Builds and sends the request that installs a certificate on a device. The sending function
 * checks the operator first, then builds headers and body together and turns the reply into a
 * fixed success text or an error pair. A malformed address is thrown as an exception and does not
 * come back as an error pair.
 */
#include "libzell/Network/Deskra/API/Setup/SetBrowserCertificate.hpp"

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Random.hpp"

namespace zell {

AttachmentRequest browserCertificateRequest(const std::string& deviceAddress, const ApiInfo& info,
                                            int certificateType, const std::string& certificate,
                                            const UniformDraw& draw) {
  // The address goes into part headers and the Content-Type header.
  if (!http::isValidHostAndPort(deviceAddress))
    throw http::HttpClientError(http::HttpClientError::Kind::InvalidUrl, deviceAddress, "Invalid URL");
  // The document names the certificate part by fileId and the body gets the same value, so both
  // must come from this one string.
  const std::string rootId = rootContentId(deviceAddress);
  const std::string fileId = fileContentId(deviceAddress);
  const std::string document = orbitApiRequestText(
      info, "AppReqExtSetBrowserCertificate",
      {functionVersionElement(info.fv), operGenerator(info.operator_),
       xmlTextElement("CertificateType", std::to_string(certificateType)), xmlTextElement("FileName", "cert"),
       xmlTextElement("theSignedForm", fileId)});
  // One boundary serves both headers and body; separate draws would leave the parts unfindable.
  const std::string boundary = drawMimeBoundary(draw);
  return {attachmentHeaders(boundary, rootId), attachmentBody(document, certificate, boundary, rootId, fileId, "\n")};
}

std::expected<std::string, ErrorPair> setBrowserCertificate(const MFPDevice& device, const ApiInfo& info,
                                                            int certificateType, const std::string& certificate,
                                                            const UniformDraw& draw) {
  // Building happens inside the callback, so an operator without the lock gets the error pair even
  // when the address is malformed.
  return requireLockedOperator(info, [&]() -> std::expected<std::string, ErrorPair> {
    const AttachmentRequest request = browserCertificateRequest(device.address, info, certificateType, certificate, draw);
    return checkOrbitApiReply([](const std::string&) { return std::string("Certificate Installed."); },
                              sendOrbitApiRequest(request.headers, device, request.body));
  });
}

std::expected<std::string, ErrorPair> setBrowserCertificate(const MFPDevice& device, const ApiInfo& info,
                                                            int certificateType, const std::string& certificate) {
  return setBrowserCertificate(device, info, certificateType, certificate, platform::uniformBelow);
}

}  // namespace zell
