/*
 * Runs the device requests against a simulated MFP, which can be told exactly what to answer and
 * records what it received. A test sets state or scripts replies, makes one call, then compares
 * the recorded requests and the captured log lines with exact lists. That pins details a real
 * server would not reveal, such as header order, which attempt carried the body and which log
 * channel reported the status. The groups cover the OrbitAPI post, the WebAPI post with its Digest
 * login, the Digest step by itself, and the WebDAV calls.
 */
#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "WebPlatformFixtures.hpp"
#include "support/SimMfp.hpp"

namespace {

using namespace zell;
using testsupport::SimMfpReply;
using testsupport::SimRequest;

// Keeps the order in which the headers were recorded, so comparing with a list checks the order as
// well as the absence of extra headers.
std::vector<std::string> headerNames(const SimRequest& r) {
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(h.first);
  return names;
}

class SimDevice : public ::testing::Test {
 protected:
  // Each test gets its own simulator, so scripts and recorded requests do not carry over between
  // tests. Within one test, clear() separates the rounds.
  void SetUp() override {
    if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    sim_ = std::make_unique<testsupport::SimMfp>();
  }
  // The port follows the ssl flag, so the same device record leads to the simulator's plain or its
  // https listener. The comm is marked as disabled in both cases.
  MFPDevice device(bool ssl = false) const {
    return MFPDevice{"MFP",
                     MFPFamily::Unknown,
                     "1.3.6.1",
                     sim_->address(),
                     std::string("00:11:22:33:44:55"),
                     Color{},
                     Comm{false, ssl, ssl ? sim_->httpsPort() : sim_->httpPort(), SSLSupport::SSLAndPlain},
                     {},
                     {},
                     XWSEnableViaService{},
                     {}};
  }
  std::string httpUrl(const std::string& path) const { return "http://" + sim_->httpHost() + path; }

