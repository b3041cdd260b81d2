// Listing and recursive delete against the simulated MFP's WebDAV storage,
// which answers PROPFIND in the device's own form.
#include <gtest/gtest.h>

#include <sstream>

#include "base/Errors.hpp"
#include "base/Json.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "libzell/Network/Deskra/XWS/Davhelper.hpp"
#include "support/SimMfp.hpp"

namespace zell {
namespace {

// Keeps the length of each requested pause, so a test can check that a retry waited, or that
// nothing did, without spending the time.
struct RecordingClock : platform::Clock {
  std::chrono::system_clock::time_point now() const override { return {}; }
  void sleepFor(std::chrono::microseconds d) override { pauses.push_back(d); }
  std::vector<std::chrono::microseconds> pauses;
};

// Starts a fresh simulator per test and points host at its plain http port. The account's last
// argument is false, so the helper uses http, except where a call takes no account.
class SimDavhelper : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<testsupport::SimMfp>();
    host = sim->address() + ":" + std::to_string(sim->httpPort());
  }
  // "METHOD path" of every request the storage got.
  std::vector<std::string> davRequests() const {
    std::vector<std::string> out;
    // Only the http listener is read here; requests over https have to be checked on their own.
    for (const auto& r : sim->requestsOn("http")) out.push_back(r.method + " " + r.path);
    return out;
  }

  std::unique_ptr<testsupport::SimMfp> sim;
  std::string host;
  ServiceComm account = testing::davAccount("webdav", "secret", false);
  RecordingClock clock;
  std::vector<std::string> progress;
  // Holds a pointer to this fixture and adds each message to progress in the order of the calls.
  ProgressReporter reporter = [this](const std::string& m) { progress.push_back(m); };
};

// The subfolder s stands between the files a and b on purpose: a walk that left folders for the
// end, or sorted the names, would send its requests in another order.
const char* const appsTree = R"({"dav_entries": [
    {"href": "/DAV/XWS/apps/", "type": "httpd/unix-directory", "creationdate": "C", "lastmodified": "M"},
    {"href": "/DAV/XWS/apps/a", "type": "text/plain", "creationdate": "C", "lastmodified": "M", "length": 1},
    {"href": "/DAV/XWS/apps/s/", "type": "httpd/unix-directory", "creationdate": "C", "lastmodified": "M"},
    {"href": "/DAV/XWS/apps/s/c", "type": "text/plain", "creationdate": "C", "lastmodified": "M", "length": 1},
    {"href": "/DAV/XWS/apps/b", "type": "text/plain", "creationdate": "C", "lastmodified": "M", "length": 1}]})";

TEST_F(SimDavhelper, RemoveFolderDepthFirstInReplyOrder) {
  sim->setState(appsTree);
  // A locked entry counts as done: no retry, no pause, the walk goes on.
  sim->script({.listener = "http", .method = "DELETE", .path = "/DAV/XWS/apps/s/c", .status = 423});
  const auto reply = removeDavFolder(host, account, "/DAV/XWS/apps/", reporter, clock);
  EXPECT_EQ(reply.status, 204);
  // The name shown is what follows the last slash, so it is empty for /DAV/XWS/apps/s/. The final
  // delete of the top folder reports nothing, which is why there are six messages for seven
  // requests.
  EXPECT_EQ(progress, (std::vector<std::string>{"Getting File list for /DAV/XWS/apps/", "Removing a",
                                                "Getting File list for /DAV/XWS/apps/s/", "Removing c", "Removing ",
                                                "Removing b"}));
  // The subfolder is listed and emptied before its own DELETE, and b comes only after that. The
  // subfolder keeps the slash of its href, while the top folder is sent without it.
  EXPECT_EQ(davRequests(), (std::vector<std::string>{"PROPFIND /DAV/XWS/apps/", "DELETE /DAV/XWS/apps/a",
                                                     "PROPFIND /DAV/XWS/apps/s/", "DELETE /DAV/XWS/apps/s/c",
                                                     "DELETE /DAV/XWS/apps/s/", "DELETE /DAV/XWS/apps/b",
                                                     "DELETE /DAV/XWS/apps"}));
  const auto first = sim->requestsOn("http").front();
  // The listing request carries no Depth header at all, so how deep it goes is left to the
  // storage.
  EXPECT_EQ(first.header("Depth"), std::nullopt);
  EXPECT_EQ(first.header("Content-Type"), "text/xml");
  EXPECT_EQ(first.body, testing::propfindRequestBody);
  // Index 1 is the DELETE of a, the first request after the listing.
  EXPECT_EQ(sim->requestsOn("http")[1].header("Destroy"), "NoUndelete");
  // The 423 for s/c was an answer and not a failed exchange, so no retry was due.
  EXPECT_TRUE(clock.pauses.empty());
}

