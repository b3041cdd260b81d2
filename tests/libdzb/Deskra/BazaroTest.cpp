/*
 * Tests how a region reply becomes the store site that later requests go to, and how those
 * requests and their replies are handled. The first tests feed literal values to the parsing,
 * filtering, state update and encoding functions. The SimBazaro tests then send real requests to a
 * simulator over TLS and check what it received, what the call returned and what was logged. The
 * app state cell links the steps: a region query writes the site into it, and uploads and releases
 * read it from there. Store settings are shared by the whole process, so tests that change them
 * hold a guard.
 */
#include "libdzb/Deskra/Bazaro.hpp"

#include <gtest/gtest.h>

#include "base/Json.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimCloud.hpp"
#include "StoreFixture.hpp"

namespace dzb {
namespace {

// The captured records of the store library's own logger (the transfer's
// status lines are the HTTP client's).
std::vector<base::LogRecord> storeRecords(base::ScopedLogCapture& capture) {
  // Whole records are kept instead of message texts, because callers compare the priority as well.
  std::vector<base::LogRecord> records;
  for (const auto& r : capture.handler().records())
    if (r.logger == "Deskra.Bazaro") records.push_back(r);
  return records;
}

using nlohmann::json;

// The store settings put back after the test, with a production store of its own.
struct ProductionStoreSettings : dzbtest::SettingsGuard {
  // The base class constructor runs first, so the guard is already in place when the URL changes.
  ProductionStoreSettings() {
    dzbtest::changeStoreSettings([](StoreSettings& s) { s.productionStoreUrl = "https://prod.example"; });
  }
};

// A reply needs a string default site and an array made up of strings. One wrong element, such as
// the 7 below, rejects the whole reply, while unknown keys like "x" are ignored.
TEST(Region, ReadingReplies) {
  EXPECT_EQ(readRegionInfo(json::parse(R"({"region_site":"A","region_site_list":["B","C"],"x":1})")),
            (RegionInfo{"A", {"B", "C"}}));
  // An empty site list is a valid reply, unlike a missing one.
  EXPECT_EQ(readRegionInfo(json::parse(R"({"region_site":"A","region_site_list":[]})")), (RegionInfo{"A", {}}));
  for (const char* bad : {R"({"region_site":null,"region_site_list":["B"]})", R"({"region_site":"A"})",
                          R"({"region_site":"A","region_site_list":["B",7]})", R"({"region_site":"A","region_site_list":"B"})",
                          R"(["A"])", "null"})
    EXPECT_FALSE(readRegionInfo(json::parse(bad))) << bad;
  // The log lines checked further down contain this exact text, including the escaped quote inside
  // a string.
  EXPECT_EQ(base::show(std::optional(RegionInfo{"a\"b", {"x", "y"}})),
            R"(Just (RegionInfo {defaultSite = "a\"b", regions = ["x","y"]}))");
}

// The current site survives if it is in the reply's list and force is off; otherwise the reply's
// default site replaces it and the list is stored too.
TEST(Region, StoringResults) {
  ProductionStoreSettings guard;
  const RegionInfo reply{"A", {"B", "C"}};
  struct Case {
    std::string name;
    bool force;
    std::optional<std::string> localServer;
    std::optional<RegionInfo> result;
    std::optional<std::string> expectedLocal;
    std::vector<std::string> expectedSites;
    bool expected;
  };
  // This value occurs in no reply and is not the fallback, so a list that was left alone can be
  // told from one that was rewritten.
  const std::vector<std::string> before = {"old"};
  // Sites are compared as exact text: "B/" is not "B", so that case moves to "A". With no local
  // server, the production URL counts as the current site; when it is listed, the local server
  // stays unset.
  const Case cases[] = {
      {"force selects the default site even outside the list", true, "B", reply, "A", {"B", "C"}, true},
      {"current site listed: nothing changes", false, "C", reply, "C", before, true},
      {"production URL listed when none selected", false, std::nullopt, RegionInfo{"A", {"https://prod.example"}},
       std::nullopt, before, true},
      {"trailing slash differs", false, "B/", reply, "A", {"B", "C"}, true},
      {"empty list never holds the current site", false, "B", RegionInfo{"A", {}}, "A", {}, true},
      {"absent result selects the fallback", true, "B", std::nullopt, "F", {"F"}, false},
  };
  for (const auto& c : cases) {
    auto start = defaultAppState();
    start.localServer = c.localServer;
    start.regionSites = before;
    // Set so that the check below can show that the update leaves unrelated fields as they were.
    start.commandRunning = true;
    AppStateCell cell(start);
    // The return value says whether there was a result, not whether the state changed: the listed
    // site "C" returns true with nothing altered, and the fallback "F" returns false although it
    // was stored.
    EXPECT_EQ(updateAppState(c.force, "F", cell, c.result), c.expected) << c.name;
    const auto after = readAppState(cell);
    EXPECT_EQ(after.localServer, c.expectedLocal) << c.name;
    EXPECT_EQ(after.regionSites, c.expectedSites) << c.name;
    EXPECT_TRUE(after.commandRunning) << c.name;
    EXPECT_EQ(after.masterServer, start.masterServer) << c.name;
  }
}

