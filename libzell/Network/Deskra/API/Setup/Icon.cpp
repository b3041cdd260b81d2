/*
 * Registers application icons on the device from a local file and deletes the list icon again.
 * Both setters go through sendIcon, which checks the session and then the file, packs the file as
 * an attachment and calls back with the content id so that the request document can refer to it.
 * The two icon kinds differ in a small constant table and in whether the request names an
 * application. Deletion carries no file and is sent as a plain message.
 */
#include "libzell/Network/Deskra/API/Setup/Icon.hpp"

#include <filesystem>
#include <functional>
#include <system_error>

#include "libzell/Network/Deskra/API/Attachment.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"

namespace zell {
namespace {

using IconResult = std::expected<std::string, ErrorPair>;

// The icon description of a member: its element, type and sizes.
struct IconKind {
  // All four are kept as text because they go into the XML unchanged.
  const char* element;
  const char* iconType;
  const char* width;
  const char* height;
};
// Width and height are what the request announces; they are not measured from the file. The
// element name and the type code describe the same icon kind and have to be changed together.
constexpr IconKind logoIcon{"ApplicationLogoIcon", "1", "48", "48"};
constexpr IconKind listIcon{"ApplicationListIcon", "3", "80", "64"};

// The children after ApplicationRegistration: IconType, the icon element,
// FileName and theSignedForm.
std::vector<XmlNode> iconChildren(const IconKind& kind, const std::string& contentId) {
  // The content id placed in theSignedForm is the link between this document and the attached
  // file, so it must be the one handed out for the same request.
  return {xmlTextElement("IconType", kind.iconType),
          xmlElement(kind.element, {xmlElement("Icon", {xmlTextElement("Width", kind.width),
                                                        xmlTextElement("Height", kind.height),
                                                        xmlTextElement("ColorTone", "1"),
                                                        xmlTextElement("PaletteNo", "1")})}),
          // The same name for every icon, whatever the local file is called.
          xmlTextElement("FileName", "ApplicationLogIcon"), xmlTextElement("theSignedForm", contentId)};
}

XmlElement setIconDocument(const ApiInfo& identity, std::vector<XmlNode> children) {
  return orbitApiEnvelope(identity, {apiOperationElement("AppReqExtSetIcon", std::move(children))});
}

// A file that is not a directory; any error while asking counts as none.
bool iconFileExists(const std::string& path) {
  // The error_code overload keeps a bad path from throwing. A missing file gives false whether it
  // shows up in ec or only in the status. Links are followed, so a link to a directory is refused
  // as well.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

IconResult sendIcon(const MFPDevice& device, const ApiInfo& identity, const std::string& iconPath,
                    const std::function<XmlElement(const std::string&)>& document) {
  // The session is checked before the file: without the lock, a wrong path yields the guard's
  // error and not 499. The file test comes before any packing, so a missing file sends nothing.
  return requireLockedOperator(identity, [&]() -> IconResult {
    if (!iconFileExists(iconPath)) return std::unexpected(ErrorPair{499, "File not found."});
    // The document is passed as a function because its content id is known only while the
    // attachment request is being put together.
    const AttachmentRequest request = orbitApiAttachmentRequest(
        iconPath, device.address, [&](const std::string& contentId) { return XmlForest{document(contentId)}; });
    // Headers and body come from the same attachment request and must be sent as a pair;
    // orbitApiHeaders() is for the messages without a file.
    return checkOrbitApiReply([](const std::string&) { return std::string("Icon registered."); },
                              sendOrbitApiRequest(request.headers, device, request.body));
  });
}

}  // namespace

// Children are in sending order: version, operator, registration, then the four icon children. The
// number and ID are written as given, without a range or emptiness check.
XmlElement appIconRequest(const ApiInfo& identity, const std::string& contentId, int applicationNumber,
                          const std::string& applicationId) {
  std::vector<XmlNode> children{
      functionVersionElement(identity.fv), operGenerator(identity.operator_),
      xmlElement("ApplicationRegistration",
                 {xmlTextElement("No", std::to_string(applicationNumber)), xmlTextElement("ID", applicationId)})};
  // iconChildren returns a fresh vector that lives until the loop ends, so its elements can be
  // moved out.
  for (auto& child : iconChildren(logoIcon, contentId)) children.push_back(std::move(child));
  return setIconDocument(identity, std::move(children));
}

// Has no ApplicationRegistration, so unlike appIconRequest it does not say which application the
// icon is for.
XmlElement appListIconRequest(const ApiInfo& identity, const std::string& contentId) {
  std::vector<XmlNode> children{functionVersionElement(identity.fv), operGenerator(identity.operator_)};
  for (auto& child : iconChildren(listIcon, contentId)) children.push_back(std::move(child));
  return setIconDocument(identity, std::move(children));
}

// Takes the type code from listIcon, "3", so it addresses the icon set by setAppListIcon and not
// the one set by setAppIcon.
XmlElement deleteAppIconRequest(const ApiInfo& identity) {
  return orbitApiEnvelope(identity, {apiOperationElement("AppReqExtDeleteIcon",
                                                         {functionVersionElement(identity.fv),
                                                          operGenerator(identity.operator_),
                                                          xmlTextElement("IconType", listIcon.iconType)})});
}

// Here iconPath comes before identity, while setAppListIcon takes identity first.
IconResult setAppIcon(const MFPDevice& device, const std::string& iconPath, const ApiInfo& identity,
                      int applicationNumber, const std::string& applicationId) {
  return sendIcon(device, identity, iconPath, [&](const std::string& contentId) {
    return appIconRequest(identity, contentId, applicationNumber, applicationId);
  });
}

IconResult setAppListIcon(const MFPDevice& device, const ApiInfo& identity, const std::string& iconPath) {
  return sendIcon(device, identity, iconPath,
                  [&](const std::string& contentId) { return appListIconRequest(identity, contentId); });
}

// Needs the locked session like the setters, but has no 499 case because no local file is
// involved.
IconResult deleteAppIcon(const MFPDevice& device, const ApiInfo& identity) {
  return requireLockedOperator(identity, [&]() -> IconResult {
    return checkOrbitApiReply([](const std::string&) { return std::string("Icon deleted."); },
                              sendOrbitApiRequest(orbitApiHeaders(), device,
                                                  renderOrbitApiMessage(deleteAppIconRequest(identity))));
  });
}

}  // namespace zell