// Simulator state adding a folder response for every href to the listing of
// /DAV/XWS/apps/.
std::string extraFolders(const std::vector<std::string>& hrefs) {
  // The href replaces %s as it is, so it must already be valid inside XML.
  const std::string extra = R"(<D:response><D:href>%s</D:href><D:getcontenttype>httpd/unix-directory</D:getcontenttype>)"
                            R"(<D:creationdate>C</D:creationdate><D:getlastmodified>M</D:getlastmodified></D:response>)";
  std::string responses = "[";
  for (const auto& href : hrefs) {
    std::string r = extra;
    r.replace(r.find("%s"), 2, href);
    // Dumping the XML as a JSON string escapes its quotes and backslashes. The length is above 1
    // once something follows the opening bracket, which puts commas only between items.
    responses += (responses.size() > 1 ? "," : "") + base::Json(r).dump();
  }
  return R"({"dav_extra": {"/DAV/XWS/apps/": )" + responses + "]}}";
}

TEST_F(SimDavhelper, EntriesNotBelowTheFolderAreSkippedWithAWarning) {
  sim->setState(appsTree);
  sim->setState(extraFolders({"/DAV/XWS/other/", "/DAV/XWS/apps/./", "https://mfp/DAV/XWS/apps/y/",
                              "/DAV/XWS/apps/../x/", "/DAV/XWS/apps//"}));
  base::ScopedLogCapture capture;
  // Removes what is in the folder but not the folder itself: a DELETE of /DAV/XWS/apps would match
  // none of the forms allowed below.
  removeDavFolderContents(host, account, "/DAV/XWS/apps/", reporter, clock);
  const auto warnings = capture.messages("Network.Deskra.XWS.Davhelper");
  // The four are the neighbouring folder, the single-dot path, the full URL and the path with two
  // dots. The fifth href equals the given path plus a slash, so dropSelfEntry takes it out before
  // the check that warns.
  EXPECT_EQ(warnings.size(), 4u);  // the folder's own "//" spelling is dropped quietly
  // Following the neighbouring folder would show up as a request outside the prefix. An href such
  // as /DAV/XWS/apps/../x/ begins with the prefix all the same, so for that one the warning count
  // is what tells.
  for (const auto& r : davRequests()) {
    EXPECT_TRUE(r.starts_with("PROPFIND /DAV/XWS/apps/") || r == "DELETE /DAV/XWS/apps/a" ||
                r == "DELETE /DAV/XWS/apps/b" || r.starts_with("DELETE /DAV/XWS/apps/s/"))
        << r;
  }
}

TEST_F(SimDavhelper, EncodedOrBackslashDotSegmentsAreNotBelowTheFolder) {
  // The storage decodes %2e and may take a backslash for a separator, so
  // these name the folder itself or its parent.
  const std::vector<std::string> hrefs = {"/DAV/XWS/apps/%2e%2e/x/", "/DAV/XWS/apps/%2E/", "/DAV/XWS/apps/.%2e/",
                                          "/DAV/XWS/apps/s/..%2F..%2Fx/", "/DAV/XWS/apps/..\\x/"};
  // Comparing prefixes is not enough for these, as each begins with /DAV/XWS/apps/. For example,
  // s/..%2F..%2Fx/ decodes to s/../../x/, which climbs out of s and then out of apps and ends at
  // /DAV/XWS/x/.
  sim->setState(extraFolders(hrefs));
  base::ScopedLogCapture capture;
  removeDavFolderContents(host, account, "/DAV/XWS/apps/", reporter, clock);
  EXPECT_EQ(capture.messages("Network.Deskra.XWS.Davhelper").size(), hrefs.size());
  // The listing is the only request: none of the five folders is opened or deleted.
  EXPECT_EQ(davRequests(), std::vector<std::string>{"PROPFIND /DAV/XWS/apps/"});
}

