/*
 * Tests how a remote-setup reply becomes a RyxSettings value, how that value is shown as text, and
 * how the query helpers answer from it. XML fragments are joined into a reply body; read wraps it
 * as a successful reply and parses it. Structural faults make the whole read throw, while a number
 * that does not convert is stored and throws only when its field is fetched with get. Most tests
 * therefore start from the required fragments and add or damage one section. The last tests cover
 * the request text and the login check made before a device is contacted.
 */
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/API/RyxFixtures.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

using testing::expectGolden;
using testing::okReply;

// In these switches 2 reads as on and 1 as off, so this section gives socketsEnabled true and
// socketsSSL false. The two ports differ so that a mix-up would show.
const std::string tcp =
    "<TcpSocketSetting><Enable>2</Enable><UseSsl>1</UseSsl><PortNo>59158</PortNo><SslPortNo>59159</SslPortNo>"
    "</TcpSocketSetting>";
// Enable and Time sit inside AutoReset, while PriorityFunction is a direct child; the function
// number is optional, the other two are not.
const std::string reset =
    "<SystemAutoResetSetting><PriorityFunction>5</PriorityFunction><AutoReset><Enable>2</Enable><Time>60</Time>"
    "</AutoReset></SystemAutoResetSetting>";
// Hour and Minute occur twice, once for the clock and once for the zone. Different values (7 and
// -5, 5 and 30) show that the two levels are kept apart.
const std::string clock =
    "<DateTimeSetting><Year>2024</Year><Month>3</Month><Day>09</Day><Hour>7</Hour><Minute>5</Minute>"
    "<Second>1</Second><TimeZone><Hour>-5</Hour><Minute>30</Minute></TimeZone></DateTimeSetting>";
// The smallest body that yields a settings record. Tests append optional sections to it, or leave
// one of its parts out to make the read fail.
const std::string required = tcp + reset + clock;

// Builds a date element named by tag. Values are inserted as raw text, so tests can pass numbers
// that are out of range or malformed.
std::string date(const std::string& tag, const std::string& y, const std::string& mo, const std::string& d,
                 const std::string& h = "10", const std::string& mi = "20", const std::string& s = "30") {
  return "<" + tag + "><Year>" + y + "</Year><Month>" + mo + "</Month><Day>" + d + "</Day><Hour>" + h +
         "</Hour><Minute>" + mi + "</Minute><Second>" + s + "</Second></" + tag + ">";
}

const std::string subject =
    "<Organization>Acme</Organization><OrganizationUnit>Lab</OrganizationUnit><Locality>Tesmor</Locality>"
    "<State>New Ardell</State><Country>US</Country><Email>pki@acme.example</Email>";

// The older shape carries a CertificateDetail and a validity period. The period is put inside an
// extra Wrap element to show that it is found below the direct children.
const std::string legacyCertificate = "<CertificateSetting><CertificateDetail>" + subject +
                                      "</CertificateDetail><Wrap><ValidityPeriod>" + date("StartDate", "2026", "3", "5") +
                                      date("EndDate", "2036", "3", "2") +
                                      "</ValidityPeriod></Wrap><EncryptionStrengthType>2</EncryptionStrengthType>"
                                      "<SecurityModeType>2</SecurityModeType></CertificateSetting>";

// The issuer has a full set of names and the subject only an organization, so swapping them would
// be noticed. The three-digit start year exercises zero padding in the date text.
std::string deviceCertificate(const std::string& id, const std::string& kinds) {
  return "<DeviceCertificateDetail><CertificateID>" + id + "</CertificateID>" + kinds + "<IssuerDN>" + subject +
         "</IssuerDN><SubjectDN><Organization>Printer</Organization></SubjectDN>" + date("StartDate", "815", "1", "2") +
         date("EndDate", "2030", "12", "31", "23", "59", "59") + "</DeviceCertificateDetail>";
}

// The newer shape lists device certificates. Its four entries cover a known type and state, an
// unknown state without a type, and two entries with neither; the IDs include a negative one and
// one wider than five digits.
const std::string newCertificate =
    "<CertificateSetting><EncryptionStrengthType>3</EncryptionStrengthType><SecurityModeType>1</SecurityModeType>"
    "<CertificateID>7</CertificateID><List>" +
    deviceCertificate("7", "<CertificateType>3</CertificateType><RegistrationState>1</RegistrationState>") +
    deviceCertificate("123456", "<RegistrationState>9</RegistrationState>") +
    deviceCertificate("-5", "") + deviceCertificate("8", "") + "</List></CertificateSetting>";

