// Authentication and scan detail requests against the simulated MFP, over
// TLS.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "../../ScopedDeviceSettings.hpp"
#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/Setup/Registration.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "support/Golden.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimMfp.hpp"

namespace zell {
namespace {

using Outcome = std::expected<std::string, ErrorPair>;

// One detail request with the arguments of its golden text; application is
// the fixture's application of that kind (tests/sim/fixtures/session/).
struct Request {
  // Name of the golden file with the exact body to be sent; it also labels the failures of this
  // entry.
  const char* golden;
  // The number the request is meant for. It is handed to send as an argument, so a test can also
  // aim the same request at a number that is not registered.
  int application;
  // Hides the different parameter lists of the four setters behind one signature, so each test can
  // loop over them.
  std::function<Outcome(const MFPDevice&, const ApiInfo&, int application)> send;
  const char* stored;  // what the device then holds in the application's DetailSetting
};

// The hosts, ports and flags in each entry are the ones in its golden text, so change both
// together. The first two entries write to the same application 9, which is why each looks for a
// different fragment afterwards.
const Request requests[] = {
    {"short-authentication-details.xml", 9,
     [](const MFPDevice& d, const ApiInfo& i, int n) { return setShortAuthenticationDetails(d, i, n, "auth.example", 9443); },
     "<Title>Generic</Title>"},
    {"authentication-details.xml", 9,
     [](const MFPDevice& d, const ApiInfo& i, int n) { return setAuthenticationDetails(d, i, n, "10.0.0.5", 8080); },
     "<FolderID>AuthFolder</FolderID>"},
    {"browser-scan-details.xml", 7,
     [](const MFPDevice& d, const ApiInfo& i, int n) {
       // The address is passed with a raw "&"; turning it into valid XML is up to the request
       // builder, not the caller.
       return setBrowserScanDetails(d, i, n, "scan.example", 443, true, "http://127.0.0.1:8090/scan/index.py?a=1&b=2");
     },
     "<FolderID>Quenlow</FolderID>"},
    {"scan-typed-details.xml", 12,
     [](const MFPDevice& d, const ApiInfo& i, int n) { return setScanTypeDDetails(d, i, n, "scan.example", 8443, false, 3); },
     "<AuthenticationType>3</AuthenticationType>"},
};

// Runs the detail setters against a simulated MFP that is reached over TLS only. A test sends each
// entry of the table, then compares the result, the request as the device received it and the
// DetailSetting it kept.
class SimAuthScanDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    sim_ = std::make_unique<testsupport::SimMfp>();
    // Opens the session on the device directly, so that the key in locked is valid without a login
    // request, which would add to the counted requests.
    sim_->setState(R"({"session_key": "S3SSION"})");
  }

  MFPDevice device() const {
    return testing::webPlatformDevice(MFPFamily::Calvendy, sim_->address(),
                                      Comm{true, true, sim_->httpsPort(), SSLSupport::SSLOnly});
  }
  // The DetailSetting the device holds for the application.
  std::string stored(int application) const {
    // Looks for the number together with its tags, so 9 does not match an application 99. The
    // result runs from the start of DetailSetting to the end of the application's text, and is
    // empty if no application has the number.
    const auto state = nlohmann::json::parse(sim_->state());
    for (const auto& app : state["applications"]) {
      const std::string text = app.get<std::string>();
      if (text.find("<No>" + std::to_string(application) + "</No>") != std::string::npos)
        return text.substr(text.find("<DetailSetting"));
    }
    return {};
  }
  // Sets the answer to the one operation that all four setters use. The JSON is built and dumped,
  // so quotes and angle brackets in a description need no escaping by the caller.
  void force(const nlohmann::json& outcome) {
    sim_->setState(nlohmann::json{{"orbit_outcomes", {{"AppReqExtSetApplicationDetails", outcome}}}}.dump());
  }

