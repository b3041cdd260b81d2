#pragma once
// OrbitAPI applications registered on an MFP: the application list, the
// details of one registration with its typed detail settings, and the readers
// that take both out of the device's replies.
//
// Integer fields read from a reply hold a deferred conversion: a record is
// built whatever the text says, and a text that is not a number raises its
// conversion error where the field is read (accessor, comparison, text form).

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <pugixml.hpp>

// Show.hpp first: the text form of a Deferred<int> needs its int overload.
#include "base/Show.hpp"
#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// An integer field filled from a reply text.
using ReplyInt = base::Deferred<int>;

// Settings of the device's web browser that a browser-based scan application carries.
struct BrowserApp {
  std::string folder;
  ReplyInt browserTimeout;
  bool useCookies;
  std::string primaryUrl;
  ReplyInt statusbarSetting;

  friend bool operator==(const BrowserApp&, const BrowserApp&);
  friend std::strong_ordering operator<=>(const BrowserApp&, const BrowserApp&);
};

// The Scan TypeD server and scan settings of one TypeD element: the first six
// fields of ScanTypeD and BrowserSTA.
struct ScanTypeDSettings {
  std::string serverAddress;
  ReplyInt serverPort;
  bool useSSL;
  ReplyInt timeout;
  bool jobNotification;
  ReplyInt authType;

  friend bool operator==(const ScanTypeDSettings&, const ScanTypeDSettings&);
  friend std::strong_ordering operator<=>(const ScanTypeDSettings&, const ScanTypeDSettings&);
};

// The alternatives of AppDetails, in their order (the order ranks them).

// Details of a kind that is not read.
struct Unsupported {
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
  friend std::strong_ordering operator<=>(const Unsupported&, const Unsupported&) = default;
};

struct ScanTypeD : ScanTypeDSettings {};

struct BrowserSTA : ScanTypeDSettings {
  BrowserApp browserSettings;

  friend bool operator==(const BrowserSTA&, const BrowserSTA&);
  friend std::strong_ordering operator<=>(const BrowserSTA&, const BrowserSTA&);
};

struct BrowserLauncher {
  std::string url;
  bool showToolbar;
  bool showStatusbar;
  ReplyInt timeout;

  friend bool operator==(const BrowserLauncher&, const BrowserLauncher&);
  friend std::strong_ordering operator<=>(const BrowserLauncher&, const BrowserLauncher&);
};

struct Authentication {
  std::string serverAddress;
  ReplyInt serverPort;
  bool useSSL;
  ReplyInt timeout;

  friend bool operator==(const Authentication&, const Authentication&);
  friend std::strong_ordering operator<=>(const Authentication&, const Authentication&);
};

struct Screensaver {
  std::string url;
  std::string folderId;
  ReplyInt timeout;
  bool showStatusbar;
  ReplyInt cookieSetting;

  friend bool operator==(const Screensaver&, const Screensaver&);
  friend std::strong_ordering operator<=>(const Screensaver&, const Screensaver&);
};

// The detail settings of a registered application, by kind.
using AppDetails = std::variant<Unsupported, ScanTypeD, BrowserSTA, BrowserLauncher, Authentication, Screensaver>;

// One OrbitAPI application registered on the MFP.
struct AppInfo {
  std::string name;
  ReplyInt number;
  FunctionVersion functionVersion;
  AppDetails details;

  friend bool operator==(const AppInfo&, const AppInfo&);
  friend std::strong_ordering operator<=>(const AppInfo&, const AppInfo&);
};

// Field accessors of AppDetails: the field of whichever alternative carries
// it; base::FieldAccessError ("No match in record selector <field>") for the
// others.  Integer fields raise their conversion error when it failed.
const std::string& serverAddress(const AppDetails& d);
int serverPort(const AppDetails& d);
bool useSSL(const AppDetails& d);
int timeout(const AppDetails& d);
bool jobNotification(const AppDetails& d);
int authType(const AppDetails& d);
const BrowserApp& browserSettings(const AppDetails& d);
const std::string& url(const AppDetails& d);
bool showToolbar(const AppDetails& d);
bool showStatusbar(const AppDetails& d);
const std::string& folderId(const AppDetails& d);
int cookieSetting(const AppDetails& d);