// Adds the optional sections, switched on. The sound switch is nested in Inner, which must not
// hide it from the reader.
const std::string optionalSections =
    "<WebDAVSetting><Enable>2</Enable><UseSslSettingType>3</UseSslSettingType></WebDAVSetting>"
    "<SoundSetting><Inner><Enable>2</Enable></Inner></SoundSetting>"
    "<XWSSetting><SettingEnable>2</SettingEnable><WebServerPortNo>8090</WebServerPortNo>"
    "<ClientSocketEnable>2</ClientSocketEnable><ApplicationPortNo>8091</ApplicationPortNo></XWSSetting>"
    "<SpecifiedApplicationMode><Enable>2</Enable><BootApplicationNo>7</BootApplicationNo>"
    "<MfpBasicFunction><Enable>2</Enable></MfpBasicFunction></SpecifiedApplicationMode>"
    "<WebBrowserEnableSetting><Enable>2</Enable></WebBrowserEnableSetting>";

RyxSettings read(const std::string& inner) { return readRemoteSetupReply(okReply(inner)); }

// Only the family varies between callers. The loopback address with port 1 is a placeholder for
// tests that must not reach a device.
MFPDevice deviceOf(MFPFamily family) {
  return MFPDevice{"MFP", family, "", "127.0.0.1", std::string(""), Color{}, Comm{true, false, 1, SSLSupport::SSLNone},
                   {}, {}, XWSvUnknown{""}, {}};
}

TEST(RyxSettingsReply, EverySectionOfTheOlderCertificateShape) {
  // The required sections are wrapped in Deep, so the reader has to find sections at depth and not
  // only directly under the reply body.
  const RyxSettings s = read("<Deep>" + required + "</Deep>" + legacyCertificate + optionalSections);
  EXPECT_TRUE(s.tcpSockets.socketsEnabled);
  EXPECT_FALSE(s.tcpSockets.socketsSSL);
  EXPECT_EQ(s.tcpSockets.socketsPort.get(), 59158);
  EXPECT_EQ(s.tcpSockets.socketsSSLPort.get(), 59159);
  ASSERT_EQ(s.certificateSettings.size(), 1u);
  const auto& legacy = std::get<LegacyCertificateSetting>(s.certificateSettings[0]);
  EXPECT_EQ(legacy.certificateDetail.email, "pki@acme.example");
  EXPECT_EQ(showLocalTime(legacy.validityPeriod.endDate), "2036-03-02 10:20:30");
  // The text 2 in SecurityModeType is the middle mode; the texts start at 1.
  EXPECT_EQ(securityMode(s.certificateSettings[0]).get(), SecurityModeType::WebModeAdminOnly);
  EXPECT_EQ(s.davSetting->davSSL.get(), SSLSupport::SSLAndPlain);
  EXPECT_EQ(s.autoResetSetting.resetScreen->get(), 5);
  EXPECT_EQ(s.autoResetSetting.resetTimeout.get(), 60);
  EXPECT_TRUE(s.soundEnabled);
  EXPECT_EQ(s.mfpDateTime.day.get(), 9);
  EXPECT_EQ(s.mfpDateTime.tzHour.get(), -5);
  EXPECT_EQ(s.xwsSettings->webAPIPortNo->get(), 8091);
  EXPECT_EQ(s.kioskSettings->kioskApplication->get(), 7);
  EXPECT_EQ(s.kioskSettings->kioskAllowMFPFunctions, std::optional<bool>(true));
  EXPECT_TRUE(s.webBrowserEnableSet->webBrowserEnabled);
  expectGolden("ryx-settings-show.txt", base::show(s));
  // Leaving out the Deep wrapper must give an equal value: the nesting around a section leaves no
  // trace in the result.
  EXPECT_EQ(s, read(required + legacyCertificate + optionalSections));
}

TEST(RyxSettingsReply, NewerCertificateShapeAndItsReportText) {
  const RyxSettings s = read(required + newCertificate);
  ASSERT_EQ(s.certificateSettings.size(), 1u);
  const CertificateSetting& c = s.certificateSettings[0];
  const auto& certs = deviceCertificates(c);
  ASSERT_EQ(certs.size(), 4u);
  EXPECT_EQ(certs[0].certType->kind, CertificateType::TrustedEndEntityCertficate);
  // State 9 has no name of its own, so its number is kept in unknownCode.
  EXPECT_EQ(certs[1].regState->unknownCode.get(), 9);
  // Elements that are absent give empty optionals rather than an unknown type or state.
  EXPECT_FALSE(certs[2].certType || certs[2].regState);
  EXPECT_EQ(certs[1].certSubject, (CertificateDetail{"Printer", "", "", "", "", ""}));
  EXPECT_EQ(currentDeviceCert(c).get(), 7);
  EXPECT_FALSE(protocolCerts(c));
  EXPECT_TRUE(externalCertificates(c).empty());
  // validityPeriod and certificateDetail belong to the older shape only. Asking the newer one for
  // them throws instead of returning an empty value, so callers must know which shape they hold.
  EXPECT_THROW(validityPeriod(c), base::FieldAccessError);
  try {
    certificateDetail(c);
    FAIL();
  } catch (const base::FieldAccessError& e) {
    EXPECT_STREQ(e.what(), "No match in record selector certificateDetail");
  }
  // Security mode 1 is the one without SSL, whatever certificates are listed.
  EXPECT_FALSE(certificateUsesSsl(c));
  expectGolden("certificate-settings-new.txt", showCertificateSettings(c));
  expectGolden("certificate-settings-legacy.txt",
               showCertificateSettings(read(required + legacyCertificate).certificateSettings.at(0)));
}

