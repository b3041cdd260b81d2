#pragma once
// Calls of the Bazaro cloud service around a device run: the region query of
// a master server (and what its answer does to the shared state), the site
// file for the MFP, the account-link upload of the colony file and the device
// release.  Every call reads the shared state once, at its start, and holds
// no lock while it talks to the network.  Logger: "Deskra.Bazaro".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libdzb/Deskra/AppState.hpp"

namespace dzb {

// A master server's answer: the region's default site and its sites.
struct RegionInfo {
  std::string defaultSite;           // JSON "region_site"
  std::vector<std::string> regions;  // JSON "region_site_list"
  friend bool operator==(const RegionInfo&, const RegionInfo&) = default;
};
std::string showsPrec(int prec, const RegionInfo& v);

// Nothing unless value is an object with a string "region_site" and an array
// of strings "region_site_list".
std::optional<RegionInfo> readRegionInfo(const nlohmann::json& value);

// The part of a region reply from master that the installer may use: from a
// master reached over https only https sites (the scheme's letter case
// aside), so that no reply can move the store's traffic, and its credentials,
// to plain http.  Each refused site is logged at WARNING and left out of the
// list; a refused default site leaves no usable reply (nothing).  From any
// other master (a development server over http) the reply as it stands.
std::optional<RegionInfo> usableRegionInfo(std::string_view master, RegionInfo reply);

// Asks server (text, "/region/sites" appended as it stands) for its region;
// the reply's usableRegionInfo.  Never fails: every failure gives nothing.
std::optional<RegionInfo> fetchRegionInfo(const std::string& server, AppStateCell& cell, std::string_view version);

// Stores a query result: nothing selects fallbackSite as the only site and
// gives false; a result selects its default site and sites, unless force is
// off and the current site is among them (then nothing changes); true.
bool updateAppState(bool force, const std::string& fallbackSite, AppStateCell& cell,
                    const std::optional<RegionInfo>& result);

// Queries the state's masterServer and stores the answer with force off.
bool refreshRegionInfo(AppStateCell& cell, std::string_view version);

// The MFP's site file: {"region_site":S,"current_site":S,"region_site_list":[...]}
// with S the selected site (or the production store URL), compact JSON.
std::string encodeSites(const AppStateCell& cell);

enum class CommandResult { CommandSucceeded, CommandFailed };
std::string showsPrec(int prec, CommandResult v);
// CommandSucceeded exactly for an object whose "success" is the literal true.
CommandResult readCommandResult(const nlohmann::json& value);

struct ReleaseMFP {
  std::string macAddress;    // JSON "mac_addr"
  std::string serialNumber;  // JSON "serial"
  friend bool operator==(const ReleaseMFP&, const ReleaseMFP&) = default;
};
struct MFPList {
  std::vector<ReleaseMFP> releaseMFPs;  // JSON "mfps"
  friend bool operator==(const MFPList&, const MFPList&) = default;
};
std::string showsPrec(int prec, const ReleaseMFP& v);
std::string showsPrec(int prec, const MFPList& v);
// {"mfps":[{"serial":...,"mac_addr":...}]}, compact.
std::string encodeMFPList(const MFPList& list);

// Sends the colony file's bytes for the MFP with serial number serial, on
// behalf of the administrator email; the reply is only logged.  Raises the
// HTTP client's errors.
void colonizeRequest(AppStateCell& cell, std::string_view serial, std::string_view email, std::string_view colony,
                     std::string_view version);

// Asks the store to release one MFP; the reply body alone decides.  Raises the
// HTTP client's errors.
CommandResult releaseMfp(AppStateCell& cell, std::string_view version, std::string_view serial,
                         std::string_view macAddress);

}  // namespace dzb
