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

std::vector<AppPackageInfo> appPackageInfoReader(pugi::xml_node root) {
  return thenEach(elementsNamed(root, "AppInfo"), [](pugi::xml_node info) {
    auto descriptions = childElementText(info, "AppDescription");
    if (descriptions.empty()) descriptions.emplace_back();
    return eachCombination(
        [](const std::string& id, const std::string& name, const std::string& type, const std::string& vendor,
           const std::string& version, const std::string& kiosk, const std::string&) {
          return AppPackageInfo{id, name, version, type, vendor, kiosk};
        },
        childElementText(info, "AppID"), childElementText(info, "Name"), childElementText(info, "AppType"),
        childElementText(info, "VendorName"), childElementText(info, "Version"), childElementText(info, "Kiosk"),
        descriptions);
  });
}

AppPackageInfo parseAppPackageInfo(const std::string& text) {
  return exactlyOne(runXmlReader(appPackageInfoReader, text),
                    "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\InstallApp:37:5-7");
}

std::string xwsAttachmentBody(std::string_view document, std::string_view attachment) {
  const std::string delimiter = "--" + std::string(xwsMimeBoundary);
  std::string body;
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
  if (attachment.find("--" + std::string(xwsMimeBoundary)) != std::string_view::npos) {
    return std::unexpected(ErrorPair{-1, "The file to send contains the text \"--" + std::string(xwsMimeBoundary) +
                                             "\", which the device would take for the end of the file."});
  }
  const std::string reply =
      postWebApi(xwsAttachmentHeaders(operation), device, credentials, xwsAttachmentBody(document, attachment));
  return checkWebApiReply([&answer](const std::string&) { return answer; }, reply);
}

std::string installAppDocument(const AppPackageInfo& description) {
  return renderWebApiMessage(webApiEnvelope({webApiOperationElement(
      "InstallApp", {xmlElement("AppInfo", {}, {xmlTextElement("AppID", description.appid),
                                                   xmlTextElement("Name", description.name),
                                                   xmlTextElement("Version", description.version),
                                                   xmlTextElement("AppType", description.appType),
                                                   xmlTextElement("VendorName", description.vendorName)})})}));
}

std::expected<std::string, ErrorPair> installApp(const MFPDevice& device, const ServiceComm& credentials,
                                                 std::string_view package, const AppPackageInfo& description) {
  const std::string document = installAppDocument(description);
  return postWebApiAttachment(device, credentials, "InstallApp", document, package, "install completed.");
}

}  // namespace zell
