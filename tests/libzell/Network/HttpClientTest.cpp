#include "libzell/Network/HttpClient.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "base/Log.hpp"
#include "base/Redact.hpp"
#include "support/PeerProcess.hpp"
#include "support/Peers.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace zell::http;

TEST(HttpClientUrl, PrepareEncodesAndSplits) {
  const PreparedUrl p = prepareUrl("http://10.0.0.5/DAV/a b/c?x=1");
  EXPECT_EQ(p.url, "http://10.0.0.5/DAV/a%20b/c?x=1");
  EXPECT_EQ(p.host, "10.0.0.5");
  EXPECT_EQ(p.port, 80);
  EXPECT_EQ(p.path, "/DAV/a%20b/c");
  EXPECT_EQ(p.query, "x=1");
  EXPECT_EQ(prepareUrl("https://[::1]:8091/XWS/WebAPI").port, 8091);
  EXPECT_EQ(prepareUrl("https://host/").port, 443);
  for (const char* bad : {"", "not a url", "ftp://host/", "http://", "http://ho st:x/"}) {
    try {
      prepareUrl(bad);
      ADD_FAILURE() << bad;
    } catch (const HttpClientError& e) {
      EXPECT_EQ(e.kind(), HttpClientError::Kind::InvalidUrl);
      EXPECT_EQ(e.url(), bad);
    }
  }
}

// The site file's URLs are read before the window shows, without libcurl when
// they are plain; read so, they must come apart exactly as libcurl's parser
// takes them apart, and every other text must be left to that parser.
TEST(HttpClientUrl, PlainUrlsComeApartAsLibcurlTakesThemApart) {
  for (const char* plain : {"https://store.example", "https://store.example:8443", "http://Dev-Store.EXAMPLE/",
                            "https://www.example.com/parlesk/download", "http://a1.example:80/x/y~z_1.html",
                            "https://h.example:65535//a/.b/c./", "https://localhost/..x"}) {
    const auto fast = preparePlainUrl(plain);
    ASSERT_TRUE(fast.has_value()) << plain;
    EXPECT_EQ(*fast, prepareUrl(plain)) << plain;
  }
  for (const char* other : {"https://127.0.0.1", "https://10.0.0.5:443/", "https://1.2", "https://host.example.",
                            "https://host:0", "https://host:080", "https://host:65536", "https://host:", "https://:1",
                            "https://host/a/../b", "https://host/./", "https://host/a/..", "https://host?x=1",
                            "https://host/#f", "https://u@host", "https://[::1]/", "https://ho_st", "HTTPS://host",
                            "https://host/a b", "https://-host", "https://host/%41", "https://host\\x", "ftp://host",
                            "https:/host", "https://", "https://h..x"})
    EXPECT_FALSE(preparePlainUrl(other).has_value()) << other;
}

TEST(HttpClientUrl, HostAndPortChecks) {
  for (const char* good : {"10.0.0.5", "mfp.example.com", "mfp", "mfp:8080", "[::1]", "[fe80::1]:443", "mfp.example.",
                           "mfp.example.:8080", "[fe80::1%25eth0]", "[fe80::1%eth0]:443", "[::ffff:10.0.0.5]"})
    EXPECT_TRUE(isValidHostAndPort(good)) << good;
  // What libcurl's parser refuses between brackets is no address either.
  for (const char* bad : {"", "a b", "host/x", "host:0", "host:70000", "host:", "[::1", "[zz]", "x\r\nHost: y",
                          "a@b", "-x", "host:80:90", "[1]", "[.]", "[:::]", "[fe80::1%]", "[fe80::1%25]x", "mfp..",
                          "[::1]]"})
    EXPECT_FALSE(isValidHostAndPort(bad)) << bad;
  EXPECT_EQ(percentEncode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
}

// An address whose last label starts with a digit is read by libcurl as an
// IPv4 address in any of its forms ("8080" is 0.0.31.144, "010.0.0.1" is
// 8.0.0.1): only four decimal parts are taken as one.
TEST(HttpClientUrl, AnAddressOfDigitsIsTakenOnlyAsADottedIpv4Address) {
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.5", true},      {"192.0.2.10:8080", true}, {"0.0.0.0", true},        {"255.255.255.255", true},
      {"mfp-1.example", true}, {"1mfp.example", true},    {"mfp1:8080", true},      {"x.y2", true},
      {"8080", false},         {"8080:80", false},        {"1.2.3", false},         {"1.2.3.4.5", false},
      {"256.1.1.1", false},    {"010.0.0.1", false},      {"1.2.3.04", false},      {"0x7f000001", false},
      {"0x7f.0.0.1", false},   {"mfp.123", false},        {"mfp.1x", false},        {"10.0.0.5.", true},
      {"_mfp", false},         {"1234.1.1.1", false},
  };
  for (const auto& [address, valid] : cases) EXPECT_EQ(isValidHostAndPort(address), valid) << address;
}

