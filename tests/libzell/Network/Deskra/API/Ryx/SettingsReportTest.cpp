/*
 * Checks the plain-text settings report against golden files, line counts and exact fragments. A
 * reply fixture is parsed into settings, and report prints them into a string for comparison. The
 * second test keeps editing one settings object, so each later report builds on the earlier edits
 * and the order of its statements matters.
 */
#include "libzell/Network/Deskra/API/Ryx/SettingsReport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"
#include "../../GoldenText.hpp"

namespace zell {
namespace {

RyxSettings fixtureSettings(const std::string& name) {
  return readRemoteSetupReply(
      testsupport::readGolden("sim/fixtures/remotesetup/" + name + ".xml"));
}

std::string report(const RyxSettings& settings) {
  std::ostringstream out;
  printRyxSettings(settings, out);
  return out.str();
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class RyxSettingsReport : public golden::PinnedEnvironment {};

TEST_F(RyxSettingsReport, FixtureDevices) {
  // Everything reported: both certificate shapes, the kiosk mode on without
  // an application or a basic-function answer, a negative zone hour.
  EXPECT_TRUE(golden::matchesGolden("ryx-report-calvendy.txt", report(fixtureSettings("calvendy-xws20"))));
  // Only what every device reports.
  const std::string minimal = report(fixtureSettings("ulvo-service-mode"));
  EXPECT_TRUE(golden::matchesGolden("ryx-report-ulvo.txt", minimal));
  EXPECT_EQ(lines(minimal), 31u);
}

TEST_F(RyxSettingsReport, Sections) {
  RyxSettings s = fixtureSettings("calvendy-xws20");
  // Keeps only the first certificate, so that one certificate text is enough to build the expected
  // fragment.
  s.certificateSettings.erase(s.certificateSettings.begin() + 1, s.certificateSettings.end());
  const std::string certificateText = showCertificateSettings(s.certificateSettings[0]);
  const std::string full = report(s);
  EXPECT_EQ(lines(full), 47u + lines(certificateText) + 1);
  EXPECT_NE(full.find(" Sound : Yes\n\n Certificate\n -----------\n" + certificateText + "\n\n TCP Socket Settings\n"),
            std::string::npos);
  s.kioskSettings->kioskEnabled = false;
  s.kioskSettings->kioskApplication = base::Deferred<int>(4);
  const std::string off = report(s);
  // With the kiosk off, its AppID and Allow MFP lines are left out, even though an application
  // number was just set; hence two lines fewer.
  EXPECT_EQ(lines(off), lines(full) - 2);
  EXPECT_NE(off.find(" Kiosk Settings\n --------------\n  Enabled      : No\n\n Web Browser"), std::string::npos);
  s.kioskSettings->kioskEnabled = true;
  s.kioskSettings->kioskAllowMFPFunctions = true;
  s.xwsSettings->webAPIPortNo.reset();
  s.autoResetSetting.resetScreen.reset();
  // A month outside 1 to 12 is printed as it stands: two digits are a minimum width, not a limit,
  // and nothing is clamped here.
  s.mfpDateTime.month = 123;
  const std::string changed = report(s);
  EXPECT_NE(changed.find("  AppID        : 4\n  Allow MFP    : Yes\n"), std::string::npos);
  EXPECT_NE(changed.find("  WebAPI Port    : Not Supported.\n"), std::string::npos);
  EXPECT_NE(changed.find("  Function Key : Unset\n"), std::string::npos);
  EXPECT_NE(changed.find(" 2026-123-07 09:05 (-5:00)\n"), std::string::npos);
}

}  // namespace
}  // namespace zell