  std::unique_ptr<testsupport::SimMfp> sim_;
};

// The password has a non-ASCII letter, so one message serves to check both that the body goes out
// byte for byte and that the log hides the whole password.
const std::string loginMessage =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<api:AppReqExtLogin><Password>s3cr\xc3\xa9t</Password></api:AppReqExtLogin></SOAP-ENV:Body></SOAP-ENV:Envelope>";

using SimOrbitApi = SimDevice;

TEST_F(SimOrbitApi, PostsTheMessageWithExactlyTheGivenHeadersToThePortedUrl) {
  base::ScopedLogCapture capture;
  sim_->script({.listener = "http", .operation = "AppReqExtLogin", .status = 500, .body = "<fault>no</fault>"});
  // A 500 reply comes back as text; a disabled comm does not stop the request.
  EXPECT_EQ(sendOrbitApiRequest(orbitApiHeaders(), device(), loginMessage), "<fault>no</fault>");

  const auto requests = sim_->requestsOn("http");
  ASSERT_EQ(requests.size(), 1u);
  const SimRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/OrbitAPI");
  EXPECT_EQ(r.header("Host"), sim_->httpHost());  // libcurl leaves a default port out of Host
  // The full list shows that nothing is sent beyond the given headers, Host and Content-Length;
  // there is no User-Agent here, unlike in the plain GET further down.
  EXPECT_EQ(headerNames(r), (std::vector<std::string>{"Host", "charset", "Content-Type", "SOAPAction", "Content-Length"}));
  EXPECT_EQ(r.header("SOAPAction"), deviceSettings().orbitApiServiceNamespace);
  EXPECT_EQ(r.body, loginMessage);  // UTF-8 bytes as given

  const auto lines = capture.messages("Network.Deskra.HttpUtil");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Sending OrbitAPI Message - <SOAP-ENV:Envelope")) << lines[0];
  EXPECT_NE(lines[0].find("<Password>***</Password>"), std::string::npos) << lines[0];
  // Looking for just the start of the password also catches a mask that replaces part of it, for
  // example one that stops at the two-byte letter.
  EXPECT_EQ(lines[0].find("s3cr"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Received OrbitAPI Response - <fault>no</fault>");
  // Its status line is the transfer's, beside those lines.
  EXPECT_EQ(capture.messages("Network.HttpClient"),
            std::vector<std::string>{"POST [500] http://" + sim_->address() + ":" +
                                     std::to_string(sim_->httpPort()) + "/OrbitAPI"});
}

TEST_F(SimOrbitApi, HttpsAndNoHeadersOfItsOwn) {
  sim_->script({.listener = "https", .path = "/OrbitAPI", .body = "<ok/>"});
  EXPECT_EQ(sendOrbitApiRequest({}, device(true), "<x/>"), "<ok/>");
  const auto requests = sim_->requestsOn("https");
  ASSERT_EQ(requests.size(), 1u);
  // Left to itself, libcurl adds an Accept header and, for a POST, a form Content-Type. With no
  // headers given, neither may appear.
  EXPECT_EQ(headerNames(requests[0]), (std::vector<std::string>{"Host", "Content-Length"}));
}

TEST_F(SimOrbitApi, AResetConnectionIsAClientError) {
  sim_->script({.listener = "http", .reset = true});
  // A failure of the connection itself keeps the type of the HTTP client. HttpUtilError, as the
  // tests below show, stands for a failed login.
  EXPECT_THROW(sendOrbitApiRequest(orbitApiHeaders(), device(), "<x/>"), http::HttpClientError);
}

TEST_F(SimOrbitApi, DeviceDescriptionWithAndWithoutProxySetting) {
  sim_->setState(R"({"description": "<root>d\u00e9</root>"})");
  EXPECT_EQ(simpleHttpRequest(std::nullopt, deviceDescriptionUrl(sim_->httpHost())), "<root>d\xc3\xa9</root>");
  const auto requests = sim_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/OrbitAPI/DeviceDescription/");
  EXPECT_EQ(headerNames(requests[0]), (std::vector<std::string>{"Host", "User-Agent"}));
  EXPECT_EQ(requests[0].header("User-Agent"), "zell/0.0.2");
}

using SimWebApi = SimDevice;

TEST_F(SimWebApi, DigestLoginAsAdminWithTheServicePasswordForEitherAccount) {
  sim_->setState(R"({"xws_password": "svc-p\u00e4ss"})");
  // Both accounts hold the service password but different user names, neither of them Admin. The
  // login must come out the same for each.
  const std::vector<ServiceComm> accounts = {DavComm{"davuser", "svc-p\xc3\xa4ss", 443, true},
                                             WebAPIComm{"whoever", "svc-p\xc3\xa4ss", 8091}};
  for (const auto& account : accounts) {
    // The simulator is reused for the second account, so the first round's requests have to go or
    // the count of two would fail. The log capture is renewed in each round for the same reason.
    sim_->clear();
    base::ScopedLogCapture capture;
    sim_->script({.listener = "xws", .operation = "GetAppList", .body = "<list/>"});
    EXPECT_EQ(sendWebApiRequest(device(), account, "GetAppList", "<req/>"), "<list/>");

    const auto requests = sim_->requestsOn("xws");
    ASSERT_EQ(requests.size(), 2u);
    // The first attempt goes out without a login; the listener's 401 brings the challenge that the
    // second one answers.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    const std::vector<std::string> order = {"Host", "Authorization", "SOAPAction", "charset", "Content-Type",
                                            "Content-Length"};
    EXPECT_EQ(headerNames(requests[1]), order);
    // The user name is the fixed Admin, not the account's "davuser" or "whoever"; just the
    // password is taken from the account.
    EXPECT_TRUE(requests[1].header("Authorization")->starts_with("Digest username=\"Admin\", realm=\"XWS WebAPI\""));
    EXPECT_EQ(requests[1].header("SOAPAction"), deviceSettings().webApiNamespace + "/GetAppList");
    EXPECT_EQ(requests[1].path, "/XWS/WebAPI");
    EXPECT_EQ(requests[1].body, "<req/>");

    // The port is 8091 for both accounts, although the DavComm one carries 443.
    const std::string url = "https://" + sim_->address() + ":8091/XWS/WebAPI";
    EXPECT_EQ(capture.messages("Network.Deskra.HttpUtil"),
              (std::vector<std::string>{"POST [401] " + url, "POST [200] " + url, "Received WebAPI Response - <list/>\n"}));
    for (const auto& record : capture.handler().records()) {
      if (record.message.starts_with("POST [")) {
        EXPECT_EQ(record.priority, base::Priority::INFO) << record.message;
      }
    }
    EXPECT_TRUE(capture.messages("Network.HttpClient").empty());  // the Digest step's lines are not repeated
  }
}

// The refused retry writes no line: only the first reply's is logged.
TEST_F(SimWebApi, RefusedPasswordIsNotAuthorized) {
  sim_->setState(R"({"xws_password": "right"})");
  base::ScopedLogCapture capture;
  try {
    postWebApi({{"Content-Type", "multipart/related"}}, device(), WebAPIComm{"Admin", "wrong", 8091}, "--b--");
    ADD_FAILURE() << "no error";
  } catch (const HttpUtilError& e) {
    EXPECT_EQ(e.kind(), HttpUtilErrorKind::HttpUtilNotAuthorized);
  }
  // Two requests arrived although a single line was logged, so the log alone does not tell how
  // many attempts were made.
  EXPECT_EQ(sim_->requestsOn("xws").size(), 2u);
  const std::string url = "https://" + sim_->address() + ":8091/XWS/WebAPI";
  EXPECT_EQ(capture.messages("Network.Deskra.HttpUtil"), std::vector<std::string>{"POST [401] " + url});
  EXPECT_TRUE(capture.messages("Network.HttpClient").empty());
}

using SimDigest = SimDevice;

TEST_F(SimDigest, OnlyA401IsAnswered) {
  base::ScopedLogCapture capture;
  // The reply carries a challenge header on purpose: the status decides whether to retry, not the
  // presence of WWW-Authenticate.
  sim_->script({.path = "/forbidden", .status = 403, .headers = {{"WWW-Authenticate", "Digest realm=\"R\""}}});
  http::Request r;
  r.url = httpUrl("/forbidden");
  EXPECT_EQ(digestAuthorize(r, deviceHttpSettings(), r.url, "user", "pw").status, 403);
  EXPECT_EQ(sim_->requests().size(), 1u);
  EXPECT_EQ(capture.messages("Network.Deskra.HttpUtil"), std::vector<std::string>{"GET [403] " + r.url});
  EXPECT_TRUE(capture.messages("Network.HttpClient").empty());
}

TEST_F(SimDigest, RetryPutsItsAuthorizationFirstAndDropsTheCallers) {
  // The device's web-service listener checks the Digest response itself and
  // gives the scripted answer only to a valid one.
  sim_->setState(R"({"xws_user": "user", "xws_password": "pw"})");
  sim_->script({.listener = "xws", .path = "/dav/f", .status = 201});
  http::Request r;
  r.method = "PUT";
  r.url = "https://" + sim_->address() + ":" + std::to_string(sim_->xwsPort()) + "/dav/f?x=1";
  // The name is in capitals to show that the caller's header is found whatever its case. It stays
  // in the first attempt and has to be gone from the second, which would otherwise carry two
  // Authorization headers.
  r.headers = {{"AUTHORIZATION", "Basic old"}, {"User-Agent", "zell/0.0.2"}};
  r.body = "data";
  EXPECT_EQ(digestAuthorize(r, deviceHttpSettings(), r.url, "user", "pw").status, 201);

  const auto requests = sim_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Basic old");
  EXPECT_EQ(headerNames(requests[1]), (std::vector<std::string>{"Host", "Authorization", "User-Agent", "Content-Length"}));
  EXPECT_EQ(requests[1].body, "data");
  const std::string auth = *requests[1].header("Authorization");
  EXPECT_TRUE(auth.starts_with("Digest username=\"user\", realm=\"XWS WebAPI\", nonce=\"")) << auth;
  // The 8 is the length of cnonce=" with its quote, so at is the first character of the value. The
  // distance to the closing quote is then its length, 32.
  const auto at = auth.find("cnonce=\"") + 8;
  EXPECT_EQ(auth.find('"', at) - at, 32u) << auth;
  EXPECT_NE(auth.find("uri=\"/dav/f\""), std::string::npos) << auth;
}

TEST_F(SimDigest, ALargeBodyIsLeftOutOfTheAttemptThatFetchesTheChallenge) {
  // One byte over the limit is enough for the body to be held back. Without that, a large upload
  // would be sent in full just to be refused.
  const std::string large(authNegotiationMinBody + 1, 'L');
  // Two replies are scripted for the same path and used in this order: the 401 for the empty
  // attempt, the 201 for the one with the body.
  sim_->script({.path = "/dav/big", .status = 401,
                .headers = {{"WWW-Authenticate", "Digest realm=\"R\", nonce=\"N\", qop=\"auth\", opaque=\"O\""}}});
  sim_->script({.path = "/dav/big", .status = 201});
  http::Request r{.method = "PUT", .url = httpUrl("/dav/big"), .body = large};
  EXPECT_EQ(digestAuthorize(r, deviceHttpSettings(), r.url, "user", "pw").status, 201);
  auto requests = sim_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The empty attempt states a length of 0 explicitly, so the server does not wait for a body.
  EXPECT_EQ(requests[0].header("Content-Length"), "0");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].body, large);

