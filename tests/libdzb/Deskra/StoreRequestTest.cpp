/*
 * Checks how a request to the store service is built and sent: credentials and user agent made
 * from the version, certificate checking per host, header order, URL encoding and the kinds of
 * failure. The first tests call the builders without a network; the later ones send to a simulated
 * service and read back what it received. The settings are shared state: a test copies
 * storeSettings(), changes the copy and passes it to setStoreSettings, and later calls pick it up
 * by themselves.
 */
#include "libdzb/Deskra/StoreRequest.hpp"

#include <gtest/gtest.h>

#include "base/Base64.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "StoreFixture.hpp"

namespace {

using namespace dzb;
using zell::http::Header;

using dzbtest::SettingsGuard;

TEST(StoreRequest, CredentialsAndUserAgent) {
  EXPECT_EQ(installerUserName("1.10.2"), "dZBInstaller-v1.10.2");
  EXPECT_EQ(installerUserName(""), "dZBInstaller-v");
  EXPECT_EQ(userAgentHeader("1.10.2"), (Header{"User-Agent", "deskra-bazaro-installer/1.10.2"}));
  EXPECT_EQ(userAgentHeader(""), (Header{"User-Agent", "deskra-bazaro-installer/"}));
  EXPECT_EQ(jsonContentType(), (Header{"Content-Type", "application/json"}));

  // The scheme word and its blank are six characters, so substr(6) leaves the Base64 part, which
  // decodes to the installer user name, a colon and the password.
  const Header auth = storeAuthorization("1.10.2");
  EXPECT_EQ(auth.name, "Authorization");
  ASSERT_TRUE(auth.value.starts_with("Basic "));
  EXPECT_EQ(base::base64Decode(auth.value.substr(6)),
            "dZBInstaller-v1.10.2:7c1e9a04b3f85d26e0a97b4c12f6d83a5e09c7b1d4a62f38e5b0c9d71a4f2e6b");
}

TEST(StoreRequest, DevelopmentHostsAreExemptOnlyWhenSwitchedOn) {
  SettingsGuard guard;
  for (const char* host : {"192.168.0.20", "192.168", "dev-store.bazaro.example"})
    EXPECT_TRUE(isDevelopmentHost(host)) << host;
  for (const char* host : {"10.1.2.3", "x192.168.0.20", "192.16", "DEV-STORE.bazaro.example", "store.bazaro.example"})
    EXPECT_FALSE(isDevelopmentHost(host)) << host;

  // Matching a development prefix changes nothing by itself; certificates are still checked until
  // exemptDevelopmentHosts is set.
  EXPECT_FALSE(newStoreManager("192.168.0.20").tls.validationOff);
  EXPECT_TRUE(newStoreManager("192.168.0.20").client.verifyTls);

  StoreSettings s = storeSettings();
  s.exemptDevelopmentHosts = true;
  s.caFile = "/tmp/ca.pem";
  setStoreSettings(s);
  const StoreManager dev = newStoreManager("192.168.0.20");
  EXPECT_EQ(dev.tls, (StoreTlsSettings{true, false, true}));
  EXPECT_FALSE(dev.client.verifyTls);
  // The switch does not reach hosts outside the prefixes: they keep verifyTls and use the
  // configured CA file. The 30 seconds were already in the settings, as s never changes them.
  const StoreManager prod = newStoreManager("10.1.2.3");
  EXPECT_EQ(prod.tls, (StoreTlsSettings{false, false, true}));
  EXPECT_TRUE(prod.client.verifyTls);
  EXPECT_EQ(prod.client.caFile, "/tmp/ca.pem");
  EXPECT_EQ(prod.responseTimeout, std::chrono::seconds(30));

  s.developmentHostPrefixes = {""};  // an empty prefix matches every host
  setStoreSettings(s);
  EXPECT_TRUE(isDevelopmentHost("anything"));
}

TEST(StoreRequest, BuildsHeadersInOrderAndEncodesTheUrl) {
  StoreRequest r;
  // Just the blank is rewritten, to %20. The +, & and @ stay, so a query value that holds them
  // must be encoded before it goes into the URL.
  r.url = "https://store.example/api-1/x?email=a b+c&d@e.f";
  r.version = "1.10.2";
  r.ownHeaders = {{"X-Own", "1"}};
  r.proxy = zell::http::ProxySetting{"proxy", 3128, "u", "p"};
  std::string host;
  const zell::http::Request built = buildStoreRequest(r, &host);
  EXPECT_EQ(host, "store.example");
  EXPECT_EQ(built.url, "https://store.example/api-1/x?email=a%20b+c&d@e.f");
  ASSERT_EQ(built.headers.size(), 3u);
  EXPECT_EQ(built.headers[0].name, "Authorization");
  EXPECT_EQ(built.headers[1], userAgentHeader("1.10.2"));
  EXPECT_EQ(built.headers[2], (Header{"X-Own", "1"}));
  ASSERT_TRUE(built.proxy);
  EXPECT_EQ(built.proxy->user, "u");

  r.authenticate = false;
  EXPECT_EQ(buildStoreRequest(r).headers.front(), userAgentHeader("1.10.2"));

  // A port that is no number, the ftp scheme and a missing scheme each fail while the request is
  // built, before anything is sent.
  for (const char* bad : {"https://store.example:port/x", "ftp://store.example/", "store.example/x"}) {
    r.url = bad;
    try {
      buildStoreRequest(r);
      ADD_FAILURE() << bad;
    } catch (const zell::http::HttpClientError& e) {
      EXPECT_EQ(e.kind(), zell::http::HttpClientError::Kind::InvalidUrl);
      EXPECT_NE(std::string(e.what()).find("Invalid URL"), std::string::npos);
    }
  }
}

class SimStoreRequest : public ::testing::Test {
 protected:
  // Members are built in this order, so guard exists before sim reads the store password from the
  // shared settings, and it outlives sim.
  SettingsGuard guard;
  testsupport::SimCloud sim{{.tls = true, .storePassword = storeSettings().storePassword}};
  // Must run before a test sends, or the simulated service's certificate is refused.
  void trustSim() {
    StoreSettings s = storeSettings();
    s.caFile = sim.caFile().string();
    setStoreSettings(s);
  }
};

TEST_F(SimStoreRequest, ReachesTheServiceOverValidatedTls) {
  trustSim();
  sim.script(R"({"path": "/api-1/probe", "status": 500, "body": "{\"x\":1}"})");
  StoreRequest r;
  r.url = sim.baseUrl() + "/api-1/probe?q=a b";
  r.version = "1.10.2";
  const auto reply = sendStoreRequest(r);
  // An error status comes back as an ordinary reply, not as an exception.
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, R"({"x":1})");
  const auto seen = sim.requestsTo("/api-1/probe");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "q=a%20b");
  EXPECT_EQ(seen[0].header("User-Agent"), "deskra-bazaro-installer/1.10.2");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& [n, v] : seen[0].headers) names.push_back(n);
  // Host and Accept-Encoding go out ahead of the headers that the request builder adds.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept-Encoding", "Authorization", "User-Agent"}));
}

