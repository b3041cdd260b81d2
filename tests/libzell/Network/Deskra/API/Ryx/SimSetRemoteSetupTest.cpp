// Remote-setup writes against the simulated MFP's OrbitAPI.
#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "base/Json.hpp"
#include "libzell/Network/Deskra/API/Ryx/SetRemoteSetup.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "support/SimMfp.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

// Fixture that starts a fresh simulated MFP per test and points device at its plain HTTP port. A
// test sets the answer on sim, calls a setup function, then inspects the result or what sim
// received.
class SimSetRemoteSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<testsupport::SimMfp>();
    // The address and port are known only once sim exists, so this replaces the empty-address
    // device made by the member initializer. It has to follow the line that creates sim.
    device = testing::webPlatformDevice(MFPFamily::Calvendy, sim->address(),
                                        Comm{true, false, sim->httpPort(), SSLSupport::SSLNone});
  }
  // Without the key the result is an empty list, so a comparison then fails with a readable
  // difference instead of an error inside the JSON lookup.
  std::vector<std::string> sections() const {
    const auto s = base::Json::parse(sim->state());
    return s.contains("remote_setup_sections") ? s["remote_setup_sections"].get<std::vector<std::string>>()
                                               : std::vector<std::string>{};
  }

  // Declared before sim, so it is constructed first and destroyed last, and the scoped settings
  // outlast the simulator.
  testsupport::ScopedDeviceSettings settings{testsupport::defaultDeviceSettings};
  std::unique_ptr<testsupport::SimMfp> sim;
  MFPDevice device = testing::webPlatformDevice(MFPFamily::Calvendy, "");
  const FunctionVersion fv{6, 3, 8};
  const Login lock = Lock{"session-key"};
};

TEST_F(SimSetRemoteSetup, EachRebootAnswer) {
  const std::pair<const char*, RebootType> answers[] = {
      {"1", RebootType::RebootImmediately}, {"2", RebootType::RebootRequired}, {"3", RebootType::RebootNotRequired}};
  for (const auto& [text, type] : answers) {
    sim->setState(std::string(R"({"remote_setup_reboot": ")") + text + "\"}");
    EXPECT_EQ(setXwsSettings(device, fv, lock, std::nullopt, true, 8090, 8091, true).value(), type) << text;
  }
  // back() is the request of the last loop pass, so the path and headers are checked for the "3"
  // answer alone.
  const auto request = sim->requestsOn("http").back();
  EXPECT_EQ(request.path, "/OrbitAPI");
  EXPECT_EQ(request.header("SOAPAction"), "http://www.deskra.example/service/ExtOrbitAPI");
  EXPECT_EQ(request.header("Content-Type"), "text/xml");
  EXPECT_EQ(request.header("charset"), "utf-8");
}

// The calls must stay in this order, since the expected list is compared element by element. In
// the XML an enabled switch is written as 2 and a disabled one as 1: disableSpecifiedAppMode gives
// Enable 1, and the arguments 2 and 9 become PriorityFunction 2 and Time 9.
TEST_F(SimSetRemoteSetup, EverySectionReachesTheDevice) {
  const ApiInfo info{fv, lock, ApiAuth{"api", "secret"}};
  ASSERT_TRUE(setXwsSettings(device, info, true, 8090, 8091, true).has_value());
  ASSERT_TRUE(setAutoResetSetting(device, info, 2, 9).has_value());
  ASSERT_TRUE(setWebDavSetting(device, info, SSLSupport::SSLOnly).has_value());
  ASSERT_TRUE(disableSpecifiedAppMode(device, info).has_value());
  EXPECT_EQ(sections(), (std::vector<std::string>{
                            "<XWSSetting><SettingEnable>2</SettingEnable><WebServerPortNo>8090</WebServerPortNo>"
                            "<ClientSocketEnable>2</ClientSocketEnable><ApplicationPortNo>8091</ApplicationPortNo>"
                            "</XWSSetting>",
                            "<SystemAutoResetSetting><PriorityFunction>2</PriorityFunction><AutoReset><Enable>2"
                            "</Enable><Time>9</Time></AutoReset></SystemAutoResetSetting>",
                            "<WebDAVSetting><Enable>2</Enable><UseSslSettingType>2</UseSslSettingType>"
                            "<InitialPasswordSetting><Initialize>1</Initialize></InitialPasswordSetting>"
                            "</WebDAVSetting>",
                            "<OrbitAPISetting><SpecifiedApplicationMode><Enable>1</Enable>"
                            "</SpecifiedApplicationMode></OrbitAPISetting>",
                        }));
}

TEST_F(SimSetRemoteSetup, SslSwitchGoesOutOverTheOldCommAndReturnsTheNewOne) {
  sim->setState(R"({"remote_setup_reboot": "2"})");
  const auto result = enableOrbitApiSsl(device, fv, lock, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(result->first, RebootType::RebootRequired);
  // Copying device and changing just comm makes the comparison also show that the other fields
  // came back untouched.
  MFPDevice expected = device;
  expected.comm = Comm{true, true, sim->httpPort(), SSLSupport::SSLOnly};
  EXPECT_EQ(result->second, expected);
  EXPECT_EQ(sim->requestsOn("http").size(), 1u);  // plain http, the old comm's port

  // This passes the original device, not result->second, because the new comm asks for SSL while
  // the simulator is being reached on its plain port.
  const auto off = disableOrbitApiSsl(device, ApiInfo{fv, lock, std::nullopt});
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->second.comm, (Comm{true, false, sim->httpPort(), SSLSupport::SSLNone}));
  EXPECT_NE(sections().back().find("<UseSsl>1</UseSsl>"), std::string::npos);
}

// A refusal keeps the device's own code and description, here 21. A fault has no such code and is
// reported as 500 with the fault text.
TEST_F(SimSetRemoteSetup, RefusalsAndFaults) {
  sim->setState(R"({"orbit_outcomes": {"AppReqExtSetRemoteSetup": {"code": 21, "description": "Certificate is not registered"}}})");
  EXPECT_EQ(enableOrbitApiSsl(device, fv, lock, std::nullopt).error(), (ErrorPair{21, "Certificate is not registered"}));
  sim->setState(R"({"orbit_outcomes": {"AppReqExtSetRemoteSetup": {"fault": "Busy"}}})");
  EXPECT_EQ(setWebDavSetting(device, fv, lock, std::nullopt, SSLSupport::SSLOnly).error(), (ErrorPair{500, "Busy"}));
}

// ResultInfo 1 marks success, yet the reply lacks the reboot value the function must return. That
// raises an exception instead of giving an ErrorPair.
TEST_F(SimSetRemoteSetup, ReplyWithoutRebootIndicationRaises) {
  sim->script({.listener = "http",
               .operation = "AppReqExtSetRemoteSetup",
               .body = "<r><Result><ResultInfo>1</ResultInfo></Result></r>"});
  EXPECT_THROW(setAutoResetSetting(device, fv, lock, std::nullopt, 3, 3), base::UserError);
}

// The login is checked before anything is sent: a UserLogin in place of a Lock gives error 999,
// and the simulator records no request.
TEST_F(SimSetRemoteSetup, PlainLoginSendsNothing) {
  EXPECT_EQ(setAutoResetSetting(device, fv, UserLogin{"admin", "pw"}, std::nullopt, 3, 3).error(),
            (ErrorPair{999, "MFP not locked."}));
  EXPECT_TRUE(sim->requests().empty());
}

}  // namespace
}  // namespace zell