TEST_F(SimDavhelper, DeleteRetriesAfterResetsWithPauses) {
  sim->setState(appsTree);
  // The first two attempts lose their connection and the third gets an answer, so one of the three
  // retries stays unused.
  sim->script({.listener = "http", .method = "DELETE", .path = "/DAV/XWS/apps/a", .reset = true, .count = 2});
  const auto reply = deleteDavEntry(host, account, 3, "/DAV/XWS/apps/a", clock);
  EXPECT_EQ(reply.status, 204);
  EXPECT_EQ(clock.pauses, std::vector<std::chrono::microseconds>(2, std::chrono::seconds(5)));
}

TEST_F(SimDavhelper, EmptyListingRemovesOnlyTheFolderAndAFailedOneStopsTheWalk) {
  sim->script({.listener = "http", .method = "PROPFIND", .status = 207, .body = ""});
  // An empty body reads as no entries, so only the folder's own DELETE follows. Just one slash is
  // taken off, which turns gone// into gone/.
  removeDavFolder(host, account, "/DAV/XWS/gone//", reporter, clock);
  EXPECT_EQ(davRequests(), (std::vector<std::string>{"PROPFIND /DAV/XWS/gone//", "DELETE /DAV/XWS/gone/"}));

  // A listing that raises passes its error on, unretried; nothing after it is deleted.
  sim->setState(appsTree);
  // Forgets the requests of the first half, so the list compared below starts with the new walk.
  sim->clear();
  sim->script({.listener = "http", .method = "PROPFIND", .path = "/DAV/XWS/apps/s/", .reset = true});
  // Retries belong to deletes and not to listings, so a single reset ends the walk. The file b
  // comes after s in the reply and is left alone, as are s and the top folder; a has already been
  // deleted by then.
  EXPECT_THROW(removeDavFolder(host, account, "/DAV/XWS/apps/", reporter, clock), http::HttpClientError);
  EXPECT_EQ(davRequests(), (std::vector<std::string>{"PROPFIND /DAV/XWS/apps/", "DELETE /DAV/XWS/apps/a",
                                                     "PROPFIND /DAV/XWS/apps/s/"}));
  EXPECT_TRUE(clock.pauses.empty());
}

TEST_F(SimDavhelper, EmptyPathAndWrongAccountKindSendNothing) {
  EXPECT_THROW(removeDavFolder(host, account, "", reporter, clock), base::ProgrammingError);
  EXPECT_THROW(davPrintTree(host, account, "", std::cout), base::ProgrammingError);
  // A valid account of the other kind, without the WebDAV user and password that these calls read.
  const ServiceComm webApi = WebAPIComm{"Admin", "x", 8091};
  EXPECT_THROW(removeDavFolder(host, webApi, "/DAV/XWS/apps", reporter, clock), base::FieldAccessError);
  EXPECT_THROW(davConnectionTest(testing::webPlatformDevice(MFPFamily::Calvendy, host), webApi),
               base::FieldAccessError);
  // Counts requests on all listeners, so both checks must come before the first request: a walk
  // that failed halfway would leave the storage partly deleted.
  EXPECT_TRUE(sim->requests().empty());
}

