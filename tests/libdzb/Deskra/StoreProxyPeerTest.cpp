// A store call through a real HTTP proxy (tinyproxy) that wants Basic
// credentials, to the simulated cloud service over validated TLS.
#include <gtest/gtest.h>

#include "StoreFixture.hpp"
#include "libdzb/Deskra/VerifyEmail.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "support/Peers.hpp"

namespace {

using namespace dzb;

class PeerStoreProxy : public dzbtest::SimStoreFixture {
 protected:
  void useProxy(const testsupport::TinyProxy& proxy, const std::string& password) {
    modifyAppState(state, [&](InstallerAppState& s) {
      s.proxySettings = zell::Proxy{proxy.host(), proxy.port(), true, "bazaro", base::Secret(password)};
    });
  }
};

TEST_F(PeerStoreProxy, VerifiesThroughTheProxyWithItsCredentials) {
  if (!testsupport::requireProgram("tinyproxy")) return;
  testsupport::TinyProxy proxy({.user = "bazaro", .password = "pr0xy-pass"});
  useProxy(proxy, "pr0xy-pass");
  EXPECT_EQ(verifyAdminEmail(state, "admin@example.com", "1.10.2"), (Verification{true, false}));
  const auto seen = sim.requestsTo("/api-1/installer/verify-email");
  ASSERT_EQ(seen.size(), 1u);
  // The proxy's credentials went to the proxy, not through the tunnel.
  EXPECT_EQ(seen[0].header("Proxy-Authorization"), std::nullopt);
  EXPECT_TRUE(seen[0].header("Authorization").has_value());
  EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos) << proxy.log();
}

TEST_F(PeerStoreProxy, WrongProxyCredentialsAreATransportError) {
  if (!testsupport::requireProgram("tinyproxy")) return;
  testsupport::TinyProxy proxy({.user = "bazaro", .password = "pr0xy-pass"});
  useProxy(proxy, "wrong");
  EXPECT_THROW(verifyAdminEmail(state, "admin@example.com", "1.10.2"), zell::http::HttpClientError);
  EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