TEST(RyxSettingsReply, CertificateSectionShapes) {
  // Has what the newer shape needs plus a CertificateDetail, but no validity period. It gives no
  // setting, so there is no falling back to the newer shape once the older one is incomplete.
  const std::string noPeriod = "<CertificateSetting><CertificateDetail/><EncryptionStrengthType>2"
                               "</EncryptionStrengthType><SecurityModeType>2</SecurityModeType><CertificateID>1"
                               "</CertificateID></CertificateSetting>";
  // Unlike the validity period of the older shape, the strength and mode are not picked up from
  // inside another element here.
  const std::string wrappedNew = "<CertificateSetting><X><EncryptionStrengthType>2</EncryptionStrengthType>"
                                 "<SecurityModeType>2</SecurityModeType></X><CertificateID>1</CertificateID>"
                                 "</CertificateSetting>";
  // Complete for the newer shape even without a device certificate: the list is then simply empty.
  const std::string emptyNew = "<CertificateSetting><EncryptionStrengthType>2</EncryptionStrengthType>"
                               "<SecurityModeType>3</SecurityModeType><CertificateID>1</CertificateID>"
                               "</CertificateSetting>";
  // A certificate section inside another one is not read as a setting of its own.
  const std::string nested = "<CertificateSetting>" + legacyCertificate + "</CertificateSetting>";
  EXPECT_TRUE(read(required).certificateSettings.empty());
  // Incomplete certificate sections are dropped without an error, and the rest of the settings
  // still read.
  EXPECT_TRUE(read(required + noPeriod + wrappedNew + nested).certificateSettings.empty());
  const RyxSettings both = read(required + legacyCertificate + emptyNew);
  ASSERT_EQ(both.certificateSettings.size(), 2u);
  // Index 0 of the variant is the older shape, and settings follow the order of their sections.
  EXPECT_EQ(both.certificateSettings[0].index(), 0u);
  EXPECT_TRUE(deviceCertificates(both.certificateSettings[1]).empty());
  EXPECT_TRUE(settingsUseSsl(both));
  EXPECT_TRUE(showCertificateSettings(both.certificateSettings[1]).ends_with("  -------------------\n"));
  // Two validity periods give two settings.
  const std::string twoPeriods = "<CertificateSetting><CertificateDetail/><ValidityPeriod>" +
                                 date("StartDate", "1", "1", "1") + date("EndDate", "1", "1", "1") +
                                 "</ValidityPeriod><ValidityPeriod>" + date("StartDate", "2", "1", "1") +
                                 date("EndDate", "2", "1", "1") +
                                 "</ValidityPeriod><EncryptionStrengthType>2</EncryptionStrengthType>"
                                 "<SecurityModeType>1</SecurityModeType></CertificateSetting>";
  // The detail, strength and mode are combined with each of the two periods, so one section yields
  // two settings.
  const RyxSettings two = read(required + twoPeriods);
  EXPECT_EQ(two.certificateSettings.size(), 2u);
  EXPECT_FALSE(settingsUseSsl(two));
  // Repeating the section adds its settings again; duplicates are not merged.
  EXPECT_NE(two, read(required + twoPeriods + twoPeriods));
}

