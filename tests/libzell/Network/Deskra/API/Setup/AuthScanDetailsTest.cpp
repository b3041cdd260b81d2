// Detail settings of authentication and scan applications: the request texts
// and the leaves that follow the arguments.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "../../ScopedDeviceSettings.hpp"
#include "libzell/Network/Deskra/API/RyxFixtures.hpp"
#include "libzell/Network/Deskra/API/Setup/Registration.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {
namespace {

using testing::expectGolden;

const ApiInfo locked{{6, 3, 8}, Lock{"S3SSION"}, std::nullopt};

// How often needle occurs in text.
int count(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes behind each hit, so overlapping hits count once: "aa" occurs once in "aaa".
  // The needle must not be empty, or the position would never advance and the loop would not end.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The four detail kinds, from the server arguments they share.
struct Kind {
  const char* name;
  // The two authentication builders take no ssl argument, so their lambdas drop it. The shared
  // signature lets a test run the same checks over all four kinds.
  std::function<std::vector<XmlNode>(const std::string& address, int port, bool ssl)> details;
  int servers;      // server settings written from the arguments
  bool followsSsl;  // whether Enable follows ssl (else always "2")
};

// Three kinds write two server settings and the TypeD scan writes one. The tests compare
// occurrence counts with that number, so a builder that gains or loses a server setting needs its
// row changed too.
const Kind kinds[] = {
    {"short authentication", [](const std::string& a, int p, bool) { return shortAuthenticationDetails(a, p); }, 2,
     false},
    {"full authentication", [](const std::string& a, int p, bool) { return authenticationDetails(a, p); }, 2, false},
    {"browser scan", [](const std::string& a, int p, bool s) { return browserScanDetails(a, p, s, "u"); }, 2, true},
    {"TypeD scan", [](const std::string& a, int p, bool s) { return scanTypeDDetails(a, p, s, 1); }, 1, true},
};

// Puts the kind's nodes under a single DetailSetting element and returns the text, without the
// surrounding request.
std::string detailText(const Kind& kind, const std::string& address, int port, bool ssl) {
  return writeXml({xmlElement("DetailSetting", kind.details(address, port, ssl))});
}

class AuthScanDetails : public ::testing::Test {
 protected:
  // Being a fixture member, this is set up before each test body runs, so every test starts from
  // default-constructed settings whatever values were in place before.
  testsupport::ScopedDeviceSettings settings_{[](DeviceSettings& s) { s = DeviceSettings{}; }};
};

TEST_F(AuthScanDetails, RequestTexts) {
  // The golden files cover the whole request, including the order of elements; the tests below
  // vary one argument at a time and look at fragments.
  expectGolden("short-authentication-details.xml",
               detailsRequest(locked, 9, shortAuthenticationDetails("auth.example", 9443)));
  expectGolden("authentication-details.xml", detailsRequest(locked, 9, authenticationDetails("10.0.0.5", 8080)));
  expectGolden("browser-scan-details.xml",
               detailsRequest(locked, 7,
                              browserScanDetails("scan.example", 443, true, "http://127.0.0.1:8090/scan/index.py?a=1&b=2")));
  expectGolden("scan-typed-details.xml", detailsRequest(locked, 12, scanTypeDDetails("scan.example", 8443, false, 3)));
}

TEST_F(AuthScanDetails, ServerAddressIsOneEscapedTextInEveryServerSetting) {
  // Escaping is minimal: "&" and "<" are replaced, while quotes and a lone ">" pass through. The
  // ">" that ends "]]>" is escaped, since XML forbids that sequence in text. Spaces at either end
  // survive, and "host:8443" is not split into address and port.
  const std::pair<std::string, std::string> addresses[] = {
      {"", "<Address></Address>"},
      {" auth.example ", "<Address> auth.example </Address>"},
      {"host:8443", "<Address>host:8443</Address>"},
      {"a&b <c> \"d\" 'e'", "<Address>a&amp;b &lt;c> \"d\" 'e'</Address>"},
      {"x]]>y", "<Address>x]]&gt;y</Address>"},
      {"</Address><Injected/>", "<Address>&lt;/Address>&lt;Injected/></Address>"},
  };
  for (const Kind& kind : kinds)
    for (const auto& [address, wire] : addresses) {
      const std::string text = detailText(kind, address, 443, true);
      EXPECT_EQ(count(text, wire), kind.servers) << kind.name << ": " << address;
      // The count above proves the expected text is present in each server setting; this one
      // proves there are no further Address elements with different content.
      EXPECT_EQ(count(text, "<Address>"), kind.servers) << kind.name << ": " << address;
    }
  // A character XML cannot carry stops the request before it is sent.
  EXPECT_THROW(detailsRequest(locked, 9, shortAuthenticationDetails("a\x01", 1)), XmlWriteError);
}

TEST_F(AuthScanDetails, NumbersInDecimal) {
  // The extremes of int are included because INT_MIN has no positive counterpart, which breaks a
  // conversion that negates first and then writes digits.
  const std::pair<int, std::string> numbers[] = {
      {0, "0"}, {8080, "8080"}, {-1, "-1"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  for (const auto& [number, digits] : numbers) {
    for (const Kind& kind : kinds) {
      const std::string text = detailText(kind, "h", number, true);
      EXPECT_EQ(count(text, "<PortNo>" + digits + "</PortNo>"), kind.servers) << kind.name << ": " << number;
      EXPECT_EQ(count(text, "<PortNo>"), kind.servers) << kind.name;
    }
    // With an empty detail list the only number passed in is the application's, so the one No
    // element must carry it.
    EXPECT_EQ(count(detailsRequest(locked, number, {}), "<No>" + digits + "</No>"), 1) << number;
    // Here the number is the authentication type. The expected fragment spans the whole function
    // element, so it also pins the job notification entry at 2 while the type varies.
    const std::string typeD = writeXml(scanTypeDDetails("h", 1, true, number));
    EXPECT_EQ(count(typeD, "<ScanTypeDFunction><JobNotifySetting><Entry>2</Entry></JobNotifySetting><AuthenticationType>" +
                               digits + "</AuthenticationType></ScanTypeDFunction>"),
              1)
        << number;
  }
  // The browser scan's authentication type is its own constant.
  EXPECT_EQ(count(writeXml(browserScanDetails("h", 1, false, "u")), "<AuthenticationType>1</AuthenticationType>"), 1);
}

TEST_F(AuthScanDetails, SslCodes) {
  for (const Kind& kind : kinds)
    for (const bool ssl : {false, true}) {
      const std::string text = detailText(kind, "h", 1, ssl);
      // The conditional applies to the whole "or". A browser scan with ssl false gives "1", and
      // with ssl true "2"; short authentication gives "2" in both rounds because it does not
      // follow the flag.
      const std::string code = !kind.followsSsl || ssl ? "2" : "1";
      EXPECT_EQ(count(text, "<SslSetting><Enable>" + code + "</Enable></SslSetting><TimeOut>120</TimeOut>"),
                kind.servers)
          << kind.name << " ssl " << ssl;
      // Guards against an extra SslSetting with the other code, which the count above would not
      // notice.
      EXPECT_EQ(count(text, "<SslSetting>"), kind.servers) << kind.name;
    }
}

TEST_F(AuthScanDetails, PrimaryUrlIsOneEscapedText) {
  // The fragments run from the opening BrowserInfo tag to the start of FolderID, so they fix the
  // neighbours of the URL as well as its text. An empty URL still writes its element.
  const std::pair<std::string, std::string> urls[] = {
      {"", "<BrowserInfo><PrimaryURL></PrimaryURL><FolderID>"},
      {"http://h/a?b=1&c=<2>", "<BrowserInfo><PrimaryURL>http://h/a?b=1&amp;c=&lt;2></PrimaryURL><FolderID>"},
      {" file:///x y ", "<BrowserInfo><PrimaryURL> file:///x y </PrimaryURL><FolderID>"},
  };
  for (const auto& [url, wire] : urls) EXPECT_EQ(count(writeXml(browserScanDetails("h", 1, true, url)), wire), 1) << url;
}

}  // namespace
}  // namespace zell
