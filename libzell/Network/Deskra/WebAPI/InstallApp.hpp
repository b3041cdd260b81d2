#pragma once
// XWS application packages: their description (the .appinfo document at the
// head of a package), the install request "InstallApp", and the two-part
// multipart body and headers of every XWS request that carries a file.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {

// The description of one XWS application package.
struct AppPackageInfo {
  std::string appid;
  std::string name;
  std::string version;
  std::string appType;
  std::string vendorName;
  std::string kiosk;
  friend bool operator==(const AppPackageInfo&, const AppPackageInfo&) = default;
};
// "AppInfo {appid = ..., ...}".
std::string showsPrec(int prec, const AppPackageInfo& info);

// Every complete "AppInfo" element of a document, in document order.
std::vector<AppPackageInfo> appPackageInfoReader(pugi::xml_node root);
// The one description of a text; none or several raise base::UserError.
AppPackageInfo parseAppPackageInfo(const std::string& text);

// The fixed boundary of XWS attachment bodies.
inline constexpr std::string_view xwsMimeBoundary = "MIME_boundary";

// The multipart/mixed body: the request document, then the attachment bytes.
std::string xwsAttachmentBody(std::string_view document, std::string_view attachment);
// SOAPAction, Content-Type (multipart, the fixed boundary) and charset.
http::Headers xwsAttachmentHeaders(std::string_view operation);

// Posts document and attachment as one multipart request and checks the
// reply, giving `answer` on success.  An attachment that holds the boundary
// line would be cut by the device: it is refused before anything is sent.
std::expected<std::string, ErrorPair> postWebApiAttachment(const MFPDevice& device, const ServiceComm& credentials,
                                                           std::string_view operation, const std::string& document,
                                                           std::string_view attachment, const std::string& answer);

// The text of the "InstallApp" request document (the XML part of the body).
std::string installAppDocument(const AppPackageInfo& description);

// Installs a package on XWS: "install completed." or the device's error pair.
std::expected<std::string, ErrorPair> installApp(const MFPDevice& device, const ServiceComm& credentials,
                                                 std::string_view package, const AppPackageInfo& description);

}  // namespace zell