// Damaged numbers must not stop the read: the sections stay usable and only the fields concerned
// throw.
TEST(RyxSettingsReply, ConversionFailuresWaitForTheField) {
  // The sections are structurally complete, so the read succeeds; the faults are in the text of
  // single values. The missing SslPortNo is no fault and reads as 0.
  const std::string bad =
      "<TcpSocketSetting><Enable>2</Enable><UseSsl>2</UseSsl><PortNo>abc</PortNo></TcpSocketSetting>" + reset +
      clock +
      "<WebDAVSetting><Enable>2</Enable><UseSslSettingType>2 </UseSslSettingType></WebDAVSetting>"
      "<XWSSetting><SettingEnable>2</SettingEnable><WebServerPortNo>x</WebServerPortNo>"
      "<ClientSocketEnable>1</ClientSocketEnable><ApplicationPortNo>abc</ApplicationPortNo></XWSSetting>"
      "<CertificateSetting><EncryptionStrengthType>abc</EncryptionStrengthType><SecurityModeType>4"
      "</SecurityModeType><CertificateID>1</CertificateID>" +
      deviceCertificate("7", "<CertificateType>abc</CertificateType>") + "</CertificateSetting>";
  const RyxSettings s = read(bad);
  EXPECT_TRUE(s.tcpSockets.socketsSSL);
  EXPECT_EQ(s.tcpSockets.socketsSSLPort.get(), 0);
  EXPECT_THROW(s.tcpSockets.socketsPort.get(), base::ConversionError);
  EXPECT_TRUE(s.davSetting->davEnabled);
  try {
    // The text is 2 followed by a blank. Mode texts are compared exactly, without trimming, so it
    // matches no mode.
    s.davSetting->davSSL.get();
    FAIL();
  } catch (const base::ConversionError& e) {
    // The message is compared in full, so its wording, backslashes and final line break are part
    // of what must stay the same.
    EXPECT_STREQ(e.what(),
                 "Network\\Deskra\\API\\Ryx\\Settings:(332,9)-(334,33): Non-exhaustive patterns in function getMode\n");
  }
  EXPECT_TRUE(s.xwsSettings->xwsEnabled);
  EXPECT_THROW(s.xwsSettings->webServerPortNo.get(), base::ConversionError);
  EXPECT_THROW(s.xwsSettings->webAPIPortNo->get(), base::ConversionError);
  ASSERT_TRUE(hasCertificateSettings(s));
  const CertificateSetting& c = s.certificateSettings[0];
  EXPECT_THROW(encryptionStrength(c).get(), base::ConversionError);
  EXPECT_THROW(securityMode(c).get(), base::ConversionError);
  EXPECT_EQ(currentDeviceCert(c).get(), 1);
  // The kind is settled at once as unknown; only the number behind it waits for a get.
  EXPECT_EQ(deviceCertificates(c).at(0).certType->kind, CertificateType::UnknownCertificate);
  // Its number fails when read, but its name does not: the certificate's text is still written.
  EXPECT_THROW(deviceCertificates(c).at(0).certType->unknownCode.get(), base::ConversionError);
  // With no readable number the text stops after the blank that follows Reserved, whereas -4 is a
  // number and is written out.
  EXPECT_EQ(showCertificateType(*deviceCertificates(c).at(0).certType), "Reserved ");
  EXPECT_EQ(showRegistrationState(registrationStateFromText("x")), "Reserved ");
  EXPECT_EQ(showRegistrationState(registrationStateFromText("-4")), "Reserved -4");
  EXPECT_NE(showDeviceCertificate(deviceCertificates(c).at(0)).find("  |  CertType           : Reserved \n"),
            std::string::npos);
  // Showing the whole record fetches its fields, so one damaged number is enough to make it throw.
  EXPECT_THROW(base::show(s), base::ConversionError);
  // The reset time and a clock part fail alone as well.
  const RyxSettings t = read(tcp +
                             "<SystemAutoResetSetting><AutoReset><Enable>2</Enable><Time>12a</Time></AutoReset>"
                             "</SystemAutoResetSetting>" +
                             clock);
  EXPECT_TRUE(t.autoResetSetting.resetEnabled);
  // PriorityFunction is absent here, which is an empty optional and not a conversion failure.
  EXPECT_FALSE(t.autoResetSetting.resetScreen);
  EXPECT_THROW(t.autoResetSetting.resetTimeout.get(), base::ConversionError);
}

// A reply must give exactly one settings record; none and several are reported with the same
// error.
TEST(RyxSettingsReply, NotExactlyOneSettingsRecord) {
  const std::string xws = "<XWSSetting><SettingEnable>2</SettingEnable><WebServerPortNo>1</WebServerPortNo>"
                          "<ClientSocketEnable>2</ClientSocketEnable></XWSSetting>";
  // Besides missing or empty required parts, the cases show that Enable and Time outside AutoReset
  // do not count, that a zone hour does not complete the clock, and that a prefixed tag name is
  // not recognised. Repeated elements, even in an optional section, give more than one candidate
  // record and fail too.
  const std::string cases[] = {
      reset + clock,                                                          // no TCP section
      "<TcpSocketSetting><Enable/><UseSsl>1</UseSsl><PortNo>1</PortNo></TcpSocketSetting>" + reset + clock,
      tcp + clock + "<SystemAutoResetSetting><Enable>2</Enable><Time>1</Time></SystemAutoResetSetting>",
      tcp + reset + "<DateTimeSetting><Year>1</Year><Month>1</Month><Day>1</Day><Minute>1</Minute><TimeZone>"
                    "<Hour>1</Hour><Minute>1</Minute></TimeZone></DateTimeSetting>",
      required + xws + xws,                                                   // two XWS sections
      required + tcp,                                                         // two TCP sections
      required + "<XWSSetting><SettingEnable>2</SettingEnable><SettingEnable>1</SettingEnable>"
                 "<WebServerPortNo>1</WebServerPortNo><ClientSocketEnable>2</ClientSocketEnable></XWSSetting>",
      "<api:TcpSocketSetting><Enable>2</Enable><UseSsl>1</UseSsl><PortNo>1</PortNo></api:TcpSocketSetting>" + reset +
          clock,
  };
  for (const auto& inner : cases) {
    try {
      read(inner);
      ADD_FAILURE() << inner;
    } catch (const base::UserError& e) {
      // The text is the same for each cause, so callers cannot tell from it which section was at
      // fault.
      EXPECT_STREQ(e.what(), ryxSettingsFailure);
    }
  }
}

