// The capability probe and one OrbitAPI call each way, over loopback against
// the simulated MFP.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/Errors.hpp"
#include "base/Json.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/Capabilities.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "support/Golden.hpp"
#include "support/SimMfp.hpp"
#include "ScopedDeviceSettings.hpp"

namespace {

using namespace zell;

std::string descriptionFixture(const std::string& name) { return testsupport::readGolden("sim/fixtures/description/" + name); }

// The simulator sits behind a pointer so that it is started only after SetUp has found the
// programs. GTEST_SKIP returns from SetUp at once and the test body is not run, so no test meets
// the null pointer.
class SimDeviceProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    sim_ = std::make_unique<testsupport::SimMfp>();
  }
  // The device serves this fixture as its description.
  void describeWith(const std::string& fixture) {
    // The XML travels as a JSON string, so writeJson has to escape its quotes and line breaks.
    sim_->setState(base::writeJson(base::Json{{"description", descriptionFixture(fixture)}}));
  }
  std::unique_ptr<testsupport::SimMfp> sim_;
};

TEST_F(SimDeviceProbe, ReadsTheDescriptionIntoADevice) {
  describeWith("calvendy-xws20.xml");
  const std::optional<MFPDevice> device = queryDeviceDescription(sim_->httpHost());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->address, sim_->httpHost());
  EXPECT_EQ(device->mfpFamily, MFPFamily::Calvendy);
  EXPECT_EQ(device->mac.get(), "00:20:A1:B2:C3:D4");
  // These settings come from the description, not from the connection: 50001 is the port the
  // fixture announces, while the probe itself went to httpHost().
  EXPECT_EQ(device->comm, (Comm{true, true, 50001, SSLSupport::SSLAndPlain}));
  EXPECT_EQ(device->fvs.size(), 3u);
  EXPECT_EQ(device->cardReaders.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<XWSv20>(device->xwsVersion));

  const auto requests = sim_->requestsOn("http");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/OrbitAPI/DeviceDescription/");
  EXPECT_EQ(requests[0].header("User-Agent"), "zell/0.0.2");
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST_F(SimDeviceProbe, CountRuleOutcomes) {
  // Zero devices and two devices end in this same text, so a caller cannot tell the two cases
  // apart by the message.
  const std::string failure = "Pattern match failure in do expression at Network\\Deskra\\Capabilities:177:13-17";
  // Not XML: no device, no error.
  describeWith("no-declaration.xml");
  EXPECT_EQ(queryDeviceDescription(sim_->httpHost()), std::nullopt);
  // No device, or several: the input/output error of the user kind.
  for (const char* fixture : {"missing-udn.xml", "two-xws-versions.xml"}) {
    describeWith(fixture);
    // A hand-written try block is used because EXPECT_THROW cannot look at the message.
    // ADD_FAILURE catches the case where nothing is thrown.
    try {
      queryDeviceDescription(sim_->httpHost());
      ADD_FAILURE() << fixture;
    } catch (const base::UserError& e) {
      EXPECT_EQ(e.what(), failure) << fixture;
    }
  }
  // An error page in XML: the status is not looked at, the count is.
  sim_->script({.path = "/OrbitAPI/DeviceDescription/", .status = 404, .body = descriptionFixture("error-page.xml")});
  // Despite the 404 the page is parsed like any description. It yields zero devices, and that
  // count is what raises the error.
  EXPECT_THROW(queryDeviceDescription(sim_->httpHost()), base::IOError);
}

TEST_F(SimDeviceProbe, TransportErrorsPassThrough) {
  sim_->script({.path = "/OrbitAPI/DeviceDescription/", .reset = true});
  EXPECT_THROW(queryDeviceDescription(sim_->httpHost()), http::HttpClientError);
  // This name cannot be a host, and the failure has the same type as the reset connection above,
  // so callers need to handle only one.
  EXPECT_THROW(queryDeviceDescription("bad host/"), http::HttpClientError);
}

// ---------------------------------------------------------------------------
// OrbitAPI calls

class SimOrbitApiCall : public SimDeviceProbe {
 protected:
  // The probed device, its OrbitAPI on the simulator's http or https port.
  MFPDevice device(bool ssl = false) {
    describeWith("calvendy-xws20.xml");
    MFPDevice d = *queryDeviceDescription(sim_->httpHost());
    // The probed device still holds the address and port 50001 of the description, where nothing
    // of the simulator is expected. Both are replaced before any OrbitAPI call. Clearing comes
    // last, so the probe's GET is not counted by the tests.
    d.address = sim_->address();
    d.comm = Comm{true, ssl, ssl ? sim_->httpsPort() : sim_->httpPort(), SSLSupport::SSLAndPlain};
    sim_->clear();
    return d;
  }
  void force(const std::string& operation, const base::Json& outcome) {
    sim_->setState(base::writeJson(base::Json{{"orbit_outcomes", {{operation, outcome}}}}));
  }
  // The key and the API credentials reappear in the envelope that RoundTripEachOutcome compares,
  // so the two have to be changed together.
  const ApiInfo locked_{{1, 3, 0}, Lock{"4F2A9C"}, ApiAuth{"apiadmin", "api-secret"}};
};

