/*
 * Checks the digest login helpers along the path a login takes: a challenge header is parsed into
 * name and value pairs, a qop is chosen from them, the response hash is computed, and the
 * Authorization value is put together. Expected hashes are literals, so a change in the hash
 * recipe shows as a mismatch instead of moving along with the code. The other tests cover URLs
 * built from a device address, error texts and fixed headers. The tests share constant inputs and
 * small builders, and none of them changes the settings it reads.
 */
#include "libzell/Network/Deskra/HttpUtil.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/Show.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "WebPlatformFixtures.hpp"

namespace {

using namespace zell;

// The nonce goes into the hash, so the literal responses for rfcChallenge hold only for this
// value; the opaque text is merely echoed back.
const std::string rfcNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
const std::string rfcOpaque = "5ccc069c403ebaf9f0171e9517f40e41";

// The pairs stand in a different order from the Authorization value expected below, which shows
// that the output order does not follow the challenge.
ChallengeParams rfcChallenge(const std::string& qop = "auth") {
  return {{"realm", "testrealm@host.com"}, {"qop", qop}, {"nonce", rfcNonce}, {"opaque", rfcOpaque}};
}

// The lower-case name makes the parser find the header regardless of case, and the entry before it
// must be skipped.
http::Headers challengeHeaders(const std::string& value) { return {{"Content-Length", "0"}, {"www-authenticate", value}}; }

TEST(HttpUtilDigest, Rfc2617WorkedExample) {
  // With qop auth the hash is MD5(HA1:nonce:00000001:cnonce:auth:HA2), where HA1 covers user,
  // realm and password and HA2 covers method and path.
  EXPECT_EQ(digestResponse("Mufasa", "Circle Of Life", "GET", "/dir/index.html", "", rfcChallenge(), "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
}

// The qop match is exact: "Auth" does not count as auth, and auth-int is used when offered alone
// but not when listed beside an unknown token.
TEST(HttpUtilDigest, ResponseForms) {
  // Without qop, or with a qop that offers no "auth": H(HA1:nonce:HA2).
  for (const std::string qop : {"", "auth-int,token", "Auth"})
    EXPECT_EQ(digestResponse("Mufasa", "Circle Of Life", "GET", "/dir/index.html", "", rfcChallenge(qop), "0a4f113b"),
              "670fd8c2df070c60b045671b8b24ff02")
        << qop;
  // A list offering auth is answered with auth.
  EXPECT_EQ(digestResponse("Mufasa", "Circle Of Life", "GET", "/dir/index.html", "", rfcChallenge("auth-int,auth"),
                           "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
  // auth-int hashes the body (here: none).
  EXPECT_EQ(digestResponse("Mufasa", "Circle Of Life", "POST", "/dir/index.html", "", rfcChallenge("auth-int"),
                           "0a4f113b"),
            "4bb0e26e65bdae3e89570d68fd7a073b");
}

TEST(HttpUtilDigest, QopChoice) {
  struct Case {
    std::string offered, answered;
  };
  // auth wins wherever it stands in the list, with or without a space after the comma. A single
  // other value is echoed, even an unknown one such as "token".
  for (const auto& c : {Case{"auth", "auth"}, Case{"auth-int", "auth-int"}, Case{"auth,auth-int", "auth"},
                        Case{"auth-int, auth", "auth"}, Case{"", ""}, Case{"token", "token"}})
    EXPECT_EQ(digestQop({{"qop", c.offered}}), c.answered) << c.offered;
}

TEST(HttpUtilDigest, AuthorizationValueHasNineQuotedParametersAndThePathOnly) {
  http::Request r;
  r.method = "GET";
  r.url = "http://host.com/dir/index.html?x=1";
  // The query is dropped before hashing as well as from uri, so the response equals the one for
  // the bare path "/dir/index.html".
  EXPECT_EQ(digestAuthorizationValue("Mufasa", "Circle Of Life", r, rfcChallenge(), "0a4f113b"),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"" + rfcNonce +
                "\", uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", cnonce=\"0a4f113b\", "
                "qop=\"auth\", nc=\"00000001\", opaque=\"" + rfcOpaque + "\"");

  // Missing parameters are written empty; the short form still names cnonce
  // and nc.  The response is MD5(MD5("Admin:R:pw") ":N:" MD5("GET:/DAV/XWS/connecttest")),
  // worked out apart from this code.
  r.url = "http://host.com/DAV/XWS/connecttest";
  EXPECT_EQ(digestAuthorizationValue("Admin", "pw", r, {{"realm", "R"}, {"nonce", "N"}}, "cn"),
            "Digest username=\"Admin\", realm=\"R\", nonce=\"N\", uri=\"/DAV/XWS/connecttest\", "
            "response=\"52eaf77780c1cf9007ef69d5b1f5789f\", cnonce=\"cn\", qop=\"\", nc=\"00000001\", opaque=\"\"");
}

TEST(HttpUtilDigest, ParseChallengeKeepsTheDeviceQuirks) {
  struct Case {
    std::string header;
    ChallengeParams params;
  };
  // The text after the scheme word is split at ", ", then each piece at its first "=", and outer
  // quotes come off the value. Thus "N==" keeps its padding, while realm="a, b" breaks into realm
  // with value a and a key b" with an empty value.
  const Case cases[] = {
      {"Digest realm=\"R\", nonce=\"N==\", qop=\"auth\", opaque=\"O\"",
       {{"realm", "R"}, {"nonce", "N=="}, {"qop", "auth"}, {"opaque", "O"}}},
      // Quotes give no protection against ", ".
      {"Digest realm=\"a, b\", nonce=N", {{"realm", "a"}, {"b\"", ""}, {"nonce", "N"}}},
      // A comma without a space does not split.
      {"Digest realm=\"R\",nonce=\"N\"", {{"realm", "R\",nonce=\"N"}}},
      // Any scheme word; keys keep their case; empty pieces stay.
      {"Basic Realm=\"R\", , x", {{"Realm", "R"}, {"", ""}, {"x", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseChallenge(challengeHeaders(c.header)), c.params) << c.header;

  // A repeated name yields its last value, and lookup is case-sensitive, so "Nonce" does not
  // answer for "nonce".
  const ChallengeParams twice = parseChallenge(challengeHeaders("Digest realm=\"A\", realm=\"B\", Nonce=\"x\""));
  EXPECT_EQ(challengeParam("realm", twice), "B");
  EXPECT_EQ(challengeParam("nonce", twice), "");
}

TEST(HttpUtilDigest, UnusableChallengeIsAnUnknownError) {
  // In order: no challenge header, two of them, and a scheme word with no parameters.
  const http::Headers cases[] = {
      {{"Content-Length", "0"}},
      {{"WWW-Authenticate", "Digest realm=\"A\""}, {"WWW-Authenticate", "Basic realm=\"A\""}},
      {{"WWW-Authenticate", "Digest"}},
  };
  for (const auto& headers : cases) {
    try {
      parseChallenge(headers);
      // ADD_FAILURE does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const HttpUtilError& e) {
      EXPECT_EQ(e.kind(), HttpUtilErrorKind::HttpUtilUnknownError);
      EXPECT_STREQ(e.what(), "HttpUtilUnknownError");
    }
  }
}

TEST(HttpUtilDigest, CnonceIsTheRandomBytesInHex) {
  // The explicit length is needed because the first byte is zero, which would otherwise end the
  // string at once. Each byte gives two lower-case digits, so 0x01 becomes "01".
  EXPECT_EQ(digestCnonce(std::string("\x00\x01\xab\xff", 4)), "0001abff");
}

TEST(HttpUtilErrors, TextFormIsTheConstructorName) {
  EXPECT_EQ(base::show(HttpUtilError(HttpUtilErrorKind::HttpUtilNotAuthorized)), "HttpUtilNotAuthorized");
  EXPECT_EQ(base::show(HttpUtilErrorKind::HttpUtilUnknownError), "HttpUtilUnknownError");
  EXPECT_STREQ(HttpUtilError(HttpUtilErrorKind::HttpUtilNotAuthorized, "more").what(), "HttpUtilNotAuthorized");
}

MFPDevice device(const std::string& address, bool ssl, int port) {
  return MFPDevice{"MFP",  MFPFamily::Unknown, "1.3.6.1", address, std::string("00:11:22:33:44:55"),
                   Color{}, Comm{true, ssl, port, SSLSupport::SSLNone}, {}, {}, XWSEnableViaService{}, {}};
}

TEST(HttpUtilUrls, BuiltFromTheDeviceAddress) {
  EXPECT_EQ(deviceDescriptionUrl("10.0.0.5"), "http://10.0.0.5/OrbitAPI/DeviceDescription/");
  EXPECT_EQ(deviceDescriptionUrl("mfp.example:8080"), "http://mfp.example:8080/OrbitAPI/DeviceDescription/");
  // This URL takes only the address from the device: https and 8091 appear although the device
  // says plain on port 80. orbitApiUrl follows the device's own flag and port, and writes the port
  // even when it is the scheme's default.
  EXPECT_EQ(webApiUrl(device("10.0.0.5", false, 80)), "https://10.0.0.5:8091/XWS/WebAPI");
  EXPECT_EQ(orbitApiUrl(device("10.0.0.5", false, 80)), "http://10.0.0.5:80/OrbitAPI");
  EXPECT_EQ(orbitApiUrl(device("[fe80::1]", true, 443)), "https://[fe80::1]:443/OrbitAPI");
}

TEST(HttpUtilUrls, AnAddressThatIsNoHostFailsAsAnInvalidUrl) {
  // Each entry is empty or holds a character that cannot be part of a host, such as a space, a
  // line break, "/", "@" or "?". All three builders must refuse it before returning a URL.
  for (const std::string bad : {"", "a b", "mfp\r\nX-Injected: 1", "mfp/../x", "user@mfp", "mfp\t", "10.0.0.5?x"}) {
    for (const auto& build : std::vector<std::function<std::string()>>{
             [&] { return deviceDescriptionUrl(bad); }, [&] { return webApiUrl(device(bad, false, 80)); },
             [&] { return orbitApiUrl(device(bad, true, 443)); }}) {
      try {
        build();
        ADD_FAILURE() << base::show(bad);
      } catch (const http::HttpClientError& e) {
        EXPECT_EQ(e.kind(), http::HttpClientError::Kind::InvalidUrl);
        EXPECT_NE(std::string(e.what()).find("Invalid URL"), std::string::npos);
      }
    }
  }
}

// The SOAPAction value is read from the current device settings, so the expected list follows
// them.
TEST(HttpUtilHeaders, FixedListsAndBodies) {
  EXPECT_EQ(userAgentHeader(), (http::Header{"User-Agent", "zell/0.0.2"}));
  EXPECT_EQ(soapContentHeaders(), (http::Headers{{"charset", "utf-8"}, {"Content-Type", "text/xml"}}));
  EXPECT_EQ(orbitApiHeaders(), (http::Headers{{"charset", "utf-8"},
                                              {"Content-Type", "text/xml"},
                                              {"SOAPAction", deviceSettings().orbitApiServiceNamespace}}));
  EXPECT_EQ(propfindBody, zell::testing::propfindRequestBody);
  EXPECT_FALSE(deviceHttpSettings().verifyTls);
}

}  // namespace