TEST(RyxSettingsReply, OptionalSections) {
  struct Case {
    std::string inner;
    // The expected texts of five fields joined by single blanks, in the order listed.
    std::string shown;  // xwsSettings, kioskSettings, webBrowserEnableSet, davSetting, soundEnabled
  };
  // An optional section without its required parts becomes Nothing as a whole, as with a nested
  // SettingEnable or a WebDAV section lacking Enable. Switch text is exact: a 2 with a leading
  // blank reads as off, not as an error. An empty port element counts as absent, and so does
  // MfpBasicFunction without an Enable inside.
  const Case cases[] = {
      {"", "Nothing Nothing Nothing Nothing False"},
      {"<XWSSetting><SettingEnable> 2</SettingEnable><WebServerPortNo>8090</WebServerPortNo><ClientSocketEnable>2"
       "</ClientSocketEnable><ApplicationPortNo/></XWSSetting><SoundSetting><Enable/></SoundSetting>",
       "Just (XWSSetting {xwsEnabled = False, webServerPortNo = 8090, clientSocketEnabled = True, webAPIPortNo = "
       "Nothing}) Nothing Nothing Nothing False"},
      {"<XWSSetting><X><SettingEnable>2</SettingEnable></X><WebServerPortNo>1</WebServerPortNo><ClientSocketEnable>2"
       "</ClientSocketEnable></XWSSetting><WebBrowserEnableSetting/>",
       "Nothing Nothing Nothing Nothing False"},
      {"<SpecifiedApplicationMode><Enable>1</Enable><MfpBasicFunction>2</MfpBasicFunction></SpecifiedApplicationMode>"
       "<WebBrowserEnableSetting><Enable>1</Enable></WebBrowserEnableSetting>",
       "Nothing Just (KioskSetting {kioskEnabled = False, kioskApplication = Nothing, kioskAllowMFPFunctions = "
       "Nothing}) Just (WebBrowserEnableSetting {webBrowserEnabled = False}) Nothing False"},
      {"<SpecifiedApplicationMode><Enable>2</Enable><BootApplicationNo>-3</BootApplicationNo><MfpBasicFunction>"
       "<Enable>1</Enable></MfpBasicFunction></SpecifiedApplicationMode><WebDAVSetting><UseSslSettingType>2"
       "</UseSslSettingType></WebDAVSetting>",
       "Nothing Just (KioskSetting {kioskEnabled = True, kioskApplication = Just (-3), kioskAllowMFPFunctions = Just "
       "False}) Nothing Nothing False"},
      {"<WebDAVSetting><Enable>1</Enable><UseSslSettingType>1</UseSslSettingType></WebDAVSetting>",
       "Nothing Nothing Nothing Just (WebDavSetting {davEnabled = False, davSSL = SSLNone}) False"},
  };
  for (const auto& c : cases) {
    const RyxSettings s = read(required + c.inner);
    EXPECT_EQ(base::show(s.xwsSettings) + " " + base::show(s.kioskSettings) + " " +
                  base::show(s.webBrowserEnableSet) + " " + base::show(s.davSetting) + " " +
                  base::show(s.soundEnabled),
              c.shown)
        << c.inner;
  }
}

