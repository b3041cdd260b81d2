/*
 * Checks the requests that change a device's remote setup and the reading of the reboot indication
 * in the answer. A section function builds the settings as XML elements, remoteSetupRequest places
 * them behind the function version and the operator block, and renderOrbitApiMessage turns the
 * result into text. The functions that write to a device refuse a plain login before they contact
 * it. readRebootType reports a failed result first and otherwise needs exactly one RebootType
 * element.
 */
#include "libzell/Network/Deskra/API/Ryx/SetRemoteSetup.hpp"

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "support/Golden.hpp"
#include "support/PeerProcess.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

// Returned as stored, with no line break removed, so a golden file has to end exactly where the
// rendered text ends.
std::string golden(const std::string& name) { return testsupport::readGolden("libzell/Network/Deskra/golden/" + name); }

const ApiInfo lockedInfo{FunctionVersion{6, 3, 8}, Lock{"K"}, std::nullopt};

TEST(RemoteSetupRequest, EachSectionFollowsFunctionVersionAndOperator) {
  const testsupport::ScopedDeviceSettings settings(testsupport::defaultDeviceSettings);
  const std::pair<RemoteSetupSection, std::string> cases[] = {
      {xwsSettingSection(true, 8090, 8091, true), "remotesetup-xws.xml"},
      {orbitApiSettingSection(50001, 50003, SSLSupport::SSLOnly), "remotesetup-orbitapi-ssl.xml"},
      {autoResetSection(3, 3), "remotesetup-autoreset.xml"},
      {webDavSettingSection(SSLSupport::SSLOnly), "remotesetup-webdav.xml"},
      {specifiedAppModeSection(), "remotesetup-kiosk.xml"},
  };
  for (const auto& [section, file] : cases) {
    EXPECT_EQ(renderOrbitApiMessage(remoteSetupRequest(lockedInfo, section)), golden(file)) << file;
  }
  // The function that builds the whole request in one call has to give the same text as its
  // section placed by remoteSetupRequest.
  EXPECT_EQ(renderOrbitApiMessage(orbitApiSettingRequest(50001, 50003, SSLSupport::SSLOnly, lockedInfo)),
            golden("remotesetup-orbitapi-ssl.xml"));
}

TEST(RemoteSetupRequest, SectionValues) {
  // The XWS switches are written as 1 for false and 2 for true; SSLNone is 1 and SSLAndPlain is 3.
  // Numbers go out as given: ports 0 and -1 appear unchanged in the first case.
  // autoResetSection(2, 9) puts 2 into PriorityFunction and 9 into Time.
  const std::pair<RemoteSetupSection, std::string> cases[] = {
      {xwsSettingSection(false, 0, -1, false),
       "<XWSSetting><SettingEnable>1</SettingEnable><WebServerPortNo>0</WebServerPortNo><ClientSocketEnable>1"
       "</ClientSocketEnable><ApplicationPortNo>-1</ApplicationPortNo></XWSSetting>"},
      {xwsSettingSection(true, 1, 2, false),
       "<XWSSetting><SettingEnable>2</SettingEnable><WebServerPortNo>1</WebServerPortNo><ClientSocketEnable>1"
       "</ClientSocketEnable><ApplicationPortNo>2</ApplicationPortNo></XWSSetting>"},
      {autoResetSection(2, 9),
       "<SystemAutoResetSetting><PriorityFunction>2</PriorityFunction><AutoReset><Enable>2</Enable><Time>9</Time>"
       "</AutoReset></SystemAutoResetSetting>"},
      {webDavSettingSection(SSLSupport::SSLNone),
       "<WebDAVSetting><Enable>2</Enable><UseSslSettingType>1</UseSslSettingType><InitialPasswordSetting>"
       "<Initialize>1</Initialize></InitialPasswordSetting></WebDAVSetting>"},
      {webDavSettingSection(SSLSupport::SSLAndPlain),
       "<WebDAVSetting><Enable>2</Enable><UseSslSettingType>3</UseSslSettingType><InitialPasswordSetting>"
       "<Initialize>1</Initialize></InitialPasswordSetting></WebDAVSetting>"},
      {orbitApiSettingSection(50001, 50003, SSLSupport::SSLNone),
       "<OrbitAPISetting><PortNo>50001</PortNo><SslPortNo>50003</SslPortNo><UseSsl>1</UseSsl><Authentication>"
       "<Enable>1</Enable><Name></Name><Password></Password></Authentication></OrbitAPISetting>"},
  };
  for (const auto& [section, text] : cases) EXPECT_EQ(writeXml(section), text);
}

TEST(RemoteSetupRequest, SectionOfSeveralElementsIsPlacedUnwrapped) {
  // A section is a list of elements; both must land directly after OperatorInfo, with no element
  // around them.
  const RemoteSetupSection two{xmlTextElement("A", "1"), xmlTextElement("B", "2")};
  const std::string text = renderOrbitApiMessage(remoteSetupRequest(lockedInfo, two));
  EXPECT_NE(text.find("<AuthKey>K</AuthKey></OperatorInfo><A>1</A><B>2</B></api:AppReqExtSetRemoteSetup>"),
            std::string::npos)
      << text;
}