// What a log line names of a URL: never its user information or query,
// also where the text does not parse as a URL.
TEST(HttpClientUrl, TheLoggedFormLeavesOutCredentialsAndQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@store.example:8443/callback?token=t0k3n#x", "https://store.example:8443/callback"},
      {"http://mfp.example:80/a/b", "http://mfp.example:80/a/b"},
      {"https://store.example", "https://store.example"},
      {"https://user:secret@bad host/path?token=t0k3n", "https://bad host/path"},
      {"user:secret@host", "host"},
      {"no url at all", "no url at all"},
  };
  for (const auto& [url, logged] : cases) EXPECT_EQ(urlForLog(url), logged) << url;
}

// A text that does not parse (a mistyped host, a scheme other than http and
// https) is cut at its first "?" or "#" and up to its last "@"; an "@" after
// the first "?" or "#" may end a query (then what stands after it is no
// host) or a password (then what stands before it is one): only the scheme
// is logged.  Only where text up to an "@" of the authority was left out is
// the user information said to be hidden.  The error text names the URL so.
TEST(HttpClientUrl, ATextThatDoesNotParseLosesItsQueryBeforeItsUserInformation) {
  struct Case {
    const char* url;
    const char* logged;  // urlForLogNamingHidden
  };
  const Case cases[] = {
      {"https://bad_host!/?notify=ops@example.com&token=t0k3n", "https://\u2026"},
      {"ftp://h/?notify=ops@example.com&token=t0k3n", "ftp://\u2026"},
      {"https://bad host/cb#to=ops@example.com", "https://\u2026"},
      {"https://ops:se?cret@127.0.0.1:9/cb", "https://\u2026"},
      {"ops:se#cret@mfp.example", "\u2026"},
      {"https://bad host/cb?token=t0k3n", "https://bad host/cb"},
      {"ftp://ops:s3cret@h/x?token=t0k3n", "ftp://h/x (its user name and password not shown)"},
      {"https://ops:s3/cret@bad host/cb?token=t0k3n&to=a", "https://bad host/cb (its user name and password not shown)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urlForLogNamingHidden(c.url), c.logged) << c.url;
    const std::string what = HttpClientError(HttpClientError::Kind::InvalidUrl, c.url, "Invalid URL").what();
    EXPECT_EQ(what, urlForLog(c.url) + ": Invalid URL") << c.url;
    // The masking, which leaves queries to the logged form, takes no
    // password and names no host that was never given.
    for (const std::string& text : {urlForLogNamingHidden(c.url), what, base::redactSecrets(c.url)})
      for (const char* secret : {"example.com", "cret", "ops", "bad_host"})
        EXPECT_EQ(text.find(secret), std::string::npos) << c.url << ": " << text;
    EXPECT_EQ(what.find("t0k3n"), std::string::npos) << what;
  }
}

// A user name or password holding "/", "?", "#" or "@" (which libcurl reads
// as the end of the host, or which makes the text no URL): neither urlForLog
// nor the masking of a log line that quotes the URL logs it, where libcurl
// takes it for user information, for no URL (then nothing up to the last
// "@" is logged) or for a path (then the path is left out).
TEST(HttpClientUrl, UserInformationWithDelimitersNeverReachesTheLog) {
  struct Case {
    const char* url;
    const char* logged;  // urlForLog
    const char* masked;  // the URL as redactSecrets leaves it in a line
  };
  const Case cases[] = {
      {"https://bob:se/cret@127.0.0.1:9/cb", "https://127.0.0.1:9/cb", "https://127.0.0.1:9/cb"},
      // No parse, the last "@" after a "?" or "#": what follows it may be
      // a query.
      {"https://ops:se?cret@127.0.0.1:9", "https://\u2026", "https://\u2026"},
      {"https://bob:se#cret@host/cb?token=t0k3n", "https://\u2026", "https://\u2026"},
      {"https://us/er:pw@host/p", "https://us/\u2026", "https://us/\u2026"},
      // A blank in it as well: no host "ad", the text is no URL.
      {"https://ad min:secret/x@host.example/", "https://host.example/", "https://host.example/"},
      // libcurl takes "a" for the host, and the rest for the fragment.
      {"https://a#b:c@d@h/x", "https://a/\u2026", "https://a/\u2026"},
      // Host "admin", port 2024, path "/summer": part of the password.
      {"https://admin:2024/summer#1@host/cb", "https://admin:2024/\u2026", "https://admin:2024/\u2026"},
      {"https://admin:2024/summer?1@host/cb", "https://admin:2024/\u2026", "https://admin:2024/\u2026"},
      {"https://m@il:p@ss:w?rd@store.example:8443/cb", "https://\u2026", "https://\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urlForLog(c.url), c.logged) << c.url;
    EXPECT_EQ(base::redactSecrets(std::string("Region query ") + c.url + " failed: Invalid URL"),
              std::string("Region query ") + c.masked + " failed: Invalid URL")
        << c.url;
  }
}

// A transfer's error text reaches log lines and boxes ("Error Downloading
// bundle ... - <text>"): it names the URL without user information and query,
// while url() keeps the URL as it was given.
TEST(HttpClientUrl, AnErrorTextNamesTheUrlWithoutUserInformationOrQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://bob:se/cret@127.0.0.1:9/cb?token=t0k3n", "https://127.0.0.1:9/cb: Invalid URL"},
      {"https://store.example/api-1/installer/verify-email?email=a%40b.example",
       "https://store.example/api-1/installer/verify-email: Invalid URL"},
      {"no url at all", "no url at all: Invalid URL"},
  };
  for (const auto& [url, what] : cases) {
    const HttpClientError e(HttpClientError::Kind::InvalidUrl, url, "Invalid URL");
    EXPECT_EQ(std::string(e.what()), what) << url;
    EXPECT_EQ(e.url(), url);
  }
  try {
    prepareUrl("https://ops:se?cret@bad host/x?token=t0k3n");
    ADD_FAILURE() << "no parse failure";
  } catch (const HttpClientError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.find("cret"), std::string::npos) << what;
    EXPECT_EQ(what.find("t0k3n"), std::string::npos) << what;
  }
}