TEST(RyxSettingsReply, ClockAndDates) {
  auto dateOf = [](const std::string& y, const std::string& mo, const std::string& d) {
    // The document is destroyed when the lambda returns, while callers fetch the date afterwards.
    // The returned value must therefore not depend on the XML nodes.
    pugi::xml_document doc;
    const std::string xml = date("D", y, mo, d);
    doc.load_string(xml.c_str());
    return readLocalTime(doc.first_child()).at(0);
  };
  // Month and day are clamped into range instead of rolling over: month 13 becomes 12, and 0
  // becomes 1.
  EXPECT_EQ(showLocalTime(dateOf("2026", "13", "31")), "2026-12-31 10:20:30");
  EXPECT_EQ(showLocalTime(dateOf("2026", "0", "0")), "2026-01-01 10:20:30");
  // The day is limited by the length of its month, so April 31 becomes April 30.
  EXPECT_EQ(showLocalTime(dateOf("2026", "4", "31")), "2026-04-30 10:20:30");
  // 1900 is divisible by 100 but not by 400 and so is no leap year, while 2000 is one.
  EXPECT_EQ(showLocalTime(dateOf("1900", "2", "29")), "1900-02-28 10:20:30");
  EXPECT_EQ(showLocalTime(dateOf("2000", "2", "29")), "2000-02-29 10:20:30");
  // Numbers may have blanks and parentheses around them and may be hexadecimal: 0x7E8 is 2024. A
  // leading zero does not mean octal, so 012 is month 12, not 10.
  EXPECT_EQ(showLocalTime(dateOf(" (0x7E8) ", "012", "9")), "2024-12-09 10:20:30");
  EXPECT_EQ(showLocalTime(dateOf("-5", "1", "1")), "-0005-01-01 10:20:30");
  // This year is 2 to the power 32 plus 1; held in 32 bits it would shrink to 1.
  EXPECT_EQ(dateOf("4294967297", "1", "1").date.get().year, 4294967297);
  EXPECT_THROW(dateOf("12.0", "1", "1").date.get(), base::ConversionError);
  const LocalTime fraction = [] {
    pugi::xml_document doc;
    doc.load_string(date("D", "2026", "1", "1", "25", "75", "30.5").c_str());
    return readLocalTime(doc.first_child()).at(0);
  }();
  // Unlike month and day, the hour and minute are kept as sent, even beyond 23 and 59. A fraction
  // in the seconds is a conversion failure.
  EXPECT_EQ(fraction.hour.get(), 25);
  EXPECT_EQ(fraction.minute.get(), 75);
  EXPECT_THROW(fraction.second.get(), base::ConversionError);
}

TEST(RyxSettingsReply, RepeatedElementsWithAMissingPartCostNothing) {
  // 2000 IDs, kinds and states but no EndDate: no combination can complete,
  // and none is walked.
  std::string entry = "<DeviceCertificateDetail>";
  // Three lists of 2000 would make 8,000,000,000 combinations, so a reader that walked them before
  // noticing the missing EndDate would not finish in reasonable time.
  for (int i = 0; i < 2000; ++i)
    entry += "<CertificateID>1</CertificateID><CertificateType>1</CertificateType><RegistrationState>1</RegistrationState>";
  entry += "<IssuerDN/><SubjectDN/>" + date("StartDate", "1", "1", "1") + "</DeviceCertificateDetail>";
  pugi::xml_document doc;
  doc.load_string(entry.c_str());
  EXPECT_TRUE(readDeviceCertificateDetail(doc.first_child()).empty());
}

