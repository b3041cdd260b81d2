/*
 * Talks to the store service over HTTP and turns its JSON replies into a new site selection in the
 * shared state or into a command result. A region query passes three filters in turn: the body
 * must parse, have the right shape, and name sites acceptable for the master's scheme.
 * updateAppState then writes the outcome to the cell, where encodeSites later finds the selected
 * site. The POST requests work from a snapshot of the state, so a change of site meanwhile does
 * not redirect them.
 */
#include "libdzb/Deskra/Bazaro.hpp"

#include <algorithm>
#include <cctype>

#include "base/Json.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace dzb {
namespace {

using nlohmann::json;

// The logger is allocated once and never deleted, so it stays usable for code that logs while
// static objects are being destroyed at exit.
const base::Logger& logger() {
  static const base::Logger& log = *new base::Logger("Deskra.Bazaro");
  return log;
}

// Exceptions are switched off in the parser: malformed text comes back as a discarded value and
// becomes nothing here. The valid text null still gives a value, so callers must check the type
// themselves.
std::optional<json> parseJson(std::string_view body) {
  auto value = json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string currentSite(const InstallerAppState& state) {
  return state.localServer.value_or(storeSettings().productionStoreUrl);
}

// A request of the store with the state's proxy and only the headers named.
StoreRequest storeRequest(const InstallerAppState& state, std::string method, std::string url,
                          std::string_view version) {
  StoreRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.version = std::string(version);
  r.proxy = zell::toClientProxy(state.proxySettings);
  r.acceptGzip = false;
  return r;
}

std::string responseLine(const zell::http::Response& response) {
  return "Response from service: " + std::to_string(response.status) + " " + response.body;
}

// The URL text made ready to send, with its query replaced by query.
std::string withQuery(const std::string& url, const std::string& query) {
  std::string prepared = zell::http::prepareUrl(url).url;
  // Without a query or fragment find_first_of gives npos, which min turns into the full length, so
  // nothing is cut. A prepared h/a?x=1#f is cut at index 3 and leaves h/a.
  prepared.resize(std::min(prepared.find_first_of("?#"), prepared.size()));
  return prepared + "?" + query;
}

}  // namespace

std::string showsPrec(int prec, const RegionInfo& v) {
  return base::RecordShow("RegionInfo").field("defaultSite", v.defaultSite).field("regions", v.regions).str(prec);
}

std::optional<RegionInfo> readRegionInfo(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto site = value.find("region_site");
  if (site == value.end() || !site->is_string()) return std::nullopt;
  const auto list = value.find("region_site_list");
  if (list == value.end() || !list->is_array()) return std::nullopt;
  RegionInfo info{site->get<std::string>(), {}};
  // One element that is not a string rejects the whole reply instead of being skipped. An empty
  // list passes, so a result may have a default site and no regions.
  for (const auto& element : *list) {
    if (!element.is_string()) return std::nullopt;
    info.regions.push_back(element.get<std::string>());
  }
  return info;
}

namespace {

bool isHttps(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  // The length test has to come first, because equal reads eight characters from url. The cast
  // keeps bytes above 127 from reaching tolower as negative values, for which its behaviour is
  // undefined.
  return url.size() >= scheme.size() &&
         std::equal(scheme.begin(), scheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The sites of a reply as log lines name them.
std::optional<RegionInfo> loggedSites(std::optional<RegionInfo> info) {
  if (!info) return info;
  info->defaultSite = zell::http::urlForLog(info->defaultSite);
  for (auto& site : info->regions) site = zell::http::urlForLog(site);
  return info;
}

}  // namespace

std::optional<RegionInfo> usableRegionInfo(std::string_view master, RegionInfo reply) {
  if (!isHttps(master)) return reply;
  auto refused = [](const std::string& site) {
    if (isHttps(site)) return false;
    logger().warning("Refused the store site " + base::show(zell::http::urlForLog(site)) +
                     ": the master server is reached over https");
    return true;
  };
  if (refused(reply.defaultSite)) return std::nullopt;
  // The list may end up empty here and the reply still counts as usable, because the default site
  // has already been accepted.
  std::erase_if(reply.regions, refused);
  return reply;
}

std::optional<RegionInfo> fetchRegionInfo(const std::string& server, AppStateCell& cell, std::string_view version) {
  const std::string url = server + "/region/sites";
  if (!zell::http::isHttpUrl(url)) {
    logger().warning("Region query not made: the store service URL " + zell::http::urlForLogNamingHidden(server) +
                     " is no valid http or https URL.");
    return std::nullopt;
  }
  // Every failure is one warning: a failed connection the HTTP client's.
  const auto failed = [&url](const std::string& why) {
    logger().warning("Region query " + zell::http::urlForLog(url) + " failed: " + why);
  };
  try {
    const auto state = readAppState(cell);
    logger().debug("Requesting region list");
    auto request = storeRequest(state, "GET", url, version);
    request.authenticate = false;
    const auto response = sendStoreRequest(request);
    const auto body = parseJson(response.body);
    // The status takes no part in the decision: a well-formed body is accepted whatever the
    // status, and an unusable one fails even with 200.
    auto info = body ? readRegionInfo(*body) : std::nullopt;
    if (info) info = usableRegionInfo(server, std::move(*info));
    logger().debug("Response from region query: " + std::to_string(response.status) + " " + base::show(loggedSites(info)));
    if (!info) failed("no usable region list in the reply (status " + std::to_string(response.status) + ")");
    return info;
  } catch (const zell::http::HttpClientError& e) {
    if (!e.isConnectionFailure()) failed(e.cause());
  } catch (const std::exception& e) {
    failed(e.what());
  } catch (...) {
    failed("unknown error");
  }
  return std::nullopt;
}

bool updateAppState(bool force, const std::string& fallbackSite, AppStateCell& cell,
                    const std::optional<RegionInfo>& result) {
  // A failed query replaces even a site that was selected earlier, and force makes no difference
  // here.
  if (!result) {
    modifyAppState(cell, [&](InstallerAppState& s) {
      s.localServer = fallbackSite;
      s.regionSites = {fallbackSite};
    });
    return false;
  }
  const auto current = currentSite(readAppState(cell));
  const auto& regions = result->regions;
  // With regions A and B, default A and current site B, force off returns with B still selected
  // and the stored list untouched; force on switches to A. Sites are compared as exact text, so
  // one that differs only by a trailing slash counts as another site and leads to the default.
  if (!force && std::find(regions.begin(), regions.end(), current) != regions.end()) return true;
  modifyAppState(cell, [&](InstallerAppState& s) {
    s.localServer = result->defaultSite;
    s.regionSites = regions;
  });
  return true;
}

bool refreshRegionInfo(AppStateCell& cell, std::string_view version) {
  // The master is read once and serves both as the server asked and as the fallback, so a failed
  // query leaves the master itself as the only site.
  const auto master = readAppState(cell).masterServer;
  return updateAppState(false, master, cell, fetchRegionInfo(master, cell, version));
}

std::string encodeSites(const AppStateCell& cell) {
  const auto state = readAppState(cell);
  const auto site = currentSite(state);
  base::OrderedJson out = base::OrderedJson::object();
  out["region_site"] = site;
  out["current_site"] = site;
  // The list is written as the state holds it; the selected site is not added when the list lacks
  // it.
  out["region_site_list"] = state.regionSites;
  return base::writeJson(out);
}

std::string showsPrec(int, CommandResult v) {
  return v == CommandResult::CommandSucceeded ? "CommandSucceeded" : "CommandFailed";
}

CommandResult readCommandResult(const json& value) {
  if (value.is_object()) {
    const auto success = value.find("success");
    // The type is checked before get, which throws for anything but a boolean; a success of 1 or
    // of the string "true" therefore gives CommandFailed and no exception.
    if (success != value.end() && success->is_boolean() && success->get<bool>()) return CommandResult::CommandSucceeded;
  }
  return CommandResult::CommandFailed;
}

std::string showsPrec(int prec, const ReleaseMFP& v) {
  return base::RecordShow("ReleaseMFP").field("macAddress", v.macAddress).field("serialNumber", v.serialNumber).str(prec);
}

std::string showsPrec(int prec, const MFPList& v) {
  return base::RecordShow("MFPList").field("releaseMFPs", v.releaseMFPs).str(prec);
}

std::string encodeMFPList(const MFPList& list) {
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  base::OrderedJson mfps = base::OrderedJson::array();
  for (const auto& m : list.releaseMFPs) {
    base::OrderedJson one = base::OrderedJson::object();
    one["serial"] = m.serialNumber;
    one["mac_addr"] = m.macAddress;
    mfps.push_back(std::move(one));
  }
  base::OrderedJson out = base::OrderedJson::object();
  out["mfps"] = std::move(mfps);
  return base::writeJson(out);
}

void colonizeRequest(AppStateCell& cell, std::string_view serial, std::string_view email, std::string_view colony,
                     std::string_view version) {
  const auto state = readAppState(cell);
  const auto query = "sno=" + zell::http::percentEncode(serial) + "&email=" + zell::http::percentEncode(email);
  auto request = storeRequest(state, "POST", withQuery(siteBaseUrl(state) + "api-1/zarvo/colonize", query), version);
  request.authenticate = false;
  request.ownHeaders = {{"Content-Type", "application/octet-stream"}};
  request.body = std::string(colony);
  logger().debug(responseLine(sendStoreRequest(request)));
}

CommandResult releaseMfp(AppStateCell& cell, std::string_view version, std::string_view serial,
                         std::string_view macAddress) {
  const auto state = readAppState(cell);
  auto request = storeRequest(state, "POST", siteBaseUrl(state) + "api-1/installer/unregister-mfps", version);
  // ReleaseMFP takes the MAC address first, the reverse of this function's parameters. Both are
  // strings, so the compiler would not notice a swap.
  request.body = encodeMFPList(MFPList{{ReleaseMFP{std::string(macAddress), std::string(serial)}}});
  const auto response = sendStoreRequest(request);
  const auto body = parseJson(response.body);
  const auto result = body ? readCommandResult(*body) : CommandResult::CommandFailed;
  if (result == CommandResult::CommandSucceeded)
    logger().debug(responseLine(response));
  else
    logger().warning(responseLine(response));
  return result;
}

}  // namespace dzb