  // A server that asks no login gets the request again, with its body; a
  // body at the limit goes whole into the first attempt.
  sim_->clear();
  // The reply is needed twice. The 201 to the empty attempt cannot count as the result, since the
  // server has not seen the data yet, so the request is repeated whole and without a login.
  sim_->script({.path = "/open", .status = 201, .count = 2});
  r.url = httpUrl("/open");
  EXPECT_EQ(digestAuthorize(r, deviceHttpSettings(), r.url, "user", "pw").status, 201);
  requests = sim_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].body, large);
  EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
  sim_->clear();
  sim_->script({.path = "/open", .status = 201});
  // Shortens the body to exactly the limit. It is then sent at once and one request is enough, so
  // the comparison with the limit is strict.
  r.body.resize(authNegotiationMinBody);
  EXPECT_EQ(digestAuthorize(r, deviceHttpSettings(), r.url, "user", "pw").status, 201);
  ASSERT_EQ(sim_->requests().size(), 1u);
  EXPECT_EQ(sim_->requests()[0].body.size(), authNegotiationMinBody);
}

TEST_F(SimDigest, A401WithoutAChallengeIsAnUnknownErrorAndNoRetry) {
  base::ScopedLogCapture capture;
  sim_->script({.path = "/x", .status = 401});
  http::Request r;
  r.url = httpUrl("/x");
  try {
    digestAuthorize(r, deviceHttpSettings(), r.url, "user", "pw");
    ADD_FAILURE() << "no error";
  } catch (const HttpUtilError& e) {
    // No login was tried, so the error differs from HttpUtilNotAuthorized, which stands for a
    // login that was refused.
    EXPECT_EQ(e.kind(), HttpUtilErrorKind::HttpUtilUnknownError);
  }
  EXPECT_EQ(sim_->requests().size(), 1u);
  EXPECT_TRUE(capture.messages("Network.HttpClient").empty());
  const auto lines = capture.messages("Network.Deskra.HttpUtil");
  // The first line is the status as usual; the second gives the reason, which the error kind does
  // not tell.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "GET [401] " + r.url);
  EXPECT_NE(lines[1].find("no usable Digest challenge"), std::string::npos) << lines[1];
}