TEST_F(SimStoreRequest, ExpandsGzipReplies) {
  trustSim();
  sim.script(R"({"path": "/z", "body": "{\"valid\":true}", "gzip": true})");
  StoreRequest r;
  r.url = sim.baseUrl() + "/z";
  EXPECT_EQ(sendStoreRequest(r).body, R"({"valid":true})");
}

TEST_F(SimStoreRequest, AnUntrustedCertificateIsATlsError) {
  StoreRequest r;  // the test CA is not trusted: no caFile
  r.url = sim.baseUrl() + "/x";
  try {
    sendStoreRequest(r);
    ADD_FAILURE() << "no error";
  } catch (const zell::http::HttpClientError& e) {
    EXPECT_TRUE(e.isTls()) << e.what();
  }
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(SimStoreRequest, TimeOutComesFromTheSettings) {
  trustSim();
  // Copied after trustSim() so that caFile is kept; a copy taken earlier would write the old value
  // back, and the request would fail on TLS instead of on time.
  StoreSettings s = storeSettings();
  s.responseTimeout = std::chrono::seconds(1);
  setStoreSettings(s);
  sim.script(R"({"path": "/slow", "delay": 4, "status": 200})");
  StoreRequest r;
  r.url = sim.baseUrl() + "/slow";
  try {
    sendStoreRequest(r);
    ADD_FAILURE() << "no error";
  } catch (const zell::http::HttpClientError& e) {
    EXPECT_EQ(e.kind(), zell::http::HttpClientError::Kind::Timeout) << e.what();
  }
}

}  // namespace