TEST(Region, OnlyHttpsSitesFromAnHttpsMaster) {
  struct Case {
    std::string master;
    RegionInfo reply;
    std::optional<RegionInfo> expected;
    std::vector<std::string> refused;
  };
  const std::vector<Case> cases = {
      {"https://m", {"https://a", {"https://a", "http://b", "HTTPS://c", "ftp://d", "e", ""}},
       RegionInfo{"https://a", {"https://a", "HTTPS://c"}}, {"http://b", "ftp://d", "e", ""}},
      {"HTTPS://m", {"http://a", {"https://b"}}, std::nullopt, {"http://a"}},  // no usable default site
      {"https://m", {"https:/a", {}}, std::nullopt, {"https:/a"}},
      {"https://m", {"https://a", {}}, RegionInfo{"https://a", {}}, {}},
      // A development master over http keeps its reply as it stands.
      {"http://dev:8000", {"http://a", {"http://b", "e"}}, RegionInfo{"http://a", {"http://b", "e"}}, {}},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps the refusals of earlier cases out of the comparison.
    base::ScopedLogCapture capture;
    EXPECT_EQ(usableRegionInfo(c.master, c.reply), c.expected) << c.master << " " << base::show(c.reply);
    std::vector<std::string> expectedLines;
    // One line is expected for each refused site, in the order of the reply.
    for (const auto& site : c.refused)
      expectedLines.push_back("Refused the store site " + base::show(site) + ": the master server is reached over https");
    EXPECT_EQ(capture.messages("Deskra.Bazaro"), expectedLines) << c.master << " " << base::show(c.reply);
  }
}

// The output is compared as text, so key order matters as well as content. Without a local server
// both site keys hold the production URL; with one, both hold it unchanged, trailing slash
// included.
TEST(Region, SiteFile) {
  ProductionStoreSettings guard;
  AppStateCell cell(defaultAppState());
  EXPECT_EQ(encodeSites(cell), R"({"region_site":"https://prod.example","current_site":"https://prod.example","region_site_list":[]})");
  modifyAppState(cell, [](InstallerAppState& s) {
    s.localServer = "https://s\"1/";
    s.regionSites = {"https://a", "https://b\\\n"};
  });
  EXPECT_EQ(encodeSites(cell), R"({"region_site":"https://s\"1/","current_site":"https://s\"1/","region_site_list":["https://a","https://b\\\n"]})");
}

TEST(Release, BodyAndReplies) {
  // The struct takes the MAC address first, but the serial comes first in the JSON.
  EXPECT_EQ(encodeMFPList(MFPList{{ReleaseMFP{"00:11:22", "SN \"1\""}}}),
            R"({"mfps":[{"serial":"SN \"1\"","mac_addr":"00:11:22"}]})");
  // Success depends on the boolean true alone; other keys beside it do no harm.
  for (const char* good : {R"({"success":true})", R"({"success":true,"more":[1]})"})
    EXPECT_EQ(readCommandResult(json::parse(good)), CommandResult::CommandSucceeded) << good;
  // The string "true", a missing key and anything that is not an object all count as failure,
  // without an exception.
  for (const char* bad : {R"({"success":false})", R"({"success":"true"})", R"({"ok":true})", R"([true])", "1", "null"})
    EXPECT_EQ(readCommandResult(json::parse(bad)), CommandResult::CommandFailed) << bad;
}

// The service simulator over TLS, trusted through the CA-file setting.
class SimBazaro : public ::testing::Test {
 protected:
  // Starts from the current settings so that the production URL set by the guard is kept. Master
  // and local server both point at the simulator, so region queries and the site's own calls reach
  // it.
  void SetUp() override {
    auto s = storeSettings();
    s.caFile = sim.caFile().string();
    setStoreSettings(s);
    auto state = defaultAppState();
    state.masterServer = sim.baseUrl();
    state.localServer = sim.baseUrl();
    cell = std::make_unique<AppStateCell>(state);
  }
  // Must stay the first member: it is built before the simulator reads the settings, and destroyed
  // after the other members are gone.
  ProductionStoreSettings guard;
  // The simulator gets its password from the same settings that the code under test works with.
  testsupport::SimCloud sim{{.tls = true, .storePassword = storeSettings().storePassword}};
  // Filled in SetUp, because the state needs the simulator's URL.
  std::unique_ptr<AppStateCell> cell;
  base::ScopedLogCapture capture;