  const ApiInfo locked{{6, 3, 8}, Lock{"S3SSION"}, std::nullopt};
  // The namespaces the golden texts were written with.
  testsupport::ScopedDeviceSettings settings_{[](DeviceSettings& s) { s = DeviceSettings{}; }};
  std::unique_ptr<testsupport::SimMfp> sim_;
};

TEST_F(SimAuthScanDetails, EachRequestIsAcceptedAndKept) {
  for (const Request& r : requests) {
    // Forgets the requests of the previous entry, so that exactly one is expected and sent[0]
    // belongs to this entry.
    sim_->clear();
    EXPECT_EQ(r.send(device(), locked, r.application), Outcome("App successfully Registered.")) << r.golden;
    const auto sent = sim_->requests();
    ASSERT_EQ(sent.size(), 1u) << r.golden;
    EXPECT_EQ(sent[0].listener, "https");
    EXPECT_EQ(sent[0].path, "/OrbitAPI");
    EXPECT_EQ(sent[0].body, testsupport::readGolden("libzell/Network/Deskra/golden/" + std::string(r.golden)));
    EXPECT_EQ(sent[0].header("charset"), "utf-8");
    EXPECT_EQ(sent[0].header("Content-Type"), "text/xml");
    // Written out in full, not read from the settings: it is the default service namespace, which
    // settings_ puts in force.
    EXPECT_EQ(sent[0].header("SOAPAction"), "http://www.deskra.example/service/ExtOrbitAPI");
    // An accepted answer alone does not show that the details were kept, so the stored text is
    // searched for a fragment typical of this request.
    EXPECT_NE(stored(r.application).find(r.stored), std::string::npos) << stored(r.application);
  }
}

TEST_F(SimAuthScanDetails, FailingResultsAndFaults) {
  const ApiInfo stale{{6, 3, 8}, Lock{"OLD"}, std::nullopt};
  for (const Request& r : requests) {
    // No answer is forced yet: the device itself refuses an unknown application with 4 and, below,
    // an outdated key with 2.
    EXPECT_EQ(r.send(device(), locked, 99), Outcome(std::unexpected(ErrorPair{4, "Application not registered."})))
        << r.golden;
    EXPECT_EQ(r.send(device(), stale, r.application), Outcome(std::unexpected(ErrorPair{2, "Invalid AuthKey."})))
        << r.golden;
    // The description contains markup characters, which have to come back unescaped and complete.
    force({{"code", 31}, {"description", "Detail setting refused: <Authentication> & co"}});
    EXPECT_EQ(r.send(device(), locked, r.application),
              Outcome(std::unexpected(ErrorPair{31, "Detail setting refused: <Authentication> & co"})))
        << r.golden;
    force({{"fault", "Server busy <retry>"}});
    EXPECT_EQ(r.send(device(), locked, r.application), Outcome(std::unexpected(ErrorPair{500, "Server busy <retry>"})))
        << r.golden;
    // Drops the forced answers, so the next entry starts again with the device's own refusals.
    sim_->setState(R"({"orbit_outcomes": {}})");
  }
  // Four setters with four failures each make 16. Each failure was thus answered by the device,
  // and none was caught before sending or sent a second time.
  EXPECT_EQ(sim_->requestsOn("https").size(), 16u);
}

// A user login is returned as error 999 and NoLogin is thrown, as with the other guarded
// operations. The empty request list shows that both stop before a connection is used.
TEST_F(SimAuthScanDetails, UnlockedOperatorsSendNothing) {
  const ApiInfo plain{{6, 3, 8}, UserLogin{"Admin", "admin"}, std::nullopt};
  const ApiInfo none{{6, 3, 8}, NoLogin{}, std::nullopt};
  for (const Request& r : requests) {
    EXPECT_EQ(r.send(device(), plain, r.application), Outcome(std::unexpected(ErrorPair{999, "MFP not locked."})))
        << r.golden;
    EXPECT_THROW(r.send(device(), none, r.application), base::ProgrammingError) << r.golden;
  }
  EXPECT_TRUE(sim_->requests().empty());
}

}  // namespace
}  // namespace zell
