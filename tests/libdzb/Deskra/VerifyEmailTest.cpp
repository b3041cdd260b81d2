/*
 * Checks verifyAdminEmail, which asks the store service whether an address is valid and already
 * has an account. The address is encoded into the query, and the reply body is read whatever the
 * status. A reply that cannot be read gives an empty optional, while a failed connection or a bad
 * URL throws. The installer state supplies the base URL through localServer.
 */
#include "libdzb/Deskra/VerifyEmail.hpp"

#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "StoreFixture.hpp"

namespace {

using namespace dzb;

TEST(VerifyEmail, ReplyReader) {
  // Both keys must be present, in lower case, and hold JSON booleans; their order is free and
  // extra keys are ignored. The string "true" or a null in one of them voids the whole reply.
  const std::vector<std::pair<std::string, std::optional<Verification>>> cases = {
      {R"({"valid": true, "exists": false})", Verification{true, false}},
      {R"({"exists": true, "valid": false, "other": 1})", Verification{false, true}},
      {R"({"valid": "true", "exists": false})", std::nullopt},
      {R"({"valid": false})", std::nullopt},
      {R"({"Valid": true, "exists": true})", std::nullopt},
      {R"({"valid": null, "exists": true})", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"<html>500</html>", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(readVerificationReply(body), expected) << body;
  EXPECT_EQ(base::show(readVerificationReply(R"({"valid": true, "exists": false})")),
            "Just (Verification {validEmail = True, accountExists = False})");
}

using SimVerifyEmail = dzbtest::SimStoreFixture;

TEST_F(SimVerifyEmail, AsksTheServiceWithCredentials) {
  base::ScopedLogCapture log;
  sim.setState(R"({"accounts": ["admin@example.com"]})");
  EXPECT_EQ(verifyAdminEmail(state, "admin@example.com", "1.10.2"), (Verification{true, true}));
  EXPECT_EQ(verifyAdminEmail(state, "not an address", "1.10.2"), (Verification{false, false}));

  const auto seen = sim.requestsTo("/api-1/installer/verify-email");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].query, "email=admin%40example.com");
  // The blank arrives as %20 and not as %2520, so the percent sign of the encoded value is not
  // encoded a second time on the way.
  EXPECT_EQ(seen[1].query, "email=not%20an%20address");
  EXPECT_EQ(seen[0].header("User-Agent"), "deskra-bazaro-installer/1.10.2");
  EXPECT_TRUE(seen[0].header("Authorization").has_value());
  EXPECT_EQ(seen[0].body, "");

  const auto lines = log.messages("Deskra.VerifyEmail");
  // Two messages for each of the two calls, so lines[0] and lines[1] belong to the first.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Verifying email admin@example.com");
  EXPECT_EQ(lines[1], "Response from service: 200 Just (Verification {validEmail = True, accountExists = True})");
}

TEST_F(SimVerifyEmail, QueryValuesAreEncodedAsUtf8) {
  EXPECT_TRUE(verifyAdminEmail(state, "a+b&c#d@é.example", "1.10.2"));
  const auto seen = sim.requestsTo("/api-1/installer/verify-email");
  ASSERT_EQ(seen.size(), 1u);
  // Left as they are, & would start a new parameter and # a fragment, and + could be read as a
  // blank. The é is two bytes in UTF-8, C3 and A9, and each is escaped by itself.
  EXPECT_EQ(seen[0].query, "email=a%2Bb%26c%23d%40%C3%A9.example");
}

TEST_F(SimVerifyEmail, StatusDoesNotMatterUnreadableRepliesGiveNothing) {
  sim.script(R"({"path": "/api-1/installer/verify-email", "status": 404, "body": "{\"valid\": false, \"exists\": false}"})");
  EXPECT_EQ(verifyAdminEmail(state, "x@y.example", "1.10.2"), (Verification{false, false}));
  sim.script(R"({"path": "/api-1/installer/verify-email", "status": 500, "body": "<html>oops</html>"})");
  EXPECT_EQ(verifyAdminEmail(state, "x@y.example", "1.10.2"), std::nullopt);
  // Without the store's credentials the service answers 401 with a page.
  dzbtest::changeStoreSettings([](StoreSettings& s) { s.storePassword = "wrong"; });
  // A refusal gives the same empty result as an unreadable page, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(verifyAdminEmail(state, "x@y.example", "1.10.2"), std::nullopt);
}

TEST_F(SimVerifyEmail, SelectedSiteAndTransportErrors) {
  // localServer may carry a path of its own; the API path is appended to it, which gives
  // /eu/api-1/installer/verify-email.
  state.update([&](InstallerAppState& st) { st.localServer = sim.baseUrl() + "/eu"; });
  sim.script(R"({"path": "/eu/api-1/installer/verify-email", "body": "{\"valid\": true, \"exists\": true}"})");
  EXPECT_EQ(verifyAdminEmail(state, "x@y.example", "1.10.2"), (Verification{true, true}));

  sim.script(R"({"path": "/eu/api-1/installer/verify-email", "reset": true})");
  // A broken connection throws instead of giving nullopt, so callers have to handle both.
  EXPECT_THROW(verifyAdminEmail(state, "x@y.example", "1.10.2"), zell::http::HttpClientError);

  state.update([&](InstallerAppState& st) { st.localServer = "https://127.0.0.1:port"; });
  EXPECT_THROW(verifyAdminEmail(state, "x@y.example", "1.10.2"), zell::http::HttpClientError);
}

}  // namespace