using Outcome = std::expected<std::string, ErrorPair>;

// requireLockedOperator runs the inner function only for a Lock. A UserLogin gives error 999 and
// NoLogin throws, in both cases before any request. From a successful reply the first ResultInfo
// text is returned as it stands; at(0) throws if there is none.
Outcome reboot(const MFPDevice& device, const ApiInfo& info) {
  return requireLockedOperator(info, [&] {
    return callOrbitApi(device, info, "AppReqExtRebootRemoteSetup",
                        {functionVersionElement(info.fv), operGenerator(info.operator_)},
                        [](const std::string& reply) {
                          return runXmlReader([](pugi::xml_node r) { return elementTexts(r, "ResultInfo"); }, reply)
                              .at(0);
                        });
  });
}

TEST_F(SimOrbitApiCall, RoundTripEachOutcome) {
  // The settings have to be in place before the calls, because the namespaces in the expected
  // envelope and the SOAPAction header are taken from them.
  const testsupport::ScopedDeviceSettings settings(testsupport::goldenOrbitNamespaces);
  const MFPDevice d = device();
  force("AppReqExtRebootRemoteSetup", {{"result", 0}});
  EXPECT_EQ(reboot(d, locked_), Outcome("0"));

  // Taken after the first call only; the two failing calls further down would raise the count.
  const auto requests = sim_->requestsOn("http");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/OrbitAPI");
  EXPECT_EQ(requests[0].operation, "AppReqExtRebootRemoteSetup");
  EXPECT_EQ(requests[0].header("SOAPAction"), deviceSettings().orbitApiServiceNamespace);
  // The body is compared character by character, so element order and the absence of whitespace
  // count. The function version {1, 3, 0} shows up as ApplicationType 1, Major 3 and Minor 0.
  EXPECT_EQ(requests[0].body,
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
            "<SOAP-ENV:Header><apih:AppReqHeader xmlns:apih=\"http://orbit.example/Header/ExtOrbitAPI\">"
            "<ApplicationID>0</ApplicationID><UserName>apiadmin</UserName><Password>api-secret</Password>"
            "<Version><Major>101</Major><Minor>0</Minor></Version></apih:AppReqHeader></SOAP-ENV:Header>"
            "<SOAP-ENV:Body><api:AppReqExtRebootRemoteSetup xmlns:api=\"http://orbit.example/service/ExtOrbitAPI\">"
            "<FunctionVersion><ApplicationType>1</ApplicationType><Major>3</Major><Minor>0</Minor><Special/>"
            "</FunctionVersion><OperatorInfo><AuthKey>4F2A9C</AuthKey></OperatorInfo>"
            "</api:AppReqExtRebootRemoteSetup></SOAP-ENV:Body></SOAP-ENV:Envelope>");

  force("AppReqExtRebootRemoteSetup", {{"code", 12}, {"description", "Device busy"}});
  EXPECT_EQ(reboot(d, locked_), Outcome(std::unexpected(ErrorPair{12, "Device busy"})));
  force("AppReqExtRebootRemoteSetup", {{"fault", "Busy"}});
  EXPECT_EQ(reboot(d, locked_), Outcome(std::unexpected(ErrorPair{500, "Busy"})));
}

TEST_F(SimOrbitApiCall, OverHttpsToo) {
  const MFPDevice d = device(true);
  // A result of 1 is used to show that the text is passed through and not reduced to a fixed
  // success value.
  force("AppReqExtRebootRemoteSetup", {{"result", 1}});
  EXPECT_EQ(reboot(d, locked_), Outcome("1"));
  EXPECT_EQ(sim_->requestsOn("https").size(), 1u);
}

TEST_F(SimOrbitApiCall, PlainLoginSendsNothing) {
  const MFPDevice d = device();
  const ApiInfo plain{{1, 3, 0}, UserLogin{"admin", "pw"}, std::nullopt};
  EXPECT_EQ(reboot(d, plain), Outcome(std::unexpected(ErrorPair{999, "MFP not locked."})));
  const ApiInfo none{{1, 3, 0}, NoLogin{}, std::nullopt};
  // An operator missing altogether counts as a mistake in the calling code, so it is thrown and
  // not returned as an ErrorPair.
  EXPECT_THROW(reboot(d, none), base::ProgrammingError);
  EXPECT_TRUE(sim_->requests().empty());
}

}  // namespace