TEST(RyxSettingsReply, CertificateDetailFields) {
  auto details = [](const std::string& inner) {
    pugi::xml_document doc;
    // parse_ws_pcdata keeps text nodes made only of white space, which pugixml drops by default.
    doc.load_string(("<CertificateDetail>" + inner + "</CertificateDetail>").c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
    std::string out;
    for (const auto& d : readCertificateDetail(doc.first_child())) out += "(" + d.organization + "|" + d.email + ")";
    return out;
  };
  // Text is taken over with its blanks, and a field without an element stays empty.
  EXPECT_EQ(details("<Organization> Acme </Organization>"), "( Acme |)");
  // A prefixed name, a lower-case name and a nested element do not match Organization. Only the
  // last, empty element does, which leaves one detail with no text.
  EXPECT_EQ(details("<x:Organization>A</x:Organization><organization>B</organization><Y><Organization>C</Organization>"
                    "</Y><Organization/>"),
            "(|)");
  // Repeated fields multiply: two organizations and two emails give four details, with the later
  // field changing fastest.
  EXPECT_EQ(details("<Organization>A</Organization><Organization>B</Organization><Email>X</Email><Email>Y</Email>"),
            "(A|X)(A|Y)(B|X)(B|Y)");
}

TEST(RyxSettingsText, RecordForms) {
  RyxSettings s = read(required);
  s.autoResetSetting.resetScreen = -1;
  // A negative number inside Just gets parentheses, while one standing directly as a record field,
  // such as the zone hour below, does not.
  EXPECT_EQ(base::show(s.autoResetSetting),
            "AutoResetSetting {resetEnabled = True, resetTimeout = 60, resetScreen = Just (-1)}");
  EXPECT_EQ(base::show(s.mfpDateTime),
            "MFPDateTime {year = 2024, month = 3, day = 9, hour = 7, minute = 5, tzHour = -5, tzMinute = 30}");
  // List entries are separated by a comma without a blank, whereas record fields have a blank
  // after theirs.
  EXPECT_EQ(base::show(std::vector<TCPSocketsSetting>{s.tcpSockets, s.tcpSockets}),
            "[TCPSocketsSetting {socketsEnabled = True, socketsSSL = False, socketsPort = 59158, socketsSSLPort = "
            "59159},TCPSocketsSetting {socketsEnabled = True, socketsSSL = False, socketsPort = 59158, "
            "socketsSSLPort = 59159}]");
  const std::string top = base::show(s);
  // At precedence 11, that of a function argument in Haskell's Show convention, a record is put in
  // parentheses; top-level text has none.
  EXPECT_EQ(showsPrec(11, s), "(" + top + ")");
  EXPECT_NE(top.find("certificateSettings = [], davSetting = Nothing"), std::string::npos);
  EXPECT_TRUE(top.ends_with("xwsSettings = Nothing, kioskSettings = Nothing, webBrowserEnableSet = Nothing}"));
}

TEST(RyxSettingsText, DeviceCertificateBlock) {
  const RyxSettings s = read(required + newCertificate);
  const auto& certs = deviceCertificates(s.certificateSettings[0]);
  const std::string block = showDeviceCertificate(certs[2]);
  // The ID is right-aligned to five places, so -5 gets three blanks before it. The longer 123456
  // checked further down is written in full and not cut.
  EXPECT_TRUE(block.starts_with("  |-------------------------+\n  |  Certificate     :    -5|\n"));
  EXPECT_NE(block.find("  |  No CertType or RegType\n"), std::string::npos);
  EXPECT_NE(block.find("  |  Start Date         : 0815-01-02 10:20:30\n"), std::string::npos);
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 24);
  EXPECT_NE(showDeviceCertificate(certs[1]).find(": 123456|"), std::string::npos);
  EXPECT_NE(showDeviceCertificate(certs[1]).find("  RegType            : Reserved 9\n"), std::string::npos);
  EXPECT_EQ(showCertificateDetail(CertificateDetail{}),
            "  Organization       : \n  Organization Unit  : \n  City               : \n  State              : \n"
            "  Country            : \n  Email              : ");
  const CertificateSetting legacy = read(required + legacyCertificate).certificateSettings[0];
  // A certificate setting shows as its report text, not in record form, and this holds inside a
  // list too.
  EXPECT_EQ(base::show(std::vector<CertificateSetting>{legacy, legacy}),
            "[" + showCertificateSettings(legacy) + "," + showCertificateSettings(legacy) + "]");
  // Widths are minimums, and the sign counts towards them: -5 already fills %02d and gets no zero.
  EXPECT_EQ(printfToString("%d|%5d|%02d|%02d|%s", {std::int64_t{-5}, std::int64_t{7}, std::int64_t{-5},
                                                   std::int64_t{123}, std::string("x")}),
            "-5|    7|-5|123|x");
}