class SimEcho : public ::testing::Test {
 protected:
  void SetUp() override {
    echo_ = std::make_unique<testsupport::EchoServer>();
    port_ = echo_->port();
  }
  std::string url(const std::string& path) const { return echo_->url(path); }
  int port_ = 0;
  std::unique_ptr<testsupport::EchoServer> echo_;
};

// The authority of a logged URL or of a request target: after "://", up to
// the path.
std::string authorityOf(const std::string& url) {
  const std::size_t start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

// A URL's logged form, its error text and its masking in a log line, each
// against what the transfer makes of the URL: sent through a proxy (the echo
// peer), a request names in its target the host libcurl connects to, which
// must be the host the log names.  No token or password reaches any of the
// three.
TEST_F(SimEcho, TheLoggedFormNamesTheHostContactedAndNoSecret) {
  struct Case {
    std::string url;
    std::string logged;
    std::string masked;
    std::vector<std::string> secrets;  // in none of the three
  };
  const std::string hidden = "\u2026";
  const Case cases[] = {
      {"http://127.0.0.1:9/?notify=ops@example.com&token=t0k3nM", "http://127.0.0.1:9/" + hidden,
       "http://127.0.0.1:9/" + hidden, {"t0k3nM", "example.com"}},
      {"http://127.0.0.1:9/cb#to=ops@example.com&token=t0k3nF", "http://127.0.0.1:9/" + hidden,
       "http://127.0.0.1:9/" + hidden, {"t0k3nF", "example.com"}},
      // A password with "/" and "#" written unencoded: libcurl contacts
      // "admin" at port 2024, and "/summer" is part of the password.
      {"http://admin:2024/summer#1@127.0.0.1:9/cb", "http://admin:2024/" + hidden, "http://admin:2024/" + hidden,
       {"summer", "127.0.0.1"}},
      // No URL: nothing is contacted, and no host is named.
      {"http://bad_host!/?notify=ops@example.com&token=t0k3nB", "http://" + hidden, "http://" + hidden,
       {"t0k3nB", "example.com", "bad_host"}},
      {"http://127.0.0.1:9/x@y/t0k3nP", "http://127.0.0.1:9/" + hidden, "http://127.0.0.1:9/" + hidden, {"t0k3nP"}},
      {"http://127.0.0.1:9/cb?r=https://u:t0k3nQ@evil.example/", "http://127.0.0.1:9/" + hidden,
       "http://127.0.0.1:9/cb?r=https://evil.example/", {"t0k3nQ"}},
      {"https://store.example/api-1/installer/verify-email?email=bob@example.com", "https://store.example/" + hidden,
       "https://store.example/" + hidden, {"bob", "example.com"}},
      {"https://store.example/api-1/installer/verify-email?email=bob%40example.com",
       "https://store.example/api-1/installer/verify-email",
       "https://store.example/api-1/installer/verify-email?email=bob%40example.com", {}},
      {"https://127.0.0.1:443", "https://127.0.0.1:443", "https://127.0.0.1:443", {}},
      {"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9", {}},
      {"http://bob:pa ss@127.0.0.1:9/cb", "http://127.0.0.1:9/cb", "http://127.0.0.1:9/cb", {"bob", "pa ss"}},
      {"http://bob:pQ\"a<s>s\\w\td\r\n@127.0.0.1:9/cb", "http://127.0.0.1:9/cb", "http://127.0.0.1:9/cb",
       {"bob", "pQ", "s>s"}},
      {"http://bob:se/cr3t@127.0.0.1:9/cb", "http://127.0.0.1:9/cb", "http://127.0.0.1:9/cb", {"bob", "cr3t"}},
      {"http://ops:se?cr3t@127.0.0.1:9/cb", "http://" + hidden, "http://" + hidden, {"ops", "cr3t"}},
      {"http://bob:se#cr3t@127.0.0.1:9/cb", "http://" + hidden, "http://" + hidden, {"bob", "cr3t"}},
      {"http://m@il:p@ss@127.0.0.1:9/cb", "http://127.0.0.1:9/cb", "http://127.0.0.1:9/cb", {"il:p", "ss@"}},
      // libcurl takes "us" for the host: so does the log, and what follows
      // is a path with an "@".
      {"http://us/er:pw@127.0.0.1:9/p", "http://us/" + hidden, "http://us/" + hidden, {"er:pw", "127.0.0.1"}},
      {"admin:s3cretA@mfp.example:8080/x?r=https://y", "mfp.example:8080/x", "mfp.example:8080/x?r=https://y",
       {"admin", "s3cretA"}},
  };
  for (const auto& c : cases) {
    const std::string logged = urlForLog(c.url);
    EXPECT_EQ(logged, c.logged) << c.url;
    const std::string what = HttpClientError(HttpClientError::Kind::Connection, c.url, "refused").what();
    EXPECT_EQ(what, c.logged + ": refused") << c.url;
    const std::string masked = base::redactSecrets("Region query " + c.url + " failed: Invalid URL");
    EXPECT_EQ(masked, "Region query " + c.masked + " failed: Invalid URL") << c.url;
    // The logged form passes the masking as it is.
    const std::string line = "the store service " + logged + " could not be reached";
    EXPECT_EQ(base::redactSecrets(line), line) << c.url;
    for (const auto& secret : c.secrets)
      for (const auto& text : {logged, what, masked}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    if (!c.url.starts_with("http://")) continue;
    bool parses = true;
    try {
      (void)prepareUrl(c.url);
    } catch (const HttpClientError&) {
      parses = false;
    }
    if (!parses) continue;  // nothing is contacted
    Request r;
    r.url = c.url;
    r.proxy = ProxySetting{"127.0.0.1", port_, std::nullopt, std::nullopt};
    const Response resp = perform(ClientSettings{}, r);
    ASSERT_TRUE(resp.body.starts_with("GET http://")) << resp.body;
    EXPECT_EQ(authorityOf(resp.body.substr(4, resp.body.find('\n') - 4)), authorityOf(logged)) << c.url;
  }
}

TEST_F(SimEcho, SendsExactlyTheNamedHeadersInOrder) {
  Request r;
  r.method = "POST";
  r.url = url("/OrbitAPI");
  r.headers = {{"charset", "utf-8"}, {"Content-Type", "text/xml"}, {"SOAPAction", "urn:x"}};
  r.body = "<a/>";
  const Response resp = perform(ClientSettings{}, r);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(findHeader(resp.headers, "x-echo"), "yes");
  const std::string expected = "POST /OrbitAPI\nHost: 127.0.0.1:" + std::to_string(port_) +
                               "\ncharset: utf-8\nContent-Type: text/xml\nSOAPAction: urn:x\nContent-Length: 4\n\n<a/>";
  EXPECT_EQ(resp.body, expected);
}

TEST_F(SimEcho, ProxyAuthorizationNeverReachesTheOrigin) {
  Request r;
  r.url = url("/x");
  r.headers = {{"User-Agent", "t"}, {"proxy-authorization", "Basic dTpw"}};
  const Response resp = perform(ClientSettings{}, r);
  EXPECT_EQ(resp.body.find("uthorization"), std::string::npos) << resp.body;
  EXPECT_NE(resp.body.find("User-Agent: t"), std::string::npos) << resp.body;
}

TEST_F(SimEcho, MethodsStatusesRedirectsAndBadHeaders) {
  Request r;
  r.method = "MKCOL";
  r.url = url("/status/405");
  Response resp = perform(ClientSettings{}, r);
  EXPECT_EQ(resp.status, 405);
  EXPECT_TRUE(resp.body.starts_with("MKCOL /status/405\n")) << resp.body;
  EXPECT_EQ(resp.body.find("Content-Type"), std::string::npos);

  r = Request{};
  r.url = url("/redirect");
  resp = perform(ClientSettings{}, r);
  EXPECT_TRUE(resp.body.starts_with("GET /landed\n")) << resp.body;

  r.headers = {{"X-Bad", "a\r\nInjected: 1"}};
  EXPECT_THROW(perform(ClientSettings{}, r), HttpClientError);
}

// Every reply, whoever asked for it, leaves its status line at INFO, the URL
// in its logged form.
TEST_F(SimEcho, EveryReplyIsLoggedWithItsStatusLine) {
  const std::string hostPort = "127.0.0.1:" + std::to_string(port_);
  base::ScopedLogCapture capture;
  Request r;
  r.url = "http://ops:s3cret@" + hostPort + "/region/sites?token=t0k3n";
  EXPECT_EQ(perform(ClientSettings{}, r).status, 200);
  r.method = "POST";
  r.url = url("/status/404");
  r.body = "{}";
  EXPECT_EQ(perform(ClientSettings{}, r).status, 404);
  EXPECT_EQ(capture.messages("Network.HttpClient"),
            (std::vector<std::string>{"GET [200] http://" + hostPort + "/region/sites",
                                      "POST [404] http://" + hostPort + "/status/404"}));
  for (const auto& record : capture.handler().records()) EXPECT_EQ(record.priority, base::Priority::INFO);
}

TEST_F(SimEcho, IdleLimitEndsAStalledReply) {
  Request r;
  r.url = url("/slow/3");
  r.responseTimeout = std::chrono::seconds(1);
  try {
    perform(ClientSettings{}, r);
    ADD_FAILURE() << "no time-out";
  } catch (const HttpClientError& e) {
    EXPECT_EQ(e.kind(), HttpClientError::Kind::Timeout) << e.what();
  }
}

TEST(HttpClientConnection, RefusedConnectionIsAConnectionError) {
  const testsupport::HeldPort refusing;
  Request r;
  r.url = "http://" + refusing.hostAndPort() + "/";
  try {
    perform(ClientSettings{}, r);
    ADD_FAILURE();
  } catch (const HttpClientError& e) {
    EXPECT_EQ(e.kind(), HttpClientError::Kind::Connection);
  }
}

// The records of one perform that failed, with its error.
struct Failure {
  std::vector<base::LogRecord> records;
  std::string cause;
};
Failure failureOf(const Request& r) {
  base::ScopedLogCapture capture;
  Failure f;
  try {
    perform(ClientSettings{}, r);
    ADD_FAILURE() << r.url << ": no failure";
  } catch (const HttpClientError& e) {
    f.cause = e.cause();
    EXPECT_TRUE(e.isConnectionFailure()) << e.what();
  }
  f.records = capture.handler().records();
  return f;
}

// A connection that fails leaves one WARNING naming the request's method and
// URL (without user information and query) and the cause in plain words.
TEST_F(SimEcho, AFailedConnectionIsLoggedOnceWithItsCause) {
  const testsupport::HeldPort refusing;
  struct Case {
    std::string url;
    std::chrono::milliseconds wait;
    std::string line;  // PORT: the port of the URL
  } cases[] = {
      {"http://user:secret@" + refusing.hostAndPort() + "/a b?email=x%40y", std::chrono::seconds(20),
       "Connection failed: GET http://" + refusing.hostAndPort() + "/a%20b: connection refused"},
      // "... without data" where the client's own idle check ends it, as a
      // rule; libcurl's limit may come first on a loaded machine.
      {url("/slow/3"), std::chrono::seconds(1), "Connection failed: GET " + url("/slow/3") + ": timed out after 1 s"},
      {"https://127.0.0.1:" + std::to_string(port_) + "/tls", std::chrono::seconds(20),
       "Connection failed: GET https://127.0.0.1:" + std::to_string(port_) + "/tls: TLS failure: "},
  };
  for (const auto& c : cases) {
    Request r;
    r.url = c.url;
    r.responseTimeout = c.wait;
    const Failure f = failureOf(r);
    ASSERT_EQ(f.records.size(), 1u) << c.url;
    EXPECT_EQ(f.records[0].logger, "Network.HttpClient");
    EXPECT_EQ(f.records[0].priority, base::Priority::WARNING);
    EXPECT_TRUE(f.records[0].message.starts_with(c.line)) << f.records[0].message;
    EXPECT_TRUE(f.records[0].message.ends_with(": " + f.cause)) << f.records[0].message;
  }
  // A probe that is expected to fail now and then says so at DEBUG only.
  Request probe;
  probe.url = "http://" + refusing.hostAndPort() + "/";
  const ExpectedFailures expected;
  const Failure f = failureOf(probe);
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.records[0].priority, base::Priority::DEBUG);
}

TEST(HttpClientConnection, FailureCausesInPlainWords) {
  const struct {
    CURLcode code;
    int systemError;
    bool viaProxy;
    std::string cause;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, false, "host name not found"},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, true, "proxy host name not found"},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, "connection refused"},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, true, "connection refused (connecting to the proxy)"},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, "host unreachable"},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, false, "network unreachable"},
      {CURLE_COULDNT_CONNECT, 0, false, "cannot connect (curl text)"},
      {CURLE_OPERATION_TIMEDOUT, 0, false, "timed out after 20 s"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, false, "TLS failure: curl text"},
      {CURLE_SSL_CONNECT_ERROR, 0, false, "TLS failure: curl text"},
      {CURLE_RECV_ERROR, ECONNRESET, false, "connection reset"},
      {CURLE_GOT_NOTHING, 0, false, "the server closed the connection without a reply"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transferFailureCause(c.code, c.systemError, "curl text", 20, c.viaProxy), c.cause) << c.code;
}

}  // namespace