using SimDav = SimDevice;

TEST_F(SimDav, OptionsResults) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::expected<std::vector<std::string>, ErrorPair> result;
  };
  // The Allow value is split at commas and nothing is trimmed: "OPTIONS, GET, PUT" gives " GET"
  // with its space, and "GET," ends with an empty entry. An empty value is an empty list, but a
  // missing header is an error with code 0. The header's name matches in small letters too, and a
  // 401 is an error even when it comes with Allow.
  const std::vector<Case> cases = {
      {200, {{"Allow", "OPTIONS, GET, PUT"}}, std::vector<std::string>{"OPTIONS", " GET", " PUT"}},
      {200, {{"X-Other", "1"}, {"allow", "GET,"}}, std::vector<std::string>{"GET", ""}},
      {200, {{"Allow", ""}}, std::vector<std::string>{}},
      {200, {}, std::unexpected(ErrorPair{0, "Allow not found."})},
      {401, {{"WWW-Authenticate", "Digest realm=\"R\""}, {"Allow", "GET"}}, std::unexpected(ErrorPair{401, "Unavailable"})},
  };
  for (const auto& c : cases) {
    sim_->clear();
    sim_->script({.method = "OPTIONS", .status = c.status, .headers = c.headers});
    base::ScopedLogCapture capture;
    EXPECT_EQ(davOptionsRequest(httpUrl("/DAV/")), c.result) << c.status;
    EXPECT_EQ(capture.messages("Network.Deskra.HttpUtil"),
              std::vector<std::string>{"OPTIONS [" + std::to_string(c.status) + "] " + httpUrl("/DAV/")});
    // Counts the records of all captured channels, so a second line would be noticed wherever it
    // was logged.
    ASSERT_EQ(capture.handler().records().size(), 1u);  // not repeated by the transfer
    EXPECT_EQ(capture.handler().records()[0].priority, base::Priority::INFO);
    const auto requests = sim_->requests();
    // The 401 case is held to one request as well: OPTIONS has no account and does not answer a
    // challenge.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(headerNames(requests[0]), (std::vector<std::string>{"Host", "User-Agent"}));
  }
}

