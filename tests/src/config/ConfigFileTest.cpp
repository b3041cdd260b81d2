/*
 * Checks how damaged configuration is refused, first by readConfigJson on plain bytes, then by the
 * loaders of dev.conf, proxy.conf and app.conf on files written under the fixture's home. A
 * refusal shows in two places that must agree: the loader's result falls back to its default, and
 * its logger gets a line with the path and the fault. The expected texts give a position or a
 * member's name and leave out the file's values, since such a file may hold a password.
 */
#include "src/config/ConfigFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "src/config/AppConfig.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/DevConfig.hpp"
#include "tests/src/config/HomeFixture.hpp"

namespace {

using namespace gzell;
namespace fs = std::filesystem;

// Valid JSON of exactly the asked depth: nested(2) is "[[]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ConfigJson, ErrorsNameTheFaultNeverTheBytes) {
  EXPECT_TRUE(readConfigJson(nested(64)));
  // The line above accepts 64 levels, so 65 is the first depth refused. In the last case the
  // position is the end of the unexpected token: "n" fills columns 2 to 4 of the second line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {nested(65), "not valid JSON (nested deeper than 64 levels)"},
      {nested(1000000), "not valid JSON (nested deeper than 64 levels)"},
      {R"({"pass": "s3cret", "n": 1e600})", "not valid JSON (a number out of range)"},
      {"{\"pass\": \"s3cret\",\n \"n\": -1e400}", "not valid JSON (a number out of range)"},
      {"{\"pass\": \"s3cret\"\n \"n\": 1}", "not valid JSON (line 2, column 4)"},
  };
  for (const auto& [bytes, error] : cases) {
    const auto read = readConfigJson(bytes);
    ASSERT_FALSE(read) << bytes.substr(0, 40);
    EXPECT_EQ(read.error(), error);
  }
}

// Each per-user file read from a good form and from forms a typo or a
// hostile file gives: a number beyond the range of numbers, nesting without
// end, a missing brace, a member of the wrong type and a file over the size
// limit (whose JSON is otherwise good) all read as no file, and each is
// logged with its fault.
class UserConfigFiles : public gzelltest::HomeFixture {};

TEST_F(UserConfigFiles, UnusableFilesGiveTheDefaults) {
  struct File {
    std::string name;
    std::string logger;
    std::string good;     // a JSON object without its closing brace
    // True only if a value from the file arrived; the defaults give false.
    std::function<bool()> readsGood;
    std::vector<std::pair<std::string, std::string>> wrongTypes;  // good JSON, and the member it names
  };
  const std::vector<File> files = {
      {"dev.conf", "devconfig", R"({"mfp_address": "10.0.0.5")",
       [] { return loadDevConfig().devMFPAddress.has_value(); },
       {{R"({"mfp_address": "10.0.0.5", "debug_log": "yes"})", R"("debug_log" must be true or false)"}}},
      {"proxy.conf", "proxy", R"({"enabled": true, "proxy": {"host": "p.example", "port": 8080})",
       [] { return loadProxyConfig(nullptr).proxyEnable; },
       {{R"({"enabled": true, "proxy": {"host": "p.example", "port": "8888"}})", R"("proxy.port" must be a number)"},
        {R"({"enabled": "yes", "proxy": {"host": "p.example", "port": 8080}})",
         R"("enabled" must be true or false)"}}},
      {"app.conf", "appconfig", R"({"admin_email": "a@b.example")",
       [] { return loadAppConfig().savedAdminEmail.has_value(); },
       {{R"({"admin_email": ["a@b.example"]})", R"("admin_email" must be a text)"}}},
  };
  fs::create_directories(configDir());
  for (const auto& f : files) {
    const fs::path path = configDir() / f.name;
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a loader opens it.
    const auto put = [&](const std::string& bytes) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    // Shows that the good form is taken, so a later false comes from the added fault.
    put(f.good + "}");
    EXPECT_TRUE(f.readsGood()) << f.name;
    std::vector<std::pair<std::string, std::string>> bads = {
        {f.good + R"(, "n": 1e600})", "it is not valid JSON (a number out of range)"},
        {f.good + R"(, "n": )" + nested(100000) + "}", "it is not valid JSON (nested deeper than 64 levels)"},
        {f.good + "\n", "it is not valid JSON (line 2, column 1)"},
    };
    for (const auto& [bytes, member] : f.wrongTypes) bads.emplace_back(bytes, "its member " + member);
    for (const auto& [bad, fault] : bads) {
      put(bad);
      // A new capture for each bad form, so a line logged for an earlier one cannot satisfy the
      // search below.
      base::ScopedLogCapture capture;
      EXPECT_FALSE(f.readsGood()) << f.name << ": " << bad.substr(0, 60);
      const auto lines = capture.messages(f.logger);
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          path.string() + ": refused, because " + fault + "; its defaults stand"),
                lines.end())
          << f.name << ": " << ::testing::PrintToString(lines);
    }
    // The padding stands before the closing brace, where JSON allows blanks, so the size is the
    // only reason left to refuse the file.
    put(f.good + std::string(configFileByteLimit, ' ') + "}");
    base::ScopedLogCapture capture;
    EXPECT_FALSE(f.readsGood()) << f.name << " over the limit";
    const auto lines = capture.messages(f.logger);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        path.string() + ": refused, because it is larger than 4 MiB; it is not used"),
              lines.end())
        << f.name;
    fs::remove(path);
  }
}

}  // namespace
