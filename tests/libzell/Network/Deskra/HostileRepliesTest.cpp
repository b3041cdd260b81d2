// Replies a hostile MFP could send: the readers' memory stays in proportion
// to the reply (checked in a child process under an address-space limit).

#include <gtest/gtest.h>

#include <string>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"
#include "libzell/Network/Deskra/API/RyxFixtures.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceInformation.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "support/MemoryLimit.hpp"

namespace zell {
namespace {

// What a reader may use here; each of the replies below took gigabytes when
// combinations copied long texts and lists freely.
constexpr std::size_t memoryBound = std::size_t{512} << 20;

std::string times(int n, const std::string& text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

const std::string tcp =
    "<TcpSocketSetting><Enable>2</Enable><UseSsl>1</UseSsl><PortNo>59158</PortNo><SslPortNo>59159</SslPortNo>"
    "</TcpSocketSetting>";
const std::string reset =
    "<SystemAutoResetSetting><AutoReset><Enable>2</Enable><Time>60</Time></AutoReset></SystemAutoResetSetting>";
const std::string clock =
    "<DateTimeSetting><Year>2024</Year><Month>3</Month><Day>9</Day><Hour>7</Hour><Minute>5</Minute>"
    "<TimeZone><Hour>-5</Hour><Minute>30</Minute></TimeZone></DateTimeSetting>";

std::string date(const std::string& tag) {
  return "<" + tag + "><Year>2026</Year><Month>3</Month><Day>5</Day><Hour>1</Hour><Minute>2</Minute><Second>3</Second></" +
         tag + ">";
}

// A newer-shape certificate setting: `certificates` device certificates, and
// `repeats` copies of each of its own three fields.
std::string certificateSetting(int certificates, int repeats) {
  const std::string dn = "<Organization>Example Organisation With A Longer Name</Organization>"
                         "<OrganizationUnit>Printing</OrganizationUnit><Email>pki@example.test</Email>";
  const std::string one = "<DeviceCertificateDetail><CertificateID>1</CertificateID><IssuerDN>" + dn +
                          "</IssuerDN><SubjectDN>" + dn + "</SubjectDN>" + date("StartDate") + date("EndDate") +
                          "</DeviceCertificateDetail>";
  return "<CertificateSetting>" +
         times(repeats, "<EncryptionStrengthType>2</EncryptionStrengthType><SecurityModeType>2</SecurityModeType>"
                        "<CertificateID>1</CertificateID>") +
         "<List>" + times(certificates, one) + "</List></CertificateSetting>";
}

void expectWithinBound(const std::function<void()>& read) {
  if (!testsupport::memoryLimitsApply()) GTEST_SKIP() << "address-space limits mean nothing under AddressSanitizer";
  const auto outcome = testsupport::runWithMemoryLimit(memoryBound, read);
  EXPECT_TRUE(outcome.ok) << outcome.what;
}

TEST(HostileReplies, RemoteSetupReadStopsAtItsLimitInTheCertificateSettings) {
  // Certificate settings whose three fields repeat 50 times, beside 100
  // device certificates: every combination used to copy the whole list.
  const std::string certificates = certificateSetting(100, 50);
  // The other required sections missing: no record, and nothing more read.
  expectWithinBound([&] {
    try {
      readRemoteSetupReply(testing::okReply(certificates));
      throw std::runtime_error("a reply without its sections read as settings");
    } catch (const base::UserError& e) {
      if (std::string(e.what()) != ryxSettingsFailure) throw;
    }
  });
  // Every section present: the one record holds the first two combinations.
  expectWithinBound([&] {
    const RyxSettings s = readRemoteSetupReply(testing::okReply(tcp + reset + clock + certificates));
    if (s.certificateSettings.size() != 2 || deviceCertificates(s.certificateSettings[0]).size() != 100)
      throw std::runtime_error("unexpected certificate settings");
  });
}

TEST(HostileReplies, ReadersWithTheirDefaultLimitStayInProportionToTheReply) {
  // A long text beside short repeated elements: each combination copied it.
  const std::string longText(64 * 1024, 'x');
  const std::string deviceInfo = testing::okReply(
      "<DeviceInformation><SerialNo>" + longText + "</SerialNo>"
      "<PanelInformation><PhysicalSize><X>1</X><Y>1</Y></PhysicalSize><LogicalSize><X>1</X><Y>1</Y></LogicalSize>" +
      times(20, "<Color>1</Color>") + times(20, "<Depth>16</Depth>") + "</PanelInformation>" +
      "<HDD>" + times(20, "<Installed>2</Installed>") + "</HDD>" +
      "<SupportFunction><Scan>2</Scan><Print>2</Print><Copy>2</Copy><Fax>2</Fax><Fax2>1</Fax2><IFax>2</IFax>"
      "<IpAddressFax>1</IpAddressFax><UsbHostBoard>2</UsbHostBoard></SupportFunction>"
      "<AuthenticationInformation>" + times(20, "<AuthSetting>3</AuthSetting>") +
      "<TrackSetting>2</TrackSetting></AuthenticationInformation></DeviceInformation>");
  expectWithinBound([&] { (void)runXmlReader([](pugi::xml_node root) { return deviceInformationReader(root); }, deviceInfo); });

  // The certificate list copied into every combination of the other sections.
  const std::string ryx = testing::okReply(
      "<TcpSocketSetting>" + times(20, "<Enable>2</Enable>") + times(20, "<UseSsl>1</UseSsl>") +
      times(20, "<PortNo>1</PortNo>") + times(20, "<SslPortNo>2</SslPortNo>") + "</TcpSocketSetting>" + reset + clock +
      certificateSetting(100, 1) + "<CertificateSetting><CertificateDetail><Organization>" + longText +
      "</Organization></CertificateDetail></CertificateSetting>");
  expectWithinBound([&] { (void)runXmlReader([](pugi::xml_node root) { return readRyxSettings(root); }, ryx); });
}

// The budget ends a reading that would build too much, whatever the readers.
TEST(HostileReplies, ACombinationStopsWhenTheBudgetIsSpent) {
  const std::string reply = "<r><t>" + std::string(1 << 20, 'x') + "</t>" + times(1000, "<v>1</v>") + "</r>";
  const auto pairs = runXmlReader(
      [](pugi::xml_node root) {
        return eachCombination([](const std::string& t, const std::string& v) { return t + v; },
                               elementTexts(root, "t"), elementTexts(root, "v"));
      },
      reply);
  // 1 MiB and more per value, within 64 MiB and 32 bytes per byte of the reply.
  EXPECT_GT(pairs.size(), 2u);
  EXPECT_LT(pairs.size(), 1000u);
}

}  // namespace
}  // namespace zell