TEST_F(SimDav, HeadersOfDeleteAndPropfind) {
  const ServiceComm account = DavComm{"u", "p", 443, true};
  sim_->script({.method = "DELETE", .status = 404, .body = "gone"});
  // A 404 or a 500 is returned as a plain reply with its body; telling success from failure is
  // left to the caller.
  EXPECT_EQ(davDelete(account, httpUrl("/DAV/x")), (DavReply{404, "gone"}));
  sim_->script({.method = "PROPFIND", .status = 500, .body = "<err/>"});
  // The capture starts after the DELETE, so the expected lines are those of PROPFIND: its status,
  // then the reply's body.
  base::ScopedLogCapture capture;
  EXPECT_EQ(davPropfind(account, httpUrl("/DAV/")), (DavReply{500, "<err/>"}));
  EXPECT_EQ(capture.messages("Network.Deskra.HttpUtil"),
            (std::vector<std::string>{"PROPFIND [500] " + httpUrl("/DAV/"), "<err/>"}));
  EXPECT_TRUE(capture.messages("Network.HttpClient").empty());

  const auto requests = sim_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // DELETE has no body and so no Content-Length, while PROPFIND below has both. Neither list has
  // an Authorization header, because the simulator did not ask for a login and the account stayed
  // unused.
  EXPECT_EQ(headerNames(requests[0]), (std::vector<std::string>{"Host", "User-Agent", "Destroy", "Translate"}));
  EXPECT_EQ(requests[0].header("Destroy"), "NoUndelete");
  EXPECT_EQ(requests[0].header("Translate"), "f");
  EXPECT_EQ(headerNames(requests[1]),
            (std::vector<std::string>{"Host", "User-Agent", "Content-Type", "Accept-Language", "Content-Length"}));
  EXPECT_EQ(requests[1].body, zell::testing::propfindRequestBody);
}

}  // namespace
