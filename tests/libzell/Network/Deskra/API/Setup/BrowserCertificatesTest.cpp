/*
 * Checks how browser certificates are listed, printed, deleted and installed on a device. Reply
 * texts are assembled in memory and run through the same reader and failure text as the list call,
 * while requests are compared with golden files. The guard tests expect each refusal or error
 * before anything is sent. Installing a certificate draws its multipart boundary from an injected
 * random source; replacing that with a counter makes the body predictable and shows whether any
 * draw took place.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/API/RyxFixtures.hpp"
#include "libzell/Network/Deskra/API/Setup/BrowserCertificateList.hpp"
#include "libzell/Network/Deskra/API/Setup/DeleteBrowserCertificate.hpp"
#include "libzell/Network/Deskra/API/Setup/SetBrowserCertificate.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

using testing::expectGolden;
using testing::okReply;

// A device on the loopback address, used for calls that are expected to stop at a guard.
const MFPDevice nowhere{"MFP", MFPFamily::Orvo, "", "127.0.0.1", std::string(""), Color{},
                        Comm{true, false, 1, SSLSupport::SSLNone}, {}, {}, XWSvUnknown{""}, {}};
const ApiInfo plainLogin{{6, 3, 8}, UserLogin{"admin", "pw"}, std::nullopt};
const ApiInfo locked{{6, 3, 8}, Lock{"S3SSION"}, std::nullopt};

// Builds one certificate entry of a reply. The serial and country arguments are whole elements,
// not just values, so a test can leave one out by passing "" or send it empty as "<Country/>".
std::string entry(const std::string& id, const std::string& serial = "<SerialNumber>0A:1B</SerialNumber>",
                  const std::string& country = "<Country>US</Country>", const std::string& enable = "2") {
  return "<BrowserCertificateDetails><CertificateID>" + id + "</CertificateID><Enable>" + enable +
         "</Enable><IssuerDN><CommonName>Root CA</CommonName><OrganizationalUnit>CA"
         "</OrganizationalUnit><Organization>Trust Inc</Organization><Country>DE</Country></IssuerDN><SubjectDN>"
         "<CommonName>store.example</CommonName><OrganizationalUnit>Web</OrganizationalUnit><Organization>Bazaro"
         "</Organization>" +
         country + "</SubjectDN>" + serial +
         "<Validity><Year>2031</Year><Month>1</Month><Day>9</Day><Hour>7</Hour><Minute>5</Minute><Second>0</Second>"
         "</Validity></BrowserCertificateDetails>";
}

std::vector<Certificate> list(const std::string& inner) {
  // Unwraps the reader's result, which must be exactly one list. A reply without certificates
  // still counts as one result, holding an empty list.
  return exactlyOne(runXmlReader(readBrowserCertificateList, okReply(inner)), browserCertificateListFailure);
}

TEST(BrowserCertificates, ListReply) {
  // Five candidates, two survivors. Entries " 12 " and "12a" are found although they sit at
  // different depths. Entry 4 drops out for its missing serial number, entry -3 for its empty
  // country, and the last element because its name carries a prefix.
  const auto certs = list("<A>" + entry(" 12 ") + "</A>" + entry("4", "") + entry("-3", "<SerialNumber>ff</SerialNumber>", "<Country/>") +
                          "<B><C>" + entry("12a") + "</C></B><x:BrowserCertificateDetails/>");
  ASSERT_EQ(certs.size(), 2u);
  // Blanks around the digits do not hinder the conversion: " 12 " reads as 12.
  EXPECT_EQ(certs[0].certificateId.get(), 12);
  EXPECT_TRUE(certs[0].certificateEnabled);
  EXPECT_EQ(certs[0].certificateIssuer, (DN{"Root CA", "CA", "Trust Inc", "DE"}));
  // The six date parts are joined as received, without padding: month 1 stays "1" and second 0
  // stays "0".
  EXPECT_EQ(certs[0].certificateValidity, "2031-1-9 7:5:0");
  // The ID "12a" does not cost the entry its place in the list. The failure waits in the field, so
  // the serial number below can still be read, while printing needs the ID and raises.
  EXPECT_THROW(certs[1].certificateId.get(), base::ConversionError);
  EXPECT_EQ(certs[1].certificateSerial, "0A:1B");
  EXPECT_THROW(base::show(certs[1]), base::ConversionError);
  EXPECT_TRUE(list("").empty());
  // Only the exact text "2" enables.
  const auto three = list(entry("1") + entry("2", "<SerialNumber>0A:1B</SerialNumber>", "<Country>US</Country>", "1") +
                          entry("3", "<SerialNumber>0A:1B</SerialNumber>", "<Country>US</Country>", " 2 "));
  ASSERT_EQ(three.size(), 3u);
  EXPECT_TRUE(three[0].certificateEnabled);
  EXPECT_FALSE(three[1].certificateEnabled);
  EXPECT_FALSE(three[2].certificateEnabled);
  // Two common names in one issuer give two records.
  std::string twoNames = entry("5");
  // Replacing zero characters inserts the new element in front of the existing one. The issuer
  // then holds "Other" followed by "Root CA", and the records come out in that order.
  twoNames.replace(twoNames.find("<CommonName>Root CA</CommonName>"), 0, "<CommonName>Other</CommonName>");
  const auto two = list(twoNames);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].certificateIssuer.commonName, "Other");
  EXPECT_NE(two[0], two[1]);
}

TEST(BrowserCertificates, Texts) {
  // The issuer and the enabled flag are filled in but do not appear in the printed text.
  const Certificate c{7, false, DN{"x", "y", "z", "w"}, DN{"Bazaro \"Store\"", "", "", ""}, "0A", "2031-1-9 7:5:0"};
  EXPECT_EQ(base::show(c),
            " Certificate ID 7:\r\n  Subject:\r\n   Common Name       : Bazaro \"Store\"\r\n"
            "   Organization Unit : \r\n   Organization      : \r\n   Country           : \r\n"
            "  Serial Number: 0A\r\n  Valid until  : 2031-1-9 7:5:0\r\n");
  Certificate negative = c;
  negative.certificateId = -4;
  EXPECT_TRUE(base::show(negative).starts_with(" Certificate ID -4:\r\n"));
  // The list is joined by a bare comma, with no space or line break added; the line endings seen
  // there belong to the certificates.
  EXPECT_EQ(base::show(std::vector<Certificate>{c, c}), "[" + base::show(c) + "," + base::show(c) + "]");
  EXPECT_EQ(base::show(c.certificateSubject),
            "DN {commonName = \"Bazaro \\\"Store\\\"\", orgUnit = \"\", org = \"\", country = \"\"}");
  // Precedence 11 stands for an argument position, which puts the record in parentheses.
  EXPECT_EQ(showsPrec(11, c.certificateIssuer), "(DN {commonName = \"x\", orgUnit = \"y\", org = \"z\", country = \"w\"})");
  // The separator \& keeps escapes from running into what follows: without it "\SO" plus "H" would
  // read as the escape \SOH, and "\233" plus "1" as \2331. The two UTF-8 bytes of the accented
  // letter come out as one code point, 233.
  EXPECT_TRUE(base::show(DN{"\x0e" "H\xc3\xa9" "1", "", "", ""}).starts_with("DN {commonName = \"\\SO\\&H\\233\\&1\", "));
  Certificate enabled = c;
  enabled.certificateEnabled = true;
  // Equality covers the enabled flag, so two certificates can print alike and still differ.
  EXPECT_NE(c, enabled);
  EXPECT_NE((DN{"a", "", "", ""}), (DN{"A", "", "", ""}));
}

TEST(BrowserCertificates, RequestsAndGuards) {
  const testsupport::ScopedDeviceSettings settings(testsupport::defaultDeviceSettings);
  expectGolden("browser-certificate-list.xml", browserCertificateListRequest(locked, 4));
  EXPECT_NE(browserCertificateListRequest(locked, -1).find("<CertificateType>-1</CertificateType>"), std::string::npos);
  expectGolden("browser-certificate-delete.xml", deleteBrowserCertificateRequest(locked, 7));
  EXPECT_NE(deleteBrowserCertificateRequest(locked, -2).find("<CertificateID>-2</CertificateID>"), std::string::npos);
  // A user login is not a lock, so the call returns an error value instead of throwing.
  EXPECT_EQ(getBrowserCertificateList(nowhere, plainLogin, 1).error(), (ErrorPair{999, "MFP not locked."}));
  EXPECT_EQ(deleteBrowserCertificate(nowhere, plainLogin, 7).error(), (ErrorPair{999, "MFP not locked."}));
  int draws = 0;
  // Counts its calls, so that the check for zero at the end shows that neither refused call got as
  // far as drawing a boundary.
  const UniformDraw counting = [&](std::uint32_t) { return static_cast<std::uint32_t>(++draws % 62); };
  EXPECT_EQ(setBrowserCertificate(nowhere, plainLogin, 1, "cert", counting).error(), (ErrorPair{999, "MFP not locked."}));
  // Having no login at all is treated as a mistake by the caller and raises, unlike the unlocked
  // login above, which is reported as a result.
  EXPECT_THROW(setBrowserCertificate(nowhere, ApiInfo{{6, 3, 8}, NoLogin{}, std::nullopt}, 1, "cert", counting),
               base::ProgrammingError);
  EXPECT_EQ(draws, 0);
  // A certificate ID that did not convert is raised before anything is sent.
  EXPECT_THROW(deleteBrowserCertificate(nowhere, locked, deferredIntText("x")), base::ConversionError);
  // The host goes into the request, and one with a space is rejected while the request is being
  // built.
  EXPECT_THROW(browserCertificateRequest("a b", locked, 1, "", counting), http::HttpClientError);
}

TEST(BrowserCertificates, AttachmentBody) {
  const testsupport::ScopedDeviceSettings settings(testsupport::defaultDeviceSettings);
  std::uint32_t next = 0;
  // Hands out 0, 1, 2 and so on. Each request takes ten draws for its boundary, so the first reads
  // ABCDEFGHIJ. The counter runs on between requests, which makes the order of the calls below
  // matter.
  const UniformDraw draw = [&](std::uint32_t bound) { return next++ % bound; };
  std::string certificate(58, '\0');
  // The steps of 7 pass 127 and wrap at 256, so the data holds zero and high bytes that could not
  // stand in the body as plain text. At 58 bytes it is one more than the 57 that fill a
  // 76-character base64 line.
  for (std::size_t i = 0; i < certificate.size(); ++i) certificate[i] = static_cast<char>(i * 7);
  const AttachmentRequest request = browserCertificateRequest("10.1.2.3", locked, 4, certificate, draw);
  expectGolden("browser-certificate-set-body.bin", request.body);
  // Lines in the body end in a line feed alone, although the printed certificates use a carriage
  // return as well.
  EXPECT_EQ(request.body.find('\r'), std::string::npos);
  EXPECT_EQ(request.headers,
            (http::Headers{{"MIME-Version", "1.0"},
                           {"SOAPAction", "\"http://www.deskra.example/service/ExtOrbitAPI\""},
                           {"Content-Type", "multipart/related;boundary=\"ABCDEFGHIJ\";type=\"text/xml\";start=\""
                                            "123456.0001@[10.1.2.3]\""}}));
  // The form refers to the file part by this ID, so it must equal that part's Content-ID, host
  // included.
  EXPECT_NE(request.body.find("<theSignedForm>123456.0002@[10.1.2.3]</theSignedForm>"), std::string::npos);
  EXPECT_NE(request.body.find("<FileName>cert</FileName>"), std::string::npos);
  // The next call draws the next boundary; an empty certificate leaves three
  // line feeds after the file part's Content-ID.
  const AttachmentRequest empty = browserCertificateRequest("10.1.2.3", locked, 4, "", draw);
  EXPECT_TRUE(empty.body.starts_with("--KLMNOPQRST\n"));
  EXPECT_TRUE(empty.body.ends_with("Content-ID: 123456.0002@[10.1.2.3]\n\n\n--KLMNOPQRST--"));
  // 57 bytes make 19 groups of three, each "aaa" encoded as "YWFh", which is exactly 76
  // characters. The data must stay on one line with no empty line added for a full one. As the
  // third request it takes draws 20 to 29, hence the boundary UVWXYZabcd.
  const std::string one = browserCertificateRequest("h", locked, 4, std::string(57, 'a'), draw).body;
  std::string line;
  for (int i = 0; i < 19; ++i) line += "YWFh";
  EXPECT_TRUE(one.ends_with("\n\n" + line + "\n\n--UVWXYZabcd--")) << one;
}

}  // namespace
}  // namespace zell