TEST_F(SimDavhelper, AllowedMethodsAlwaysAskOverHttps) {
  // The function takes no account that could choose the scheme, so the host has to carry the https
  // port.
  const std::string tlsHost = sim->address() + ":" + std::to_string(sim->httpsPort());
  sim->script({.listener = "https", .method = "OPTIONS", .path = "/DAV/XWS/", .headers = {{"Allow", "GET, PUT,PROPFIND"}}});
  // The value comes back as sent, with its uneven spacing.
  EXPECT_EQ(davAllowedMethods(tlsHost).value(), "GET, PUT,PROPFIND");
  sim->script({.listener = "https", .method = "OPTIONS"});
  // A good answer without the header is an error too, and carries code 0 because there is no
  // failing HTTP status to give.
  EXPECT_EQ(davAllowedMethods(tlsHost).error(), (ErrorPair{0, "Allow not found."}));
  sim->script({.listener = "https", .method = "OPTIONS", .status = 404});
  EXPECT_EQ(davAllowedMethods(tlsHost).error(), (ErrorPair{404, "Unavailable"}));
  // Three calls and three requests: neither error led to a second try.
  EXPECT_EQ(sim->requestsOn("https").size(), 3u);
}

TEST_F(SimDavhelper, PlainAccountWritesOverHttpAndAFailedPutIsTheAnswer) {
  const auto device = testing::webPlatformDevice(MFPFamily::Calvendy, host);
  // This storage refuses PUT (405); the clean-up DELETE still goes out.
  const auto reply = davConnectionTest(device, account);
  // A failed PUT takes precedence over whatever the DELETE answers; otherwise a caller would take
  // a storage that refuses writes for a working one.
  EXPECT_EQ(reply.status, 405);
  EXPECT_EQ(davRequests(), (std::vector<std::string>{"PUT /DAV/XWS/connecttest", "DELETE /DAV/XWS/connecttest"}));
  EXPECT_EQ(sim->requestsOn("http").front().body, "zell connection test");
  EXPECT_EQ(sim->requestsOn("http")[1].header("Translate"), "f");

  EXPECT_EQ(writeXwsConfig(device, account, true).status, 405);
  // The newest request, as the two of the connection test come before it in the list.
  const auto put = sim->requestsOn("http").back();
  EXPECT_EQ(put.method + " " + put.path, "PUT /DAV/XWS/.xws_config");
  EXPECT_EQ(put.body, "DebugMode=1\nLogOutput=1\n");
}

TEST_F(SimDavhelper, PrintTreeSortsLinesAndDescendsInReplyOrder) {
  sim->setState(R"({"dav_entries": [
    {"href": "/DAV/XWS/apps/", "type": "httpd/unix-directory", "creationdate": "C", "lastmodified": "T"},
    {"href": "/DAV/XWS/apps/big.bin", "type": "application/octet-stream", "creationdate": "C", "lastmodified": "T", "length": 1234567},
    {"href": "/DAV/XWS/apps/z/", "type": "httpd/unix-directory", "creationdate": "C", "lastmodified": "T"},
    {"href": "/DAV/XWS/apps/z/q.txt", "type": "text/plain", "creationdate": "C", "lastmodified": "T"},
    {"href": "/DAV/XWS/apps/b/", "type": "httpd/unix-directory", "creationdate": "C", "lastmodified": "T"},
    {"href": "/DAV/XWS/apps/a.txt", "type": "text/plain", "creationdate": "C", "lastmodified": "T", "length": 512}]})");
  std::ostringstream out;
  davPrintTree(host, account, "/DAV/XWS/apps", out);
  const std::string url = "http://" + host;
  // Each folder prints its URL, then its entries with folders before files, then its subfolders in
  // reply order, so z is opened before b although b is printed first. The size is right-aligned to
  // six places: 512 is padded, 1234567 runs over, a file without a length shows a dash and a
  // folder shows blanks. Names are cut by the path asked for, so they keep a slash at the top,
  // where the path had none at its end, but not under z/. The empty folder b prints its URL alone.
  EXPECT_EQ(out.str(), url + "/DAV/XWS/apps\n"
                             "d T        /b/\n"
                             "d T        /z/\n"
                             "- T    512 /a.txt\n"
                             "- T 1234567 /big.bin\n" +
                           url + "/DAV/XWS/apps/z/\n" +
                           "- T      - q.txt\n" +
                           url + "/DAV/XWS/apps/b/\n");
}

}  // namespace
}  // namespace zell
