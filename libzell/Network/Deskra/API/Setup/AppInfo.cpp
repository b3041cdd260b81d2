/*
 * Orders, reads and prints the records that describe an MFP's registered applications, and fetches
 * those records from the device. Comparison, accessors and text forms each dispatch on the
 * alternative held by AppDetails, and work on integers whose conversion may still be pending, so
 * any of the three can raise a conversion error. The two operations build a request text, send it,
 * and pass the reply to the readers. They differ on failure: the list operation logs the reason
 * and returns what it could read, while the details operation runs its reader through the reply
 * check and can return an ErrorPair.
 */
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {
namespace {

// Orderings compare field by field; the first unequal field decides and the
// later ones are not read (so a pending conversion there is not raised).
std::strong_ordering cmp(const ReplyInt& a, const ReplyInt& b) { return a.get() <=> b.get(); }
// std::string::compare gives only a sign, so comparing it with 0 turns it into an ordering: case
// counts, and a prefix sorts before the longer text.
std::strong_ordering cmp(const std::string& a, const std::string& b) { return a.compare(b) <=> 0; }
// False sorts before true.
std::strong_ordering cmp(bool a, bool b) { return a <=> b; }
// Lets ZELL_CMP take a nested BrowserApp like any plain field.
std::strong_ordering cmp(const BrowserApp& a, const BrowserApp& b) { return a <=> b; }
// The position in the variant decides first: a ScanTypeD (index 1) sorts before a Screensaver
// (index 5) whatever their fields hold. Reordering the alternatives of AppDetails therefore
// changes the sort order.
std::strong_ordering cmp(const AppDetails& a, const AppDetails& b) {
  if (auto c = a.index() <=> b.index(); c != 0) return c;
  return std::visit(
      [&](const auto& x) -> std::strong_ordering {
        using T = std::decay_t<decltype(x)>;
        // The indexes are equal here, so std::get finds the same alternative in b and cannot
        // throw. ScanTypeD has no operator of its own and is compared by the one of its base,
        // ScanTypeDSettings.
        return x <=> std::get<T>(b);
      },
      a);
}

// Returns from the enclosing operator when the field differs, so it works only in a function whose
// parameters are named a and b. The order of the ZELL_CMP lines is the sort order.
#define ZELL_CMP(field) \
  if (auto c = cmp(a.field, b.field); c != 0) return c

// The accessor failure of an alternative without the field.
[[noreturn]] void noField(const char* field) { throw base::FieldAccessError(field); }

// Out is given by the caller because the visitor must return one type for every alternative. When
// Out is a reference it points into d, so d must outlive the result.
template <typename Out, typename F>
Out access(const AppDetails& d, const char* field, F&& pick) {
  return std::visit(
      [&](const auto& alt) -> Out {
        // Decided at compile time for each alternative. A generic lambda must spell out its return
        // type with decltype: a missing field then makes it merely not invocable, whereas a
        // deduced return type would fail to compile inside the lambda body.
        if constexpr (std::is_invocable_v<F, decltype(alt)>) {
          return pick(alt);
        } else {
          // noField never returns, so this branch needs no value of type Out.
          noField(field);
        }
      },
      d);
}

}  // namespace

bool operator==(const BrowserApp& a, const BrowserApp& b) {
  // The chain stops at the first unequal field, so a failed conversion in a later field goes
  // unnoticed. The fields must stay the same ones that the ordering below compares, or equality
  // and ordering would disagree.
  return a.folder == b.folder && a.browserTimeout == b.browserTimeout && a.useCookies == b.useCookies &&
         a.primaryUrl == b.primaryUrl && a.statusbarSetting == b.statusbarSetting;
}
std::strong_ordering operator<=>(const BrowserApp& a, const BrowserApp& b) {
  ZELL_CMP(folder);
  ZELL_CMP(browserTimeout);
  ZELL_CMP(useCookies);
  ZELL_CMP(primaryUrl);
  ZELL_CMP(statusbarSetting);
  return std::strong_ordering::equal;
}

bool operator==(const ScanTypeDSettings& a, const ScanTypeDSettings& b) {
  return a.serverAddress == b.serverAddress && a.serverPort == b.serverPort && a.useSSL == b.useSSL &&
         a.timeout == b.timeout && a.jobNotification == b.jobNotification && a.authType == b.authType;
}
// Ports rank as numbers, not as text: with equal addresses, 80 sorts before 443, although the text
// "443" would come before "80".
std::strong_ordering operator<=>(const ScanTypeDSettings& a, const ScanTypeDSettings& b) {
  ZELL_CMP(serverAddress);
  ZELL_CMP(serverPort);
  ZELL_CMP(useSSL);
  ZELL_CMP(timeout);
  ZELL_CMP(jobNotification);
  ZELL_CMP(authType);
  return std::strong_ordering::equal;
}

bool operator==(const BrowserSTA& a, const BrowserSTA& b) {
  // The casts select the operator of the base for the six shared fields. Without them this
  // operator would call itself without end.
  return static_cast<const ScanTypeDSettings&>(a) == static_cast<const ScanTypeDSettings&>(b) &&
         a.browserSettings == b.browserSettings;
}
std::strong_ordering operator<=>(const BrowserSTA& a, const BrowserSTA& b) {
  // The scan settings outrank the browser settings, which are looked at only when all six shared
  // fields are equal. The casts keep this from recursing, as in the equality above.
  if (auto c = static_cast<const ScanTypeDSettings&>(a) <=> static_cast<const ScanTypeDSettings&>(b); c != 0)
    return c;
  ZELL_CMP(browserSettings);
  return std::strong_ordering::equal;
}

bool operator==(const BrowserLauncher& a, const BrowserLauncher& b) {
  return a.url == b.url && a.showToolbar == b.showToolbar && a.showStatusbar == b.showStatusbar &&
         a.timeout == b.timeout;
}
std::strong_ordering operator<=>(const BrowserLauncher& a, const BrowserLauncher& b) {
  ZELL_CMP(url);
  ZELL_CMP(showToolbar);
  ZELL_CMP(showStatusbar);
  ZELL_CMP(timeout);
  return std::strong_ordering::equal;
}

bool operator==(const Authentication& a, const Authentication& b) {
  return a.serverAddress == b.serverAddress && a.serverPort == b.serverPort && a.useSSL == b.useSSL &&
         a.timeout == b.timeout;
}
std::strong_ordering operator<=>(const Authentication& a, const Authentication& b) {
  ZELL_CMP(serverAddress);
  ZELL_CMP(serverPort);
  ZELL_CMP(useSSL);
  ZELL_CMP(timeout);
  return std::strong_ordering::equal;
}

bool operator==(const Screensaver& a, const Screensaver& b) {
  return a.url == b.url && a.folderId == b.folderId && a.timeout == b.timeout &&
         a.showStatusbar == b.showStatusbar && a.cookieSetting == b.cookieSetting;
}
std::strong_ordering operator<=>(const Screensaver& a, const Screensaver& b) {
  ZELL_CMP(url);
  ZELL_CMP(folderId);
  ZELL_CMP(timeout);
  ZELL_CMP(showStatusbar);
  ZELL_CMP(cookieSetting);
  return std::strong_ordering::equal;
}

bool operator==(const AppInfo& a, const AppInfo& b) {
  // The details are compared by std::variant itself: different alternatives are unequal, equal
  // ones are compared by their own operator.
  return a.name == b.name && a.number == b.number && a.functionVersion == b.functionVersion &&
         a.details == b.details;
}
std::strong_ordering operator<=>(const AppInfo& a, const AppInfo& b) {
  ZELL_CMP(name);
  ZELL_CMP(number);
  // There is no cmp overload for FunctionVersion, so its own operator is used in place of the
  // macro.
  if (auto c = a.functionVersion <=> b.functionVersion; c != 0) return c;
  return cmp(a.details, b.details);
}

#undef ZELL_CMP

// ---- Accessors ----------------------------------------------------------

const std::string& serverAddress(const AppDetails& d) {
  return access<const std::string&>(d, "serverAddress",
                                    [](const ScanTypeDSettings& s) -> const std::string& { return s.serverAddress; });
}
int serverPort(const AppDetails& d) {
  // Fits ScanTypeD, BrowserSTA and Authentication; for the others the return type cannot be formed
  // and access raises.
  return access<int>(d, "serverPort", [](const auto& s) -> decltype(s.serverPort.get()) {
    return s.serverPort.get();
  });
}
bool useSSL(const AppDetails& d) {
  return access<bool>(d, "useSSL", [](const auto& s) -> decltype(s.useSSL) { return s.useSSL; });
}
int timeout(const AppDetails& d) {
  // Every alternative but Unsupported has this field. For a BrowserSTA it is the timeout of the
  // scan settings, not the browserTimeout inside browserSettings.
  return access<int>(d, "timeout", [](const auto& s) -> decltype(s.timeout.get()) { return s.timeout.get(); });
}
bool jobNotification(const AppDetails& d) {
  return access<bool>(d, "jobNotification",
                      [](const auto& s) -> decltype(s.jobNotification) { return s.jobNotification; });
}
int authType(const AppDetails& d) {
  return access<int>(d, "authType", [](const auto& s) -> decltype(s.authType.get()) {
    return s.authType.get();
  });
}
const BrowserApp& browserSettings(const AppDetails& d) {
  return access<const BrowserApp&>(d, "browserSettings",
                                   [](const BrowserSTA& s) -> const BrowserApp& { return s.browserSettings; });
}
const std::string& url(const AppDetails& d) {
  // The double parentheses matter: decltype((s.url)) is a const reference, while decltype(s.url)
  // would be a plain string, so the lambda would return a copy and the reference handed out would
  // dangle.
  return access<const std::string&>(d, "url", [](const auto& s) -> decltype((s.url)) { return s.url; });
}
bool showToolbar(const AppDetails& d) {
  return access<bool>(d, "showToolbar", [](const BrowserLauncher& s) { return s.showToolbar; });
}
bool showStatusbar(const AppDetails& d) {
  // Fits BrowserLauncher and Screensaver.
  return access<bool>(d, "showStatusbar",
                      [](const auto& s) -> decltype(s.showStatusbar) { return s.showStatusbar; });
}
const std::string& folderId(const AppDetails& d) {
  return access<const std::string&>(d, "folderId", [](const Screensaver& s) -> const std::string& { return s.folderId; });
}
int cookieSetting(const AppDetails& d) {
  return access<int>(d, "cookieSetting", [](const Screensaver& s) { return s.cookieSetting.get(); });
}

bool appHasUrl(const std::optional<AppInfo>& app, std::string_view text) {
  if (!app) return false;
  // Uses get_if rather than the url accessor, which would raise for the other kinds instead of
  // answering false. The primaryUrl of a BrowserSTA is not compared.
  if (const auto* l = std::get_if<BrowserLauncher>(&app->details)) return l->url == text;
  if (const auto* s = std::get_if<Screensaver>(&app->details)) return s->url == text;
  return false;
}

// ---- Text forms -----------------------------------------------------------

namespace {

// Appends the six shared fields to the caller's record and returns that same record, so that
// BrowserSTA can chain its own field after them.
base::RecordShow& scanFields(base::RecordShow& r, const ScanTypeDSettings& v) {
  return r.field("serverAddress", v.serverAddress)
      .field("serverPort", v.serverPort)
      .field("useSSL", v.useSSL)
      .field("timeout", v.timeout)
      .field("jobNotification", v.jobNotification)
      .field("authType", v.authType);
}

}  // namespace

std::string showsPrec(int prec, const BrowserApp& v) {
  return base::RecordShow("BrowserApp")
      .field("folder", v.folder)
      .field("browserTimeout", v.browserTimeout)
      .field("useCookies", v.useCookies)
      .field("primaryUrl", v.primaryUrl)
      .field("statusbarSetting", v.statusbarSetting)
      .str(prec);
}

std::string showsPrec(int prec, const ScanTypeDSettings& v) {
  // A named record is needed because scanFields takes a non-const reference, which cannot bind to
  // a temporary.
  base::RecordShow r("ScanTypeDSettings");
  return scanFields(r, v).str(prec);
}

// Without fields there is nothing to parenthesize, so the precedence is ignored.
std::string showsPrec(int, const Unsupported&) { return "Unsupported"; }

std::string showsPrec(int prec, const ScanTypeD& v) {
  // The inherited fields are printed flat under the derived name, with no sign of the base.
  base::RecordShow r("ScanTypeD");
  return scanFields(r, v).str(prec);
}

std::string showsPrec(int prec, const BrowserSTA& v) {
  base::RecordShow r("BrowserSTA");
  return scanFields(r, v).field("browserSettings", v.browserSettings).str(prec);
}

std::string showsPrec(int prec, const BrowserLauncher& v) {
  return base::RecordShow("BrowserLauncher")
      .field("url", v.url)
      .field("showToolbar", v.showToolbar)
      .field("showStatusbar", v.showStatusbar)
      .field("timeout", v.timeout)
      .str(prec);
}

std::string showsPrec(int prec, const Authentication& v) {
  return base::RecordShow("Authentication")
      .field("serverAddress", v.serverAddress)
      .field("serverPort", v.serverPort)
      .field("useSSL", v.useSSL)
      .field("timeout", v.timeout)
      .str(prec);
}

std::string showsPrec(int prec, const Screensaver& v) {
  return base::RecordShow("Screensaver")
      .field("url", v.url)
      .field("folderId", v.folderId)
      .field("timeout", v.timeout)
      .field("showStatusbar", v.showStatusbar)
      .field("cookieSetting", v.cookieSetting)
      .str(prec);
}

std::string showsPrec(int prec, const AppDetails& v) {
  // The alternative prints without any wrapper around it. A new alternative needs its own
  // showsPrec: one with no matching overload would convert back to AppDetails and recurse forever.
  return std::visit([&](const auto& alt) { return showsPrec(prec, alt); }, v);
}

std::string showsPrec(int prec, const AppInfo& v) {
  return base::RecordShow("AppInfo")
      .field("name", v.name)
      .field("number", v.number)
      .field("functionVersion", v.functionVersion)
      .field("details", v.details)
      .str(prec);
}

// ---- Operations ------------------------------------------------------------

namespace {

// The list is read whatever the reply's status, so a fault or a failing
// result gives an empty list: the log says why.
void warnOnFailedList(const std::string& reply) {
  const base::Logger log("Network.Deskra.API.Setup.AppInfo");
  // One fault text is enough for the log, hence the limit of 1.
  const auto faults = runXmlReader([](pugi::xml_node root) { return faultDetailsReader(root, 1); }, reply);
  // A fault ends the check, so a reply causes at most one warning.
  if (!faults.empty()) {
    log.warning("Application list: the MFP answered with a fault: " + faults.front());
    return;
  }
  const auto results = runXmlReader([](pugi::xml_node root) { return resultInfoReader(root, 1); }, reply);
  // Only a result that reads as 2 is logged as an error; a missing, unreadable or different result
  // returns silently. ok() has to come before get(), which would raise on a failed conversion.
  if (results.empty() || !results.front().ok() || results.front().get() != 2) return;
  const auto errors = runXmlReader([](pugi::xml_node root) { return resultErrorReader(root, 1); }, reply);
  std::string why = errors.empty() ? "no description" : errors.front().description;
  // The code is put in front only when it converted: code 12 with description "busy" logs "12
  // busy", an unreadable code logs "busy" alone.
  if (!errors.empty() && errors.front().code.ok()) why = std::to_string(errors.front().code.get()) + " " + why;
  log.warning("Application list: the MFP reported an error: " + why);
}

}  // namespace

std::string applicationListRequest(const ApiInfo& api) {
  return orbitApiRequestText(api, "AppReqExtGetApplicationList", {functionVersionElement(api.fv)});
}

std::vector<App> getApplicationList(const MFPDevice& device, const ApiInfo& api) {
  const std::string reply = sendOrbitApiRequest(orbitApiHeaders(), device, applicationListRequest(api));
  // The list is read whatever the reply's status; a fault or a failing result
  // leaves it empty, so say in the log why.
  warnOnFailedList(reply);
  // The outcome of the check does not reach the caller, who cannot tell a failed reply from an MFP
  // without applications except by the log.
  return runXmlReader(applicationListReader, reply);
}

std::string applicationDetailsRequest(const ApiInfo& api, int appNo, const std::string& appId) {
  // The registration is named by identifier and number together, with ID written before No
  // although the parameters come the other way round.
  return orbitApiRequestText(
      api, "AppReqExtGetApplicationDetails",
      {functionVersionElement(api.fv),
       xmlElement("ApplicationRegistration", {xmlTextElement("ID", appId), xmlTextElement("No", std::to_string(appNo))})});
}

std::expected<std::optional<AppInfo>, ErrorPair> getApplicationDetails(const MFPDevice& device, const ApiInfo& api,
                                                                        int appNo, const std::string& appId) {
  const std::string reply =
      sendOrbitApiRequest(orbitApiHeaders(), device, applicationDetailsRequest(api, appNo, appId));
  // The result has two levels: an ErrorPair for a reply that fails the check, and an empty
  // optional for one that passes but holds no complete application. firstApplication stops at the
  // first record, so later ones are never built.
  return checkOrbitApiReply([](const std::string& text) { return runXmlReader(firstApplication, text); }, reply);
}

}  // namespace zell
