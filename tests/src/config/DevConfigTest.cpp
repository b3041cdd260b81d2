/*
 * Checks how a developer configuration is decoded from JSON text, turned into display text and
 * loaded from the home folder. The decoding tests hand strings straight to decodeDevConfig and
 * compare either the whole DevConfig or the exact error text. The loading test goes through
 * loadDevConfig instead, so it relies on its fixture pointing HOME at a fresh folder before the
 * body runs.
 */
#include <gtest/gtest.h>

#include <expected>
#include <fstream>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "src/config/DevConfig.hpp"
#include "tests/src/config/HomeFixture.hpp"

namespace {

using namespace gzell;

// Leaves the other members at their defaults, so a comparison with the result also proves that the
// decoder set nothing but the address.
DevConfig withAddress(std::string address) {
  DevConfig c;
  c.devMFPAddress = std::move(address);
  return c;
}

TEST(DevConfig, ReadingFiles) {
  DevConfig full;
  full.devRebootSkip = true;
  full.devAdminPassword = base::Secret("pw");
  full.devMFPAddress = "10.0.0.5";
  full.devDebugLog = false;
  full.devDebugMode = true;
  full.devMainServer = "https://dev-store.bazaro.example";
  full.devSingleColony = false;
  full.devSkipSaver = true;
  full.devCleanInstall = false;
  DevConfig skipFalse;
  skipFalse.devRebootSkip = false;

  using Read = std::expected<DevConfig, std::string>;
  // A null member counts as absent, unknown names and names in another case are passed over, and
  // of a repeated member the last one stands. One member of the wrong type fails the whole text,
  // even beside a good one. Positions count from 1: in {"mfp_address": "a"} x the object takes
  // columns 1 to 20 and the space column 21, so the stray x is reported at column 22.
  const std::pair<std::string, Read> cases[] = {
      {"{}", emptyDevConfig},
      {R"({"other": 1, "Skip_reboot": "x"})", emptyDevConfig},
      {R"({"skip_reboot": null})", emptyDevConfig},
      {R"({"mfp_address": "10.0.0.5", "skip_reboot": "true"})",
       std::unexpected(R"(its member "skip_reboot" must be true or false)")},
      {R"({"debug_log": 1})", std::unexpected(R"(its member "debug_log" must be true or false)")},
      {R"({"mfp_address": true})", std::unexpected(R"(its member "mfp_address" must be a text)")},
      {R"({"admin_password": 1234})", std::unexpected(R"(its member "admin_password" must be a text)")},
      {R"({"main_server": ["x"]})", std::unexpected(R"(its member "main_server" must be a text)")},
      {R"({"mfp_address": ""})", withAddress("")},
      {R"({"skip_reboot": true, "skip_reboot": false})", skipFalse},
      {R"([{"mfp_address": "a"}])", std::unexpected("it is not a JSON object")},
      {R"({"mfp_address": "a"} x)", std::unexpected("it is not valid JSON (line 1, column 22)")},
      {"\t{\"mfp_address\": \"a\"}\r\n\n", withAddress("a")},
      {"\xEF\xBB\xBF{\"mfp_address\": \"a\"}", std::unexpected("it begins with a byte-order mark")},
      {"", std::unexpected("it is not valid JSON (line 1, column 1)")},
      {"  \n", std::unexpected("it is not valid JSON (line 2, column 1)")},
      {"\"text\"", std::unexpected("it is not a JSON object")},
      {R"({"skip_reboot": true, "admin_password": "pw", "mfp_address": "10.0.0.5", "debug_log": false,
          "debug_mode": true, "main_server": "https://dev-store.bazaro.example", "single_colony": false,
          "skip_screensaver": true, "clean_install": false})",
       full},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decodeDevConfig(text), expected) << text;
}

TEST(DevConfig, TextFormMasksThePassword) {
  EXPECT_EQ(base::show(emptyDevConfig),
            "DevConfig {devRebootSkip = Nothing, devAdminPassword = Nothing, devMFPAddress = Nothing, devDebugLog = "
            "Nothing, devDebugMode = Nothing, devMainServer = Nothing, devSingleColony = Nothing, devSkipSaver = "
            "Nothing, devCleanInstall = Nothing}");
  const auto read = decodeDevConfig(R"({"admin_password": "s3cret%", "skip_reboot": true, "mfp_address": "a\u00e9"})");
  ASSERT_TRUE(read);
  const std::string text = base::show(std::optional(*read));
  EXPECT_EQ(text,
            "Just (DevConfig {devRebootSkip = Just True, devAdminPassword = Just ***, devMFPAddress = Just \"a\\233\", "
            "devDebugLog = Nothing, devDebugMode = Nothing, devMainServer = Nothing, devSingleColony = Nothing, "
            "devSkipSaver = Nothing, devCleanInstall = Nothing})");
  EXPECT_EQ(base::show(std::optional<DevConfig>()), "Nothing");
}

class DevConfigFile : public gzelltest::HomeFixture {};

TEST_F(DevConfigFile, LoadsOnceAndLogsNoPassword) {
  EXPECT_EQ(loadDevConfig(), emptyDevConfig);  // no file
  std::filesystem::create_directories(configDir());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before loadDevConfig reads it.
  std::ofstream(configDir() / "dev.conf") << R"({"admin_password": "s3cret", "debug_log": true})";
  // Starts after the first load, so the two messages counted below belong to a single load.
  base::ScopedLogCapture capture;
  const DevConfig c = loadDevConfig();
  EXPECT_EQ(c.devAdminPassword, base::Secret("s3cret"));
  EXPECT_EQ(c.devDebugLog, true);
  const auto lines = capture.messages("devconfig");
  // An ASSERT, because the lines are indexed next and fewer than two would be read out of range.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Just (DevConfig {"));
  EXPECT_TRUE(lines[1].starts_with("DevConfig {"));
  for (const auto& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos);
  // A folder in place of the file reads as no file.
  std::filesystem::remove(configDir() / "dev.conf");
  std::filesystem::create_directory(configDir() / "dev.conf");
  EXPECT_EQ(loadDevConfig(), emptyDevConfig);
}

}  // namespace