// Whether the application is a launcher or screen saver that opens exactly
// this URL (no case folding, no trimming).  False for no application and for
// kinds that open no URL.
bool appHasUrl(const std::optional<AppInfo>& app, std::string_view url);

std::string showsPrec(int prec, const BrowserApp& v);
std::string showsPrec(int prec, const ScanTypeDSettings& v);
std::string showsPrec(int prec, const Unsupported& v);
std::string showsPrec(int prec, const ScanTypeD& v);
std::string showsPrec(int prec, const BrowserSTA& v);
std::string showsPrec(int prec, const BrowserLauncher& v);
std::string showsPrec(int prec, const Authentication& v);
std::string showsPrec(int prec, const Screensaver& v);
std::string showsPrec(int prec, const AppDetails& v);
std::string showsPrec(int prec, const AppInfo& v);

// ---- Readers ------------------------------------------------------------
// Each reader takes one node of a parsed reply and yields every record it
// finds: the steps of a record run as nested loops in document order (the
// first step varying slowest), a step without a value drops the combination.

// True exactly for the text "2".
bool readFlagText(std::string_view text);

// Exactly one Unsupported, whatever the node.
std::vector<AppDetails> unsupportedDetails(pugi::xml_node node);

// Input a TypeD element.
std::vector<ScanTypeDSettings> scanTypeDSettingsReader(pugi::xml_node typeD);

// Input a DetailSetting element.
std::vector<AppDetails> authenticationDetailsReader(pugi::xml_node detailSetting);
std::vector<AppDetails> browserStaDetailsReader(pugi::xml_node detailSetting);
std::vector<AppDetails> screensaverDetailsReader(pugi::xml_node detailSetting);
std::vector<AppDetails> browserLauncherDetailsReader(pugi::xml_node detailSetting);

using DetailsReader = std::vector<AppDetails> (*)(pugi::xml_node);

// The details reader of an application type: 5 Authentication, 8 Browser
// STA, 10 ScreenSaver, 11 Browser Launcher; every other type Unsupported.
DetailsReader detailsReaderForType(int apptype);

// Input the root of an AppReqExtGetApplicationDetails reply.  An
// ApplicationType text that is not a number raises its conversion error here
// (it chooses the details reader) when the reply holds a DetailSetting.
std::vector<AppInfo> applicationRegistrationReader(pugi::xml_node root);

// The first record of applicationRegistrationReader; reads no further.
std::optional<AppInfo> firstApplication(pugi::xml_node root);

// Input the root of an AppReqExtGetApplicationList reply.
std::vector<App> applicationListReader(pugi::xml_node root);

// ---- Operations ---------------------------------------------------------

// The AppReqExtGetApplicationList request text (never an operator block).
std::string applicationListRequest(const ApiInfo& api);

// AppReqExtGetApplicationList.  Sends no operator.  A fault or a failing
// result reads as no applications (the fault's text is logged at WARNING).
std::vector<App> getApplicationList(const MFPDevice& device, const ApiInfo& api);

// The AppReqExtGetApplicationDetails request text (never an operator block).
std::string applicationDetailsRequest(const ApiInfo& api, int appNo, const std::string& appId);

// AppReqExtGetApplicationDetails for the registration with this number and
// identifier.  Sends no operator.  Nothing when the reply holds no complete
// application, else the first one read.
std::expected<std::optional<AppInfo>, ErrorPair> getApplicationDetails(const MFPDevice& device, const ApiInfo& api,
                                                                        int appNo,
                                                                        const std::string& appId);

}  // namespace zell
