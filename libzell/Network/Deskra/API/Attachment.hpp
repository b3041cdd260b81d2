#pragma once
// An OrbitAPI request that carries a local file: a SOAP-with-attachments
// (multipart/related) body whose first part is the request document and
// whose second part is the file in Base64, with the headers that go with it.
// The result goes to sendOrbitApiRequest in place of orbitApiHeaders and the
// plain message text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "libzell/Network/HttpClient.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

struct AttachmentRequest {
  http::Headers headers;  // MIME-Version, SOAPAction, Content-Type
  std::string body;       // bytes
};

// A uniform number in [0, bound); platform::uniformBelow in the program.
using UniformDraw = std::function<std::uint32_t(std::uint32_t bound)>;

// Ten characters from A-Z, a-z, 0-9, each drawn uniformly.
std::string drawMimeBoundary(const UniformDraw& draw);

// "123456.0001@[address]" and "123456.0002@[address]".
std::string rootContentId(const std::string& deviceAddress);
std::string fileContentId(const std::string& deviceAddress);

// The body, byte for byte: the document part (every CR of the document
// dropped, every LF written as lineEnd) and the file part (Base64 lines of 76
// characters), lineEnd line ends (CR LF unless a caller's peer wants LF
// alone), no line end after the closing delimiter.
std::string attachmentBody(const std::string& document, const std::string& fileBytes, const std::string& boundary,
                           const std::string& rootId, const std::string& fileId, const std::string& lineEnd = "\r\n");
http::Headers attachmentHeaders(const std::string& boundary, const std::string& rootId);

// Reads file, renders the document that requestBuilder makes from the file's
// Content-ID (renderOrbitApiMessage), draws a fresh boundary and lays out
// the request.  A file that cannot be read, is no regular file (it is never
// waited on) or holds more than 4 MiB raises base::IOError naming the path;
// a device address that is not a host name, IPv4 address or bracketed IPv6
// address (optional port) raises http::HttpClientError (InvalidUrl).
AttachmentRequest orbitApiAttachmentRequest(const std::filesystem::path& file, const std::string& deviceAddress,
                                            const std::function<XmlForest(const std::string& fileContentId)>& requestBuilder,
                                            const UniformDraw& draw);
AttachmentRequest orbitApiAttachmentRequest(const std::filesystem::path& file, const std::string& deviceAddress,
                                            const std::function<XmlForest(const std::string& fileContentId)>& requestBuilder);

}  // namespace zell
