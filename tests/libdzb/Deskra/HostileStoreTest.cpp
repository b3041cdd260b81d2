// A hostile or misconfigured store: redirects to plain http, replies that
// expand beyond any use, and host names dressed up as development hosts.

#include <gtest/gtest.h>

#include "libdzb/Deskra/Settings.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"
#include "StoreFixture.hpp"
#include "support/MemoryLimit.hpp"

namespace {

using namespace dzb;
using zell::http::HttpClientError;

TEST(StoreHosts, DevelopmentHostsAreParsedHostsNotPrefixes) {
  dzbtest::SettingsGuard guard;
  for (const char* host : {"192.168.1.5", "192.168.255.255", "dev-store.bazaro.example", "a.staging.bazaro.example"})
    EXPECT_TRUE(isDevelopmentHost(host)) << host;
  // Near misses that must not count: an address or host followed by more labels, three numbers
  // instead of four, a part above 255, a suffix without its dot, and the right numbers in the
  // wrong place.
  for (const char* host : {"192.168.1.5.attacker.example", "192.168.1", "192.168.1.256", "192.1680.1.5",
                           "dev-store.bazaro.example.attacker.example", "xstaging.bazaro.example", "10.192.168.1"})
    EXPECT_FALSE(isDevelopmentHost(host)) << host;

  dzbtest::changeStoreSettings([](StoreSettings& s) {
    s.exemptDevelopmentHosts = true;
    s.developmentHostPrefixes = {"10", "lab.example"};
  });
  EXPECT_TRUE(isDevelopmentHost("10.0.0.1"));
  EXPECT_TRUE(isDevelopmentHost("x.lab.example"));
  EXPECT_FALSE(isDevelopmentHost("100.0.0.1"));
  // The exemption is on and the name starts with "10.", yet it is a name and no address, so
  // certificate validation stays on.
  EXPECT_FALSE(newStoreManager("10.attacker.example").tls.validationOff);
}

class SimStoreReplies : public dzbtest::SimStoreFixture {
 protected:
  StoreRequest request(const std::string& path) const {
    StoreRequest r;
    r.url = sim.baseUrl() + path;
    r.version = "1.0";
    return r;
  }
};

TEST_F(SimStoreReplies, RedirectsStayOnHttps) {
  // A second server without TLS is the redirect's target. Its empty request list below shows that
  // the redirect was refused before anything was sent to it.
  testsupport::SimCloud plain{{.tls = false, .storePassword = ""}};
  sim.script(R"({"path": "/down", "status": 302, "headers": [["Location", ")" + plain.baseUrl() + R"(/landed"]]})");
  try {
    sendStoreRequest(request("/down"));
    ADD_FAILURE() << "followed a redirect to plain http";
  } catch (const HttpClientError& e) {
    EXPECT_EQ(e.kind(), HttpClientError::Kind::InsecureRedirect);
    EXPECT_EQ(std::string(e.what()), sim.baseUrl() + "/down: refused a redirect from https to plain http");
  }
  EXPECT_TRUE(plain.requests().empty());

  // A Location without a host stays on the same https server, so this redirect is followed.
  sim.script(R"({"path": "/moved", "status": 302, "headers": [["Location", "/here"]]})");
  sim.script(R"({"path": "/here", "body": "arrived"})");
  EXPECT_EQ(sendStoreRequest(request("/moved")).body, "arrived");
}

TEST_F(SimStoreReplies, ExpandedRepliesAreLimited) {
  // 64 MiB of zeros, sent gzip-compressed (about 64 KiB on the wire).
  sim.script(R"({"path": "/big", "body": "0", "repeat": 67108864, "gzip": true})");
  // 1 << 20 is 1048576, the number in the expected message; the expanded body is 64 times as
  // large.
  dzbtest::changeStoreSettings([](StoreSettings& s) { s.maxReplyBytes = 1 << 20; });
  // Returns only on the expected refusal. Any other failure is passed on and a full read throws
  // too, so both callers below need only ask whether it threw.
  const auto read = [&] {
    try {
      sendStoreRequest(request("/big"));
    } catch (const HttpClientError& e) {
      if (e.kind() == HttpClientError::Kind::ReplyTooLarge &&
          std::string(e.what()) == sim.baseUrl() + "/big: the reply is larger than 1048576 bytes")
        return;
      throw;
    }
    throw std::runtime_error("the whole reply was read");
  };
  if (testsupport::memoryLimitsApply()) {
    // 48 MiB is less than the 64 MiB body, so code that expanded the whole reply before checking
    // its size would run out of memory here.
    const auto outcome = testsupport::runWithMemoryLimit(std::size_t{48} << 20, read);
    EXPECT_TRUE(outcome.ok) << outcome.what;
  } else {
    EXPECT_NO_THROW(read());
  }

  // Within the limit, the expanded body is the reply.
  sim.script(R"({"path": "/small", "body": "ab", "repeat": 1000, "gzip": true})");
  // Expands to 2000 bytes, well under the limit, which is still in force.
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "ab";
  EXPECT_EQ(sendStoreRequest(request("/small")).body, expected);
}

}  // namespace
