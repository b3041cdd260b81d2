#pragma once
// The XWS application list ("GetAppList"): the remaining storage and the
// installed applications, with their listing text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {

enum class AppType : std::uint8_t {
  AppTypeGeneral,
  AppTypePrintHandler,
  AppTypeAuthentication,
  AppTypeBackground,
  AppTypeUnknown,
};

// "1" to "4" as written give the four named types; any other text Unknown.
AppType appTypeFromText(std::string_view text);
// The type's number (0 to 4) and back; a number outside that range throws
// base::ProgrammingError.
int appTypeNumber(AppType type);
AppType appTypeFromNumber(int number);

struct InstalledApp {
  std::string appid;
  std::string name;
  std::string version;
  AppType appType = AppType::AppTypeUnknown;
  std::string state;
  std::string vendorName;
  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

struct Apps {
  // As the platform reports it, in its own unit; read from the text when
  // first used (base::ConversionError for a text that is no number).
  base::Deferred<std::int64_t> remainingSpace = std::int64_t{0};
  std::vector<InstalledApp> installedApps;
  friend bool operator==(const Apps&, const Apps&) = default;
};

// The listing texts ("General application", the six lines of an entry, the
// "Remaining Space | " line and the entries).
std::string showsPrec(int prec, AppType type);
std::string showsPrec(int prec, const InstalledApp& app);
std::string showsPrec(int prec, const Apps& apps);

// One Apps per RemainHDD text and AppList element of a reply.
std::vector<Apps> appListReader(pugi::xml_node root);

// The one list of a successful GetAppList reply; base::UserError when it does
// not hold exactly one.  Reads at most two RemainHDD texts and AppList
// elements, enough to tell one from several (every further one would copy a
// whole list).
Apps readAppList(const std::string& reply);

// Asks XWS for its application list.  A successful reply without exactly one
// list raises base::UserError.
std::expected<Apps, ErrorPair> getAppList(const MFPDevice& device, const ServiceComm& credentials);

// Whether an installed application has exactly this id.
bool isAppInstalled(const Apps& apps, std::string_view appid);

}  // namespace zell
