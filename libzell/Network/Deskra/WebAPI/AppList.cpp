/*
 * Asks an MFP for its installed applications through the XWS web service and turns the XML reply
 * into an Apps value. getAppList sends the request and has the reply read by readAppList, which
 * demands exactly one result; appListReader offers the same reading as a list of results. The text
 * forms and isAppInstalled work on the finished value and contact no device.
 */
#include "libzell/Network/Deskra/WebAPI/AppList.hpp"

#include <algorithm>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

namespace zell {

AppType appTypeFromText(std::string_view text) {
  if (text == "1") return AppType::AppTypeGeneral;
  if (text == "2") return AppType::AppTypePrintHandler;
  if (text == "3") return AppType::AppTypeAuthentication;
  if (text == "4") return AppType::AppTypeBackground;
  // Any other text, such as "01" or an empty one, gives the unknown type rather than an error.
  return AppType::AppTypeUnknown;
}

int appTypeNumber(AppType type) { return static_cast<int>(type); }

AppType appTypeFromNumber(int number) {
  // Relies on AppTypeUnknown having the highest number. The check precedes the cast, so a number
  // outside the range never becomes an AppType.
  if (number < 0 || number > appTypeNumber(AppType::AppTypeUnknown)) {
    throw base::ProgrammingError("toEnum: " + std::to_string(number) + " is not a number of AppType");
  }
  return static_cast<AppType>(number);
}

std::string showsPrec(int, AppType type) {
  switch (type) {
    case AppType::AppTypeGeneral: return "General application";
    case AppType::AppTypePrintHandler: return "Print Handler application";
    case AppType::AppTypeAuthentication: return "Authentication application";
    case AppType::AppTypeBackground: return "Background application";
    case AppType::AppTypeUnknown: break;
  }
  return "Unknown application type";
}

std::string showsPrec(int, const InstalledApp& app) {
  return "-[ ID " + app.appid + " ]---------------------------------\n" +  //
         "Name    | " + app.name + "\n" +                                  //
         "Version | " + app.version + "\n" +                               //
         "Type    | " + showsPrec(0, app.appType) + "\n" +                 //
         "State   | " + app.state + "\n" +                                 //
         "Vendor  | " + app.vendorName + "\n";
}

std::string showsPrec(int, const Apps& apps) {
  // The free space is converted here, so a text that is not a number raises its error even when no
  // applications are listed.
  std::string out = "Remaining Space | " + std::to_string(apps.remainingSpace.get()) + "\n";
  if (apps.installedApps.empty()) return out + "No applications installed.\n";
  for (const auto& app : apps.installedApps) out += showsPrec(0, app);
  return out;
}

namespace {

std::vector<Apps> appListsUpTo(pugi::xml_node root, std::size_t limit) {
  const auto entries = [](pugi::xml_node list) {
    // The entries of one AppList are joined into a single list, while mapValues below keeps one
    // list for each AppList element. An empty AppList therefore still gives an Apps, with no
    // applications.
    return thenEach(elementsNamed(list, "AppInfo"), [](pugi::xml_node info) {
      return eachCombination(
          [](const std::string& id, const std::string& name, const std::string& version, const std::string& type,
             const std::string& state, const std::string& vendor) {
            return InstalledApp{id, name, version, appTypeFromText(type), state, vendor};
          },
          childElementText(info, "AppID"), childElementText(info, "Name"), childElementText(info, "Version"),
          childElementText(info, "AppType"), childElementText(info, "State"), childElementText(info, "VendorName"));
    });
  };
  return eachCombination(
      [](const std::string& space, const std::vector<InstalledApp>& list) {
        return Apps{base::Deferred<std::int64_t>::from([&] { return readInt64Text(space); }), list};
      },
      elementTexts(root, "RemainHDD", limit), mapValues(elementsNamed(root, "AppList", limit), entries));
}

}  // namespace

std::vector<Apps> appListReader(pugi::xml_node root) { return appListsUpTo(root, maxReaderResults); }

Apps readAppList(const std::string& reply) {
  // Two results are enough to tell a unique reading from an ambiguous one; a limit of 1 would hide
  // a second AppList or RemainHDD. No result is refused as well.
  return exactlyOne(runXmlReader([](pugi::xml_node root) { return appListsUpTo(root, 2); }, reply),
                    "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\AppList:116:5-14");
}

std::expected<Apps, ErrorPair> getAppList(const MFPDevice& device, const ServiceComm& credentials) {
  const std::string request = renderWebApiMessage(webApiEnvelope({webApiOperationElement("GetAppList", {})}));
  const std::string reply = sendWebApiRequest(device, credentials, "GetAppList", request);
  return checkWebApiReply([](const std::string& text) { return readAppList(text); }, reply);
}

bool isAppInstalled(const Apps& apps, std::string_view appid) {
  // The ID must match exactly, including case. The state is not looked at, so a listed application
  // counts as installed whatever its state; an empty list gives false.
  return std::any_of(apps.installedApps.begin(), apps.installedApps.end(),
                     [&](const InstalledApp& a) { return a.appid == appid; });
}

}  // namespace zell
