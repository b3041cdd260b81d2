/*
 * Reads the description of an application package and posts requests that carry a file. installApp
 * renders the description as a SOAP document; postWebApiAttachment joins it with the package bytes
 * into one multipart body, sends it and has the reply checked. Headers and body must name the same
 * boundary, so both take it from xwsMimeBoundary.
 */
#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

namespace zell {
namespace {

constexpr std::string_view crlf = "\r\n";

}  // namespace

std::string showsPrec(int prec, const AppPackageInfo& info) {
  return base::RecordShow("AppInfo")
      .field("appid", info.appid)
      .field("name", info.name)
      .field("version", info.version)
      .field("appType", info.appType)
      .field("vendorName", info.vendorName)
      .field("kiosk", info.kiosk)
      .str(prec);
}

namespace {

// The descriptions of the AppInfo elements, each child's texts taken up to
// limit (the number of descriptions an element gives is the product of
// those counts, so limit 2 still tells one description from several).
std::vector<AppPackageInfo> appPackageInfosUpTo(pugi::xml_node root, std::size_t limit) {
  // The cut is made per child name, before the lists are combined. With limit 2 the seven lists
  // below give at most 2^7 = 128 combinations for one AppInfo, however often a child is repeated.
  const auto texts = [limit](pugi::xml_node info, std::string_view name) {
    auto values = childElementText(info, name);
    if (values.size() > limit) values.resize(limit);
    return values;
  };
  return thenEach(
      elementsNamed(root, "AppInfo"),
      [&](pugi::xml_node info) {
        auto descriptions = texts(info, "AppDescription");
        // AppDescription may be missing: one empty text stands in for it, since an empty list
        // would make the product of the counts zero. Its text is dropped later, but two of them
        // still double the results.
        if (descriptions.empty()) descriptions.emplace_back();
        // An AppInfo without AppID, Name, AppType, VendorName, Version or Kiosk gives no
        // description at all. The lambda's parameters follow the order of the lists below, which
        // differs from the field order of AppPackageInfo; change both together.
        return eachCombination(
            [](const std::string& id, const std::string& name, const std::string& type, const std::string& vendor,
               const std::string& version, const std::string& kiosk, const std::string&) {
              return AppPackageInfo{id, name, version, type, vendor, kiosk};
            },
            texts(info, "AppID"), texts(info, "Name"), texts(info, "AppType"), texts(info, "VendorName"),
            texts(info, "Version"), texts(info, "Kiosk"), descriptions);
      },
      limit);
}

}  // namespace

std::vector<AppPackageInfo> appPackageInfoReader(pugi::xml_node root) {
  return appPackageInfosUpTo(root, maxReaderResults);
}

AppPackageInfo parseAppPackageInfo(const std::string& text) {
  // Two descriptions are as wrong as a thousand: stop reading at the second.
  return exactlyOne(runXmlReader([](pugi::xml_node root) { return appPackageInfosUpTo(root, 2); }, text),
                    "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\InstallApp:37:5-7");
}

// Each part is a delimiter line, its headers, an empty line and the content; the last delimiter
// ends in "--". The attachment is copied byte for byte, without any encoding.
std::string xwsAttachmentBody(std::string_view document, std::string_view attachment) {
  const std::string delimiter = "--" + std::string(xwsMimeBoundary);
  std::string body;
  // Delimiters, part headers and line ends add 174 bytes with the present boundary, so the reserve
  // of 200 avoids a reallocation while a large package is copied.
  body.reserve(document.size() + attachment.size() + 200);
  body += delimiter;
  body += crlf;
  body += "Content-Type: text/xml;charset=\"utf-8\"";
  body += crlf;
  body += "Content-Transfer-Encoding: 8bit";
  body += crlf;
  body += crlf;
  body += document;
  body += crlf;
  body += crlf;
  body += delimiter;
  body += crlf;
  body += "Content-Type: application/octet-stream";
  body += crlf;
  body += crlf;
  body += attachment;
  body += crlf;
  body += delimiter + "--";
  return body;
}

http::Headers xwsAttachmentHeaders(std::string_view operation) {
  return {{"SOAPAction", deviceSettings().webApiNamespace + "/" + std::string(operation)},
          {"Content-Type", "multipart/mixed, boundary=" + std::string(xwsMimeBoundary)},
          {"charset", "utf-8"}};
}

std::expected<std::string, ErrorPair> postWebApiAttachment(const MFPDevice& device, const ServiceComm& credentials,
                                                           std::string_view operation, const std::string& document,
                                                           std::string_view attachment, const std::string& answer) {
  // The text is searched for anywhere in the attachment, not just at the start of a line, so a
  // file that merely mentions it is refused too. The code -1 is set here and comes from no reply.
  if (attachment.find("--" + std::string(xwsMimeBoundary)) != std::string_view::npos) {
    return std::unexpected(ErrorPair{-1, "The file to send contains the text \"--" + std::string(xwsMimeBoundary) +
                                             "\", which the device would take for the end of the file."});
  }
  const std::string reply =
      postWebApi(xwsAttachmentHeaders(operation), device, credentials, xwsAttachmentBody(document, attachment));
  return checkWebApiReply([&answer](const std::string&) { return answer; }, reply);
}

// Writes five of the six fields; kiosk is read from a package but is not part of the request.
std::string installAppDocument(const AppPackageInfo& description) {
  return renderWebApiMessage(webApiEnvelope({webApiOperationElement(
      "InstallApp", {xmlElement("AppInfo", {}, {xmlTextElement("AppID", description.appid),
                                                   xmlTextElement("Name", description.name),
                                                   xmlTextElement("Version", description.version),
                                                   xmlTextElement("AppType", description.appType),
                                                   xmlTextElement("VendorName", description.vendorName)})})}));
}

// The description comes from the caller and is not looked up in the package, so it has to be read
// beforehand, for example with parseAppPackageInfo.
std::expected<std::string, ErrorPair> installApp(const MFPDevice& device, const ServiceComm& credentials,
                                                 std::string_view package, const AppPackageInfo& description) {
  const std::string document = installAppDocument(description);
  return postWebApiAttachment(device, credentials, "InstallApp", document, package, "install completed.");
}

}  // namespace zell