// A device nobody listens for: any request would raise a connection error.
MFPDevice silentDevice() {
  // Static, so that the port stays held after the function returns. A local object would be gone
  // by then, while the device still points at its port number.
  static const testsupport::HeldPort refusing;
  return testing::webPlatformDevice(MFPFamily::Calvendy, "127.0.0.1",
                                    Comm{true, false, refusing.port(), SSLSupport::SSLNone});
}

TEST(RemoteSetupWrite, PlainLoginIsRefusedBeforeAnythingIsSent) {
  const auto dev = silentDevice();
  const FunctionVersion fv{6, 3, 8};
  const Login plain = UserLogin{"admin", "pw"};
  const ErrorPair notLocked{999, "MFP not locked."};
  // A connection attempt would raise an error, so getting the 999 pair back shows that the login
  // was judged first.
  EXPECT_EQ(setXwsSettings(dev, fv, plain, std::nullopt, true, 8090, 8091, true).error(), notLocked);
  EXPECT_EQ(setAutoResetSetting(dev, fv, plain, std::nullopt, 3, 3).error(), notLocked);
  EXPECT_EQ(setWebDavSetting(dev, fv, plain, std::nullopt, SSLSupport::SSLOnly).error(), notLocked);
  EXPECT_EQ(disableSpecifiedAppMode(dev, fv, plain, std::nullopt).error(), notLocked);
  EXPECT_EQ(enableOrbitApiSsl(dev, fv, plain, std::nullopt).error(), notLocked);
  // An API account makes no difference; the login alone decides.
  EXPECT_EQ(disableOrbitApiSsl(dev, ApiInfo{fv, plain, ApiAuth{"u", "p"}}).error(), notLocked);
}

TEST(RemoteSetupWrite, NoOperatorCannotBeBuilt) {
  // NoLogin does not get the 999 pair of a plain login: it fails with a ProgrammingError instead,
  // still before any connection is tried.
  EXPECT_THROW(setXwsSettings(silentDevice(), ApiInfo{FunctionVersion{6, 3, 8}, NoLogin{}, std::nullopt}, true, 1, 2,
                              true),
               base::ProgrammingError);
}

// Puts inner straight into the answer element, so a test can place Result and RebootType side by
// side.
std::string writeReply(const std::string& inner) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<api:AppResExtSetRemoteSetup xmlns:api=\"urn:x\">" +
         inner + "</api:AppResExtSetRemoteSetup></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
const std::string okResult = "<Result><ResultInfo>1</ResultInfo></Result>";

TEST(ReadRebootType, TextRule) {
  // The text is compared whole and untrimmed: 1 and 2 have their own meaning, and the other texts
  // here, such as 01, 12 or a 1 with a blank before it, count as no reboot required. This is
  // stricter than ResultInfo, which tolerates white space.
  const std::pair<std::string, RebootType> cases[] = {
      {"1", RebootType::RebootImmediately}, {"2", RebootType::RebootRequired}, {"3", RebootType::RebootNotRequired},
      {"0", RebootType::RebootNotRequired}, {"12", RebootType::RebootNotRequired}, {"01", RebootType::RebootNotRequired},
      {" 1", RebootType::RebootNotRequired}, {"1\n", RebootType::RebootNotRequired},
  };
  for (const auto& [text, type] : cases) {
    const auto r = readRebootType(writeReply(okResult + "<RebootType>" + text + "</RebootType>"));
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(*r, type) << text;
  }
  // Found at any depth.
  EXPECT_EQ(readRebootType(writeReply(okResult + "<a><b><RebootType>2</RebootType></b></a>")).value(),
            RebootType::RebootRequired);
}

TEST(ReadRebootType, ErrorsAndMissingIndication) {
  // A failed result wins over the indication: the RebootType of 1 in this reply is ignored and
  // code 21 comes back.
  EXPECT_EQ(readRebootType(writeReply("<Result><ResultInfo>2</ResultInfo><Code>21</Code><Description>Certificate is "
                                      "not registered</Description></Result><RebootType>1</RebootType>"))
                .error(),
            (ErrorPair{21, "Certificate is not registered"}));
  // A missing element, an empty one, two equal ones and one with a prefix each count as no usable
  // indication. That is a UserError and not RebootNotRequired, so a missing element and an unknown
  // text end differently.
  for (const auto& inner : {okResult, okResult + "<RebootType></RebootType>",
                            okResult + "<RebootType>1</RebootType><RebootType>1</RebootType>",
                            okResult + "<x:RebootType xmlns:x=\"urn:x\">1</x:RebootType>"}) {
    try {
      readRebootType(writeReply(inner));
      ADD_FAILURE() << inner;
    } catch (const base::UserError& e) {
      EXPECT_STREQ(e.what(), "Pattern match failure in do expression at Network\\Deskra\\API\\Ryx\\Types:39:13-15");
    }
  }
}

TEST(RebootType, TextForms) {
  EXPECT_EQ(base::show(RebootType::RebootImmediately), "Rebooting immediately.");
  EXPECT_EQ(base::show(RebootType::RebootRequired), "Reboot required.");
  EXPECT_EQ(base::show(RebootType::RebootNotRequired), "No reboot required.");
  // The optional form puts the word Just in front and adds no parentheses, although the text has
  // several words.
  EXPECT_EQ(base::show(std::optional<RebootType>(RebootType::RebootRequired)), "Just Reboot required.");
}

}  // namespace
}  // namespace zell