  // Comparing the complete list of names also catches headers that should be absent, such as
  // Authorization or the Accept that libcurl adds by default.
  static std::vector<std::string> headerNames(const testsupport::SimRequest& r) {
    std::vector<std::string> names;
    for (const auto& [n, v] : r.headers) names.push_back(n);
    return names;
  }
};

TEST_F(SimBazaro, RegionQuery) {
  sim.setState(R"({"region": {"region_site": "https://eu", "region_site_list": ["https://eu", "https://us"]}})");
  // The simulator's own URL was the current site and is not in this reply, so the default site
  // takes its place.
  EXPECT_TRUE(refreshRegionInfo(*cell, "1.10.2"));
  auto state = readAppState(*cell);
  EXPECT_EQ(state.localServer, "https://eu");
  EXPECT_EQ(state.regionSites, (std::vector<std::string>{"https://eu", "https://us"}));
  const auto seen = sim.requestsTo("/region/sites");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(headerNames(seen[0]), (std::vector<std::string>{"Host", "User-Agent"}));
  EXPECT_EQ(seen[0].header("User-Agent"), "deskra-bazaro-installer/1.10.2");
  EXPECT_EQ(capture.messages("Deskra.Bazaro"),
            (std::vector<std::string>{"Requesting region list",
                                      R"(Response from region query: 200 Just (RegionInfo {defaultSite = "https://eu", regions = ["https://eu","https://us"]}))"}));

  // The status does not decide the outcome: a 500 with a readable body still yields its region
  // info, and the status appears only in the log line.
  sim.script(R"({"path": "/region/sites", "status": 500, "body": "{\"region_site\":\"https://a\",\"region_site_list\":[\"https://a\"]}"})");
  EXPECT_EQ(fetchRegionInfo(sim.baseUrl(), *cell, "1"), (RegionInfo{"https://a", {"https://a"}}));
  EXPECT_EQ(capture.messages("Deskra.Bazaro").back(),
            R"(Response from region query: 500 Just (RegionInfo {defaultSite = "https://a", regions = ["https://a"]}))");
}

// The region query sends no authentication: a user name and password in the
// master's URL are left out of it (libcurl would send them as Basic
// authentication), and the sites of the reply are logged in their logged form.
TEST_F(SimBazaro, TheRegionQuerySendsNoUserInformation) {
  const std::string base = sim.baseUrl();
  sim.setState(R"({"region": {"region_site": "https://u:s1tePw@eu", "region_site_list": ["https://u:s1tePw@eu"]}})");
  // Puts the user information between the scheme and the host: the offset of "://" plus 3 is where
  // host and port begin.
  EXPECT_TRUE(fetchRegionInfo("https://st:m4sterPw@" + base.substr(base.find("://") + 3), *cell, "1"));
  const auto seen = sim.requestsTo("/region/sites");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(headerNames(seen[0]), (std::vector<std::string>{"Host", "User-Agent"}));
  EXPECT_EQ(capture.messages("Deskra.Bazaro").back(),
            R"(Response from region query: 200 Just (RegionInfo {defaultSite = "https://eu", regions = ["https://eu"]}))");
}

TEST_F(SimBazaro, AnHttpsMasterCannotMoveTheStoreToHttp) {
  // An http default site: no usable reply, so the master itself stays the
  // site and the next call, with the store's credentials, goes over https.
  const std::string plain = "http://127.0.0.1:9/";
  // nlohmann builds an object from a list whose elements are all pairs starting with a string, and
  // an array from any other, so the inner {plain} is a site list with one entry.
  sim.setState(json{{"region", {{"region_site", plain}, {"region_site_list", {plain}}}}}.dump());
  // False means that the query gave nothing usable; the master's URL then serves as the fallback
  // for both the site and the list.
  EXPECT_FALSE(refreshRegionInfo(*cell, "1"));
  EXPECT_EQ(readAppState(*cell).localServer, sim.baseUrl());
  EXPECT_EQ(readAppState(*cell).regionSites, std::vector<std::string>{sim.baseUrl()});
  EXPECT_EQ(siteBaseUrl(readAppState(*cell)).substr(0, 8), "https://");
  // An http site in the list is left out; the https ones stay.
  sim.setState(json{{"region", {{"region_site", "https://eu"}, {"region_site_list", {"https://eu", plain}}}}}.dump());
  EXPECT_EQ(fetchRegionInfo(sim.baseUrl(), *cell, "1"), (RegionInfo{"https://eu", {"https://eu"}}));
}

// Every failed region query gives nothing and leaves one warning that names
// the URL and why: a failed connection the HTTP client's, anything else the
// query's own.
TEST_F(SimBazaro, RegionQueryFailuresGiveNothingAndSayWhy) {
  // Two cases use this address: one has an invalid URL and makes no connection, the other expects
  // the connection to be refused.
  const testsupport::HeldPort refusing;
  const std::string url = sim.baseUrl() + "/region/sites";
  // Used for replies that arrived but could not be read. The status is reported as it came, so an
  // empty 200 and an HTML 503 give the same wording.
  const auto noList = [&url](const char* status) {
    return "Deskra.Bazaro: Region query " + url + " failed: no usable region list in the reply (status " + status + ")";
  };
  struct Case {
    std::string name;
    std::optional<json> script;  // the sim's next answer to the query
    std::string server;
    std::string warning;
  } cases[] = {
      {"empty body", json{{"status", 200}, {"body", ""}}, sim.baseUrl(), noList("200")},
      {"not JSON", json{{"status", 503}, {"body", "<html>error</html>"}}, sim.baseUrl(), noList("503")},
      {"not an object", json{{"status", 200}, {"body", "[1]"}}, sim.baseUrl(), noList("200")},
      {"no site list", json{{"status", 200}, {"body", R"({"region_site":"A"})"}}, sim.baseUrl(), noList("200")},
      // Nothing is tried; a "/" in a password makes no URL, with a logged
      // form that looks sound.
      {"not a URL", std::nullopt, "not a url",
       "Deskra.Bazaro: Region query not made: the store service URL not a url is no valid http or https URL."},
      {"a password with a slash", std::nullopt, "https://st:pa/ss@" + refusing.hostAndPort(),
       "Deskra.Bazaro: Region query not made: the store service URL https://" + refusing.hostAndPort() +
           " (its user name and password not shown) is no valid http or https URL."},
      {"closed without a reply", json{{"reset", true}}, sim.baseUrl(),
       "Network.HttpClient: Connection failed: GET " + url + ": the server closed the connection without a reply"},
      {"no reply in time", json{{"delay", 3}, {"status", 200}, {"body", "{}"}}, sim.baseUrl(),
       "Network.HttpClient: Connection failed: GET " + url + ": timed out after 1 s without data"},
      {"nobody there", std::nullopt, "https://" + refusing.hostAndPort(),
       "Network.HttpClient: Connection failed: GET https://" + refusing.hostAndPort() +
           "/region/sites: connection refused"},
  };
  auto s = storeSettings();
  // Must stay below the 3 second delay scripted in the "no reply in time" case, and is quoted in
  // that case's warning.
  s.responseTimeout = std::chrono::seconds(1);
  setStoreSettings(s);
  for (const auto& c : cases) {
    // The three cases without a script do not reach the simulator, so an answer queued for them
    // would be left over for a later query.
    if (c.script) {
      json script = *c.script;
      script["path"] = "/region/sites";
      sim.script(script.dump());
    }
    capture.handler().clear();
    EXPECT_FALSE(fetchRegionInfo(c.server, *cell, "1")) << c.name;
    std::vector<std::string> warnings;
    // Records of every logger are looked at, so a failure reported by both the HTTP client and the
    // query would show up as two warnings.
    for (const auto& r : capture.handler().records())
      if (r.priority >= base::Priority::WARNING) warnings.push_back(r.logger + ": " + r.message);
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.name;
  }
  // The last case ended in a refused connection, which shows that this line is logged before the
  // request is attempted.
  EXPECT_EQ(capture.messages("Deskra.Bazaro").front(), "Requesting region list");

  // The server's trailing slash is not merged with the path's leading one, so the request goes to
  // "//region/sites" and brings no region info; the forced update then stores the fallback.
  EXPECT_FALSE(updateAppState(true, "https://fallback", *cell, fetchRegionInfo(sim.baseUrl() + "/", *cell, "1")));
  EXPECT_EQ(sim.requests().back().path, "//region/sites");
  EXPECT_EQ(readAppState(*cell).regionSites, std::vector<std::string>{"https://fallback"});
}

TEST_F(SimBazaro, ColonyUpload) {
  // The length is given explicitly because the data starts with a zero byte, where a plain C
  // string would end.
  const std::string colony("\x00\x01colony\xff", 9);
  colonizeRequest(*cell, "SN 1", "a+b@x.example", colony, "1.10.2");
  colonizeRequest(*cell, "s-._~", "\xC3\xA9@x", "", "1.10.2");
  const auto seen = sim.requestsTo("/api-1/zarvo/colonize");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  // Query values are percent-encoded: a space becomes %20 rather than a plus sign, and a real plus
  // becomes %2B so that it is not read back as a space.
  EXPECT_EQ(seen[0].query, "sno=SN%201&email=a%2Bb%40x.example");
  EXPECT_EQ(seen[0].body, colony);
  EXPECT_EQ(headerNames(seen[0]), (std::vector<std::string>{"Host", "User-Agent", "Content-Type", "Content-Length"}));
  EXPECT_EQ(seen[0].header("Content-Type"), "application/octet-stream");
  // The characters - . _ ~ stay as they are, and the accented letter is encoded byte by byte from
  // its UTF-8 form.
  EXPECT_EQ(seen[1].query, "sno=s-._~&email=%C3%A9%40x");
  // An empty upload still states its length.
  EXPECT_EQ(seen[1].header("Content-Length"), "0");
  EXPECT_EQ(seen[1].body, "");
  // Reading the address back from the simulator shows that the encoding survives the round trip.
  EXPECT_EQ(json::parse(sim.state())["colonies"][1]["email"], "\xC3\xA9@x");

  sim.script(R"({"path": "/api-1/zarvo/colonize", "status": 404, "body": "gone"})");
  capture.handler().clear();
  // An error status neither throws nor raises the log priority here; the DEBUG record is its one
  // trace in the store's log.
  colonizeRequest(*cell, "S", "e@x", "c", "1");
  const auto records = storeRecords(capture);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].priority, base::Priority::DEBUG);
  EXPECT_EQ(records[0].message, "Response from service: 404 gone");
}

TEST_F(SimBazaro, DeviceRelease) {
  EXPECT_EQ(releaseMfp(*cell, "1.10.2", "SN1", "00:11:22:33:44:55"), CommandResult::CommandSucceeded);
  const auto seen = sim.requestsTo("/api-1/installer/unregister-mfps");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"mfps":[{"serial":"SN1","mac_addr":"00:11:22:33:44:55"}]})");
  // Unlike the region query and the upload, a release sends an Authorization header.
  EXPECT_EQ(headerNames(seen[0]), (std::vector<std::string>{"Host", "Authorization", "User-Agent", "Content-Length"}));

  struct Case { int status; std::string body; CommandResult result; base::Priority priority; };
  // The result follows the body, not the status: a 500 with success true succeeds, while a 200
  // with an empty body fails. Failures are logged as WARNING, successes as DEBUG.
  const Case cases[] = {
      {500, R"({"success":true,"x":1})", CommandResult::CommandSucceeded, base::Priority::DEBUG},
      {200, R"({"success":false})", CommandResult::CommandFailed, base::Priority::WARNING},
      {200, R"({"success":"true"})", CommandResult::CommandFailed, base::Priority::WARNING},
      {200, "[]", CommandResult::CommandFailed, base::Priority::WARNING},
      {200, "", CommandResult::CommandFailed, base::Priority::WARNING},
      {502, "<html>bad gateway</html>", CommandResult::CommandFailed, base::Priority::WARNING},
  };
  for (const auto& c : cases) {
    sim.script(json{{"path", "/api-1/installer/unregister-mfps"}, {"status", c.status}, {"body", c.body}}.dump());
    capture.handler().clear();
    EXPECT_EQ(releaseMfp(*cell, "1", "S", "M"), c.result) << c.body;
    const auto records = storeRecords(capture);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].priority, c.priority) << c.body;
    // The body is logged as received, so an empty one leaves "Response from service: 200 " with
    // its trailing space.
    EXPECT_EQ(records[0].message, "Response from service: " + std::to_string(c.status) + " " + c.body);
  }

  // With a site that is no URL, release and upload throw, whereas the region query logs a warning
  // and returns nothing.
  modifyAppState(*cell, [](InstallerAppState& s) { s.localServer = "no-scheme.example"; });
  try {
    releaseMfp(*cell, "1", "S", "M");
    // Reached only if the call did not throw. The try block is there because the error's kind is
    // checked, which EXPECT_THROW cannot do.
    ADD_FAILURE();
  } catch (const zell::http::HttpClientError& e) {
    EXPECT_EQ(e.kind(), zell::http::HttpClientError::Kind::InvalidUrl);
  }
  EXPECT_THROW(colonizeRequest(*cell, "S", "e", "c", "1"), zell::http::HttpClientError);
}

}  // namespace
}  // namespace dzb
