/*
 * Runs the WebDAV calls and the proxied requests against real servers: Apache for the first group,
 * tinyproxy for the second. Each fixture starts its servers in SetUp, or skips the test when a
 * program is not installed. The tests then look at both ends: the status or body the caller gets,
 * and what the server side recorded, such as files on disk, access log lines or the request echoed
 * back by the origin. The number of logged requests matters as much as the status, because it
 * shows whether a Digest login took one attempt or two.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Folders.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "support/Peers.hpp"
#include "support/SimMfp.hpp"

namespace {

using namespace zell;
namespace fs = std::filesystem;

// A file that cannot be read comes back as an empty string, so a comparison with non-empty content
// fails instead of throwing.
std::string readFile(const fs::path& p) { return platform::readFileBytes(p).value_or(""); }

class PeerDav : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so apache_ is not used while it is still
    // null.
    if (!testsupport::requireProgram("apache2") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    apache_ = std::make_unique<testsupport::ApacheDav>();
  }
  std::string url(std::string_view path) const { return apache_->url(path); }
  DavComm account(const std::string& password = "davpass") const { return DavComm{"davuser", password, 443, true}; }

  std::unique_ptr<testsupport::ApacheDav> apache_;
};

TEST_F(PeerDav, MkcolPutPropfindDeleteWithDigestLogin) {
  base::ScopedLogCapture capture;
  EXPECT_EQ(davMkcol(account(), url("/XWS")).status, 201);
  EXPECT_EQ(davMkcol(account(), url("/XWS")).status, 405);  // exists already: the status, not an error

  const std::string content = "h\xc3\xa9llo\r\n\x00\xff end";
  EXPECT_EQ(davPut(account(), url("/XWS/app data.txt"), content).status, 201);
  EXPECT_EQ(readFile(apache_->davRoot() / "XWS/app data.txt"), content);

  const DavReply listing = davPropfind(account(), url("/XWS/"));
  EXPECT_EQ(listing.status, 207);
  // The file was stored under a name with a space, as the check on disk shows, but the server
  // lists it percent-encoded. Code that compares listed paths with plain names has to allow for
  // that.
  EXPECT_NE(listing.body.find("/XWS/app%20data.txt"), std::string::npos) << listing.body;

  // Deleting the collection takes the uploaded file with it; the test does not remove that first.
  const DavReply removed = davDelete(account(), url("/XWS"));
  EXPECT_EQ(removed.status, 204);
  EXPECT_FALSE(fs::exists(apache_->davRoot() / "XWS"));

  EXPECT_TRUE(capture.messages("Network.HttpClient").empty());
  const auto lines = capture.messages("Network.Deskra.HttpUtil");
  ASSERT_GE(lines.size(), 2u);
  // One MKCOL call leaves two lines: the refused attempt that brought the challenge, then the one
  // with the login. The capture has to be in place before the first call for these indexes to
  // hold.
  EXPECT_EQ(lines[0], "MKCOL [401] " + url("/XWS"));
  EXPECT_EQ(lines[1], "MKCOL [201] " + url("/XWS"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), listing.body), lines.end()) << "PROPFIND reply not logged";
}

TEST_F(PeerDav, LargeUploadSurvivesTheRefusedFirstAttempt) {
  std::string content(8 << 20, '\0');
  // The bytes depend on their position, and the i / 4096 term shifts the pattern by one per block:
  // byte 0 is 0 and byte 4096 is 1. A lost or repeated block would therefore show in the
  // comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  EXPECT_EQ(davPut(account(), url("/big.bin"), content).status, 201);
  EXPECT_EQ(readFile(apache_->davRoot() / "big.bin"), content);
}

TEST_F(PeerDav, OptionsNeedsNoLogin) {
  base::ScopedLogCapture capture;
  // No account is passed. The single access log line with status 200 shows that no refused attempt
  // came before it.
  const auto methods = davOptionsRequest(url("/"));
  ASSERT_TRUE(methods.has_value()) << base::show(methods.error());
  EXPECT_NE(std::find(methods->begin(), methods->end(), "PROPFIND"), methods->end());
  EXPECT_EQ(capture.messages("Network.Deskra.HttpUtil"), std::vector<std::string>{"OPTIONS [200] " + url("/")});
  EXPECT_TRUE(capture.messages("Network.HttpClient").empty());
  const auto log = apache_->accessLog(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"OPTIONS / HTTP/1.1\" 200"), std::string::npos) << log[0];
}

TEST_F(PeerDav, WrongPasswordIsNotAuthorizedAfterTwoAttempts) {
  try {
    davPut(account("wrong"), url("/x.txt"), "x");
    ADD_FAILURE() << "no error";
  } catch (const HttpUtilError& e) {
    EXPECT_EQ(e.kind(), HttpUtilErrorKind::HttpUtilNotAuthorized);
  }
  const auto log = apache_->accessLog(2);
  ASSERT_EQ(log.size(), 2u);
  // Both attempts were refused: the first without a login, the second with the wrong one. There is
  // no third, and the file must not exist afterwards.
  for (const auto& line : log) EXPECT_NE(line.find("\"PUT /x.txt HTTP/1.1\" 401"), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(apache_->davRoot() / "x.txt"));
}

TEST_F(PeerDav, DigestStepReturnsAnUnprotectedReplyAtOnce) {
  // A WebAPIComm account works like a DavComm one.
  const ServiceComm webApi = WebAPIComm{"davuser", "davpass", 8091};
  EXPECT_EQ(davPut(webApi, url("/w.txt"), "w").status, 201);
  http::Request r;
  r.method = "OPTIONS";
  r.url = url("/w.txt");
  // The wrong password does no harm here, because the server answers OPTIONS without a challenge
  // and the login step is not reached. The exact count of three log lines proves that no second
  // OPTIONS was sent.
  const http::Response reply = digestAuthorize(r, deviceHttpSettings(), r.url, "davuser", "wrong");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(apache_->accessLog(3).size(), 3u);  // PUT 401, PUT 201, OPTIONS 200
}

class PeerProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::requireProgram("tinyproxy")) GTEST_SKIP();
    origin_ = std::make_unique<testsupport::EchoServer>();
    originPort_ = origin_->port();
  }
  std::string originUrl(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(originPort_) + std::string(path);
  }
  // The auth flag is separate from the user name and password, so a test can supply a login and
  // still leave it switched off.
  static Proxy proxyOf(const testsupport::TinyProxy& p, bool auth, std::string user, std::string pass) {
    return Proxy{p.host(), p.port(), auth, std::move(user), base::Secret(std::move(pass))};
  }

  int originPort_ = 0;
  std::unique_ptr<testsupport::EchoServer> origin_;
};

TEST_F(PeerProxy, PlainGetThroughAProxyWithoutLogin) {
  testsupport::TinyProxy proxy;
  // proxyAuth off: the user name and password are not sent.
  const std::string body = simpleHttpRequest(proxyOf(proxy, false, "user", "pass"), originUrl("/open"));
  // The origin echoes the request it received as the body, so the checks on the body are checks on
  // what reached the origin.
  EXPECT_TRUE(body.starts_with("GET /open\n")) << body;
  EXPECT_NE(body.find("\nVia: "), std::string::npos) << body;  // it went through the proxy
  EXPECT_NE(body.find("\nUser-Agent: zell/0.0.2\n"), std::string::npos) << body;
  // Leaving out the first letter matches the header name with a capital or a small "a", and finds
  // Proxy-Authorization as well.
  EXPECT_EQ(body.find("uthorization"), std::string::npos) << body;
}

TEST_F(PeerProxy, BasicLoginGoesToTheProxyOnly) {
  testsupport::TinyProxy proxy({.user = "proxyuser", .password = "pr0xy-pass"});
  const std::string body = simpleHttpRequest(proxyOf(proxy, true, "proxyuser", "pr0xy-pass"), originUrl("/in"));
  // This proxy asks for a login, so reaching the origin proves that it was accepted. The check
  // below proves that it was not passed on.
  EXPECT_TRUE(body.starts_with("GET /in\n")) << body;
  EXPECT_NE(body.find("\nVia: "), std::string::npos) << body;
  EXPECT_EQ(body.find("uthorization"), std::string::npos) << body;
}

TEST_F(PeerProxy, NoProxyCredentialsInsideAnHttpsTunnel) {
  testsupport::TinyProxy proxy({.user = "proxyuser", .password = "right"});
  testsupport::SimMfp origin;
  origin.script({.listener = "https", .path = "/t", .body = "tunnelled"});
  const Proxy p = proxyOf(proxy, true, "proxyuser", "right");
  http::Request r;
  r.url = "https://" + origin.address() + ":" + std::to_string(origin.httpsPort()) + "/t";
  r.proxy = toClientProxy(p);
  r.headers = addProxyAuthorization(p);  // a caller that adds the header as well
  // For an https URL the proxy is asked to open a tunnel with CONNECT, and the request itself
  // travels inside it to the origin. A proxy login among the request's own headers would end up at
  // the origin, so it has to be left out there.
  EXPECT_EQ(http::perform(deviceHttpSettings(), r).body, "tunnelled");
  const auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Proxy-Authorization"), std::nullopt);
  EXPECT_NE(proxy.log().find("CONNECT " + origin.address()), std::string::npos) << proxy.log();
}

TEST_F(PeerProxy, WrongOrMissingProxyLoginIsRefused) {
  testsupport::TinyProxy proxy({.user = "proxyuser", .password = "right"});
  // A wrong login and no login at all end alike: the caller gets the proxy's error page as the
  // body, not an exception.
  for (const auto& p : {proxyOf(proxy, true, "proxyuser", "wrong"), proxyOf(proxy, false, "", "")}) {
    const std::string body = simpleHttpRequest(p, originUrl("/in"));
    EXPECT_FALSE(body.starts_with("GET /in")) << body;
    EXPECT_NE(body.find("Generated by tinyproxy"), std::string::npos) << body;  // the proxy's refusal page
  }
}

}  // namespace
