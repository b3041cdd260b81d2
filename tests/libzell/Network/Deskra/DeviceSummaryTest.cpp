/*
 * Checks the text printed for a device and for its apps, and the searches through a device's
 * function version list. The printing tests write to a string stream and compare the result,
 * either whole against a golden file or by looking for single lines in it. Device tests start from
 * a fixture XML read through deviceDescriptionReader and then change just the fields they are
 * about. The lookup tests put short hand-written lists in place of the fixture's own, so the
 * expected version can be worked out by eye.
 */
#include "libzell/Network/Deskra/DeviceSummary.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/Capabilities.hpp"
#include "GoldenText.hpp"

namespace zell {
namespace {

using golden::matchesGolden;

// The fixture device as the capability probe reads it.
MFPDevice fixtureDevice(const std::string& name) {
  const auto text = testsupport::readGolden("sim/fixtures/description/" + name);
  const auto devices = runXmlReader(deviceDescriptionReader("192.0.2.10"), text);
  // Calling front() on an empty vector is undefined, so a fixture without a device has to stop
  // here, with its name in the message.
  if (devices.empty()) throw std::runtime_error("fixture " + name + " gives no device");
  return devices.front();
}

std::string summary(const MFPDevice& device) {
  std::ostringstream out;
  printDeviceSummary(device, out);
  return out.str();
}

std::string appLine(const App& app) {
  std::ostringstream out;
  printAppSummary(app, out);
  return out.str();
}

class DeviceSummaryText : public golden::PinnedEnvironment {};

TEST_F(DeviceSummaryText, FixtureDevice) {
  MFPDevice device = fixtureDevice("calvendy-xws20.xml");
  // Two more entries: an unnamed type and an equal pair, out of order.
  device.fvs.push_back({150, 1, 0});
  device.fvs.push_back({6, 3, 5});
  device.fvs.push_back({6, 3, 5});
  device.fvs.push_back({1, -1, 0});
  EXPECT_TRUE(matchesGolden("summary-calvendy.txt", summary(device)));
}

TEST_F(DeviceSummaryText, Lines) {
  MFPDevice device = fixtureDevice("calvendy-xws20.xml");
  device.comm.enabled = false;
  device.comm.sslAdvanced = SSLSupport::SSLNone;
  device.color = Color{true, false};
  device.fvs.clear();
  device.mfpFamily = MFPFamily::Unknown;
  const std::string text = summary(device);
  // The leading newline ties the match to the start of a line. The text stops before the port
  // number, which comes from the fixture.
  EXPECT_NE(text.find("\nOrbitAPI  disabled\nSSL disabled, port "), std::string::npos) << text;
  EXPECT_NE(text.find("\nXWS Support: This MFP does not support XWS\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nColor Printer: No,  Color Scanner: Yes\n"), std::string::npos) << text;
  // With no function versions the text still ends with the heading and one blank line.
  EXPECT_TRUE(text.ends_with("\nFunction Versions supported by this MFP:\n\n")) << text;
  device.mfpFamily = supportedFamilies.front();
  device.xwsVersion = XWSv20{{2, 0, 1}};
  EXPECT_NE(summary(device).find("\nXWS Support: 2.0.1 (XWS v2.0 or compatible)\n"), std::string::npos);
  device.comm.sslAdvanced = SSLSupport::SSLOnly;
  device.comm.port = 50003;
  EXPECT_NE(summary(device).find("\nSSL Only, port 50003\n"), std::string::npos) << summary(device);
}

TEST_F(DeviceSummaryText, AppLine) {
  // The name is padded to 37 characters and the type name to 16. "Scanner" has 7, so 30 spaces
  // follow it; "Setup" below has 5, so 11 spaces and the separating one make 12. "Unknown
  // Application" has 19 and gets just the separator.
  EXPECT_EQ(appLine(App{"Scanner", 4, {250, 2, 1}}),
            "4 - Scanner" + std::string(30, ' ') + " (Unknown Application 2.1)\n");
  EXPECT_EQ(appLine(App{"Bazaro Store", 12, {6, 3, 7}}),
            "12 - Bazaro Store" + std::string(25, ' ') + " (Setup" + std::string(12, ' ') + "3.7)\n");
  EXPECT_EQ(appLine(App{"Caf\xC3\xA9", 1, {6, 3, 7}}),  // four characters, five bytes
            "1 - Caf\xC3\xA9" + std::string(33, ' ') + " (Setup" + std::string(12, ' ') + "3.7)\n");
  const std::string longName(40, 'n');
  // A name longer than the padding is printed in full, not cut, and negative numbers keep their
  // sign.
  EXPECT_EQ(appLine(App{longName, -1, {11, 1, -2}}), "-1 - " + longName + " (Browser Launcher 1.-2)\n");
}

TEST(FunctionVersionLookup, Highest) {
  using V = std::vector<FunctionVersion>;
  const V listed{{6, 3, 5}, {1, 9, 9}, {6, 3, 7}, {6, 2, 9}};
  // Major counts before minor: 3.7 beats 3.5 and also 2.9, whose minor is larger. The 9.9 entry is
  // of type 1 and plays no part.
  EXPECT_EQ(highestFunctionVersion(6, listed), FunctionVersion(6, 3, 7));
  EXPECT_EQ(highestFunctionVersion(6, V{{6, 2, 0}, {6, 3, 7}}), FunctionVersion(6, 3, 7));
  EXPECT_EQ(highestFunctionVersion(6, V{}), std::nullopt);
  EXPECT_EQ(highestFunctionVersion(10, listed), std::nullopt);
  EXPECT_EQ(highestFunctionVersion(1, listed), FunctionVersion(1, 9, 9));
  EXPECT_TRUE(hasApplicationType(V{{11, 1, 0}}, 11));
  EXPECT_FALSE(hasApplicationType(V{}, 11));
  MFPDevice device = fixtureDevice("calvendy-xws20.xml");
  device.fvs = listed;
  EXPECT_EQ(deviceHighestFunctionVersion(6, device), FunctionVersion(6, 3, 7));
  EXPECT_TRUE(deviceHasApplicationType(device, 1));
  EXPECT_FALSE(deviceHasApplicationType(device, 11));
}

TEST(FunctionVersionLookup, CappedBelow35) {
  MFPDevice device = fixtureDevice("calvendy-xws20.xml");
  const auto capped = [&](std::vector<FunctionVersion> fvs) {
    device.fvs = std::move(fvs);
    return cappedFunctionVersion(6, device);
  };
  EXPECT_EQ(capped({{6, 2, 9}, {6, 3, 0}}), FunctionVersion(6, 3, 0));
  // Versions from 3.5 up are passed over: 3.7 is skipped here and 3.4 wins, while in the next case
  // 3.5 itself is skipped and leaves 2.9.
  EXPECT_EQ(capped({{6, 2, 9}, {6, 3, 4}, {6, 3, 7}}), FunctionVersion(6, 3, 4));
  EXPECT_EQ(capped({{6, 2, 9}, {6, 3, 5}}), FunctionVersion(6, 2, 9));
  // The first entry is the start whatever it is.
  EXPECT_EQ(capped({{11, 1, 0}, {6, 3, 0}}), FunctionVersion(11, 1, 0));
  // Type 1 gives way to type 6 here but type 11 above does not, which fits a comparison of whole
  // entries with the type first.
  EXPECT_EQ(capped({{1, 1, 0}, {6, 3, 0}}), FunctionVersion(6, 3, 0));
  // An empty list has no first entry to start from, so it throws where highestFunctionVersion
  // gives nullopt.
  EXPECT_THROW(capped({}), base::ProgrammingError);
}

}  // namespace
}  // namespace zell
