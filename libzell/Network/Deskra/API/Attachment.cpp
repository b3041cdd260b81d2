/*
 * Packs a SOAP request and a local file into one multipart body and builds the HTTP headers that
 * describe it. The file's Content-ID is settled first and handed to the caller's request builder,
 * so the document can refer to the part that follows it. The boundary and the root Content-ID each
 * appear in both headers and body, so the same two values must feed both. The random source is a
 * parameter, so fixed draws give a fixed boundary.
 */
#include "libzell/Network/Deskra/API/Attachment.hpp"

#include <cstdint>

#include "base/Base64.hpp"
#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "platform/Folders.hpp"
#include "platform/Random.hpp"

namespace zell {

namespace {

// A multiple of 3, so a full piece encodes without padding: 57 / 3 * 4 = 76. With another size,
// "=" could appear in the middle of the data instead of only on the last line.
constexpr std::size_t base64PieceBytes = 57;  // 76 characters a line

// The files sent this way are icons and certificates of a few kilobytes.
constexpr std::uint64_t attachmentFileByteLimit = std::uint64_t{4} << 20;

std::string header(const std::string& lineEnd, const std::string& name, const std::string& value) {
  return name + ": " + value + lineEnd;
}

}  // namespace

std::string drawMimeBoundary(const UniformDraw& draw) {
  std::string boundary;
  for (int i = 0; i < 10; ++i) {
    // One draw covers the three ranges: 0 gives 'A', 25 'Z', 26 'a', 51 'z', 52 '0' and 61 '9'.
    const std::uint32_t n = draw(62);
    if (n < 26) boundary += static_cast<char>('A' + n);
    else if (n < 52) boundary += static_cast<char>('a' + (n - 26));
    else boundary += static_cast<char>('0' + (n - 52));
  }
  return boundary;
}

std::string rootContentId(const std::string& deviceAddress) { return "123456.0001@[" + deviceAddress + "]"; }
std::string fileContentId(const std::string& deviceAddress) { return "123456.0002@[" + deviceAddress + "]"; }

std::string attachmentBody(const std::string& document, const std::string& fileBytes, const std::string& boundary,
                           const std::string& rootId, const std::string& fileId, const std::string& lineEnd) {
  const std::string delimiter = "--" + boundary;
  std::string body = delimiter + lineEnd;
  body += header(lineEnd, "Content-Type", "text/xml;charset=\"utf-8\"");
  body += header(lineEnd, "Content-ID", rootId);
  body += header(lineEnd, "Content-Transfer-Encoding", "8bit");
  body += lineEnd;
  for (char c : document) {
    // CR LF and a bare LF both end up as one lineEnd; a lone CR disappears.
    if (c == '\r') continue;
    if (c == '\n') body += lineEnd;
    else body += c;
  }
  // MIME counts this line end as part of the delimiter that follows, not of the document.
  body += lineEnd;
  body += delimiter + lineEnd;
  body += header(lineEnd, "Content-Type", "application/octet-stream");
  body += header(lineEnd, "Content-Transfer-Encoding", "base64");
  body += header(lineEnd, "Content-ID", fileId);
  body += lineEnd;
  // substr cuts the last piece short: 100 bytes give pieces of 57 and 43, so lines of 76 and 60
  // characters. An empty file gives no Base64 line.
  for (std::size_t at = 0; at < fileBytes.size(); at += base64PieceBytes) {
    body += base::base64Encode(std::string_view(fileBytes).substr(at, base64PieceBytes));
    body += lineEnd;
  }
  body += lineEnd;
  body += delimiter + "--";
  return body;
}

// start names the first part by its Content-ID; the boundary goes in without the dashes
// attachmentBody puts before it.
http::Headers attachmentHeaders(const std::string& boundary, const std::string& rootId) {
  return {
      {"MIME-Version", "1.0"},
      {"SOAPAction", "\"" + deviceSettings().orbitApiServiceNamespace + "\""},
      {"Content-Type", "multipart/related;boundary=\"" + boundary + "\";type=\"text/xml\";start=\"" + rootId + "\""},
  };
}

AttachmentRequest orbitApiAttachmentRequest(const std::filesystem::path& file, const std::string& deviceAddress,
                                            const std::function<XmlForest(const std::string& fileContentId)>& requestBuilder,
                                            const UniformDraw& draw) {
  // The address goes into part headers and the Content-Type header: only a
  // plain host (and port) may.
  if (!http::isValidHostAndPort(deviceAddress))
    throw http::HttpClientError(http::HttpClientError::Kind::InvalidUrl, deviceAddress, "Invalid URL");
  // Read after the address check, so a bad address fails before the disk is touched.
  const std::string bytes = platform::readRegularFileOrThrow(file, attachmentFileByteLimit);
  const std::string rootId = rootContentId(deviceAddress);
  const std::string fileId = fileContentId(deviceAddress);
  const std::string document = renderOrbitApiMessage(requestBuilder(fileId));
  const std::string boundary = drawMimeBoundary(draw);
  return {attachmentHeaders(boundary, rootId), attachmentBody(document, bytes, boundary, rootId, fileId)};
}

AttachmentRequest orbitApiAttachmentRequest(const std::filesystem::path& file, const std::string& deviceAddress,
                                            const std::function<XmlForest(const std::string& fileContentId)>& requestBuilder) {
  return orbitApiAttachmentRequest(file, deviceAddress, requestBuilder, platform::uniformBelow);
}

}  // namespace zell