TEST(RyxSettingsText, SecurityModeEnumeration) {
  using enum SecurityModeType;
  EXPECT_EQ(securityModesFrom(WebModeNoSSL), (std::vector{WebModeNoSSL, WebModeAdminOnly, WebModeUserAndAdmin}));
  // An upward range whose start lies beyond its end is empty, not reversed.
  EXPECT_EQ(securityModesFromTo(WebModeUserAndAdmin, WebModeNoSSL), std::vector<SecurityModeType>{});
  // The first two values set the step. Here it is -1, so the list runs down to the first mode.
  EXPECT_EQ(securityModesFromThen(WebModeUserAndAdmin, WebModeAdminOnly),
            (std::vector{WebModeUserAndAdmin, WebModeAdminOnly, WebModeNoSSL}));
  // A step of 2 from the first mode reaches the last one and stops there.
  EXPECT_EQ(securityModesFromThen(WebModeNoSSL, WebModeUserAndAdmin), (std::vector{WebModeNoSSL, WebModeUserAndAdmin}));
  EXPECT_EQ(securityModesFromThenTo(WebModeNoSSL, WebModeAdminOnly, WebModeAdminOnly),
            (std::vector{WebModeNoSSL, WebModeAdminOnly}));
  // Stepping works between neighbours only; at either end it throws, as the table below checks.
  EXPECT_EQ(succSecurityMode(WebModeNoSSL), WebModeAdminOnly);
  EXPECT_EQ(predSecurityMode(WebModeUserAndAdmin), WebModeAdminOnly);
  // Index lookup counts from 0 to 2, unlike the reply texts 1 to 3. Both neighbours of that range,
  // -1 and 3, must be refused.
  const std::pair<std::function<void()>, std::string> failures[] = {
      {[] { succSecurityMode(WebModeUserAndAdmin); },
       "succ{SecurityModeType}: tried to take `succ' of last tag in enumeration"},
      {[] { predSecurityMode(WebModeNoSSL); }, "pred{SecurityModeType}: tried to take `pred' of first tag in enumeration"},
      {[] { securityModeFromIndex(3); }, "toEnum{SecurityModeType}: tag (3) is outside of enumeration's range (0,2)"},
      {[] { securityModeFromIndex(-1); }, "toEnum{SecurityModeType}: tag (-1) is outside of enumeration's range (0,2)"},
  };
  for (const auto& [f, text] : failures) {
    try {
      f();
      ADD_FAILURE() << text;
    } catch (const base::ProgrammingError& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  // Mode texts must match exactly, so 02 is refused although it is the number 2. A type text such
  // as 01 is likewise no known type, but it is kept as unknown with its number 1.
  EXPECT_EQ(getSecurityMode("3"), WebModeUserAndAdmin);
  EXPECT_THROW(getSecurityMode("02"), base::ConversionError);
  EXPECT_EQ(certificateTypeFromText("01").unknownCode.get(), 1);
  EXPECT_EQ(registrationStateFromText("0"), RegistrationState::unknown(0));
  // Unknown types compare by their number, so two different unknown ones are not equal.
  EXPECT_NE(certificateTypeFromText("7"), certificateTypeFromText("8"));
}

TEST(RyxSettingsQueries, Queries) {
  RyxSettings s = read(required);
  // A reported screen wins over the family default; only after the reset below does the family
  // decide, giving 3 or 2.
  EXPECT_EQ(resetScreenOrDefault(deviceOf(MFPFamily::Orvo), s), 5);
  s.autoResetSetting.resetScreen.reset();
  EXPECT_EQ(resetScreenOrDefault(deviceOf(MFPFamily::Ketla), s), 3);
  EXPECT_EQ(resetScreenOrDefault(deviceOf(MFPFamily::Vorna), s), 3);
  EXPECT_EQ(resetScreenOrDefault(deviceOf(MFPFamily::UnknownTO), s), 2);
  // With the section absent the answer is empty, which callers must keep apart from a reported
  // false.
  EXPECT_FALSE(deviceXwsEnabled(s));
  EXPECT_FALSE(xwsClientSocketEnabled(s));
  EXPECT_FALSE(xwsWebApiPort(s));
  EXPECT_FALSE(davUsesSsl(s));
  EXPECT_FALSE(settingsUseSsl(s));
  // The port is absent although the section is present, so the port query still answers empty
  // further down.
  s.xwsSettings = XWSSetting{false, 8090, true, std::nullopt};
  s.kioskSettings = KioskSetting{false, base::Deferred<int>(7), std::nullopt};
  s.davSetting = WebDavSetting{true, SSLSupport::SSLOnly};
  EXPECT_EQ(deviceXwsEnabled(s), std::optional<bool>(false));
  EXPECT_EQ(xwsClientSocketEnabled(s), std::optional<bool>(true));
  EXPECT_FALSE(xwsWebApiPort(s));
  // Application 7 is set, but it is withheld until the kiosk mode is switched on.
  EXPECT_FALSE(kioskApplicationIfEnabled(s));
  EXPECT_TRUE(davUsesSsl(s));
  s.kioskSettings->kioskEnabled = true;
  EXPECT_EQ(kioskApplicationIfEnabled(s)->get(), 7);
}

class RyxSettingsQuery : public ::testing::Test {
 protected:
  testsupport::ScopedDeviceSettings settings_{testsupport::defaultDeviceSettings};
};

TEST_F(RyxSettingsQuery, RequestTextAndOperatorGuard) {
  // The key contains characters that XML text has to escape, so the golden request also covers the
  // escaping.
  const ApiInfo info{{6, 3, 7}, Lock{"K3Y<&"}, ApiAuth{"api", "pw"}};
  expectGolden("remotesetup-get.xml", getRemoteSetupRequest(info));
  // An unreachable address: only the guard keeps the call from failing.
  const MFPDevice device = deviceOf(MFPFamily::Orvo);
  // A user login is refused with an error value, while having no login at all is treated as a
  // programming error and throws.
  const auto refused = getRyxSettings(device, ApiInfo{{6, 3, 7}, UserLogin{"u", "p"}, std::nullopt});
  EXPECT_EQ(refused.error(), (ErrorPair{999, "MFP not locked."}));
  EXPECT_THROW(getRyxSettings(device, ApiInfo{{6, 3, 7}, NoLogin{}, std::nullopt}), base::ProgrammingError);
  // The body holds a complete settings record, yet the error status wins and the record is not
  // returned.
  EXPECT_EQ(checkOrbitApiReply(readRemoteSetupReply, testing::errorReply(7, "Busy", required)).error(),
            (ErrorPair{7, "Busy"}));
}

}  // namespace
}  // namespace zell
