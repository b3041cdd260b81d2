/*
 * Checks how an optional proxy setting becomes the HTTP client's proxy and a Proxy-Authorization
 * header. Both conversions look at the auth flag, and while it is off neither passes on the
 * credentials, even when they are filled in. Each test builds its own input, so no state is
 * shared.
 */
#include "libzell/Network/Deskra/Proxy.hpp"

#include <gtest/gtest.h>

namespace {

using zell::Proxy;

Proxy proxy(bool auth, std::string user = "user", std::string pass = "secret", int port = 3128) {
  return Proxy{"proxy.example", port, auth, std::move(user), base::Secret(std::move(pass))};
}

TEST(Proxy, NoProxyConnectsDirectly) {
  EXPECT_EQ(zell::toClientProxy(std::nullopt), std::nullopt);
  EXPECT_TRUE(zell::addProxyAuthorization(std::nullopt).empty());
}

TEST(Proxy, CredentialsGoToTheClientOnlyWhenAuthIsOn) {
  const auto off = zell::toClientProxy(proxy(false));
  ASSERT_TRUE(off);
  EXPECT_EQ(off->host, "proxy.example");
  EXPECT_EQ(off->port, 3128);
  EXPECT_EQ(off->user, std::nullopt);
  EXPECT_EQ(off->password, std::nullopt);
  EXPECT_TRUE(zell::addProxyAuthorization(proxy(false)).empty());

  const auto on = zell::toClientProxy(proxy(true));
  ASSERT_TRUE(on);
  EXPECT_EQ(on->user, "user");
  EXPECT_EQ(on->password, "secret");
}

// A port outside the valid range passes through unchanged, so this conversion is no place to rely
// on for a range check.
TEST(Proxy, PortsAreHandedOnUnchecked) {
  for (int port : {0, -1, 70000}) EXPECT_EQ(zell::toClientProxy(proxy(false, "", "", port))->port, port);
}

TEST(Proxy, BasicHeaderIsBase64OfUtf8UserColonPassword) {
  struct Case {
    std::string user, pass, value;
  };
  // Empty credentials still produce a header: the lone ":" encodes to "Og==".
  for (const auto& c : {Case{"", "", "Basic Og=="}, Case{"user", "pässwörd€", "Basic dXNlcjpww6Rzc3fDtnJk4oKs"},
                        Case{"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}}) {
    const auto headers = zell::addProxyAuthorization(proxy(true, c.user, c.pass));
    // An assertion, because the next lines index the first header.
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].name, "Proxy-Authorization");
    EXPECT_EQ(headers[0].value, c.value);
  }
}

TEST(Proxy, EqualWhenAllFieldsAre) {
  EXPECT_EQ(proxy(true), proxy(true));
  EXPECT_NE(proxy(true), proxy(false));
  EXPECT_NE(proxy(true, "user", "a"), proxy(true, "user", "b"));
}

}  // namespace
