/*
 * Follows the proxy settings through their forms: the bytes of proxy.conf, the ProxyConfig decoded
 * from them, the JSON given to the device and the proxySettings held in the application state.
 * Decoding is tested on bytes alone, while saving and loading work on files in the fixture's home,
 * where the password is protected by a key file beside proxy.conf. The last tests change the state
 * directly, and restore it from a backup only while a flag is set. Several tests run as a sequence
 * in which a step relies on the file, key or state left by the one before.
 */
#include "src/config/ConfigProxy.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/Base64.hpp"
#include "base/Log.hpp"
#include "base/Show.hpp"
#include "platform/Folders.hpp"
#include "src/config/Locations.hpp"
#include "tests/src/config/HomeFixture.hpp"

namespace {

using namespace gzell;

// Builds an expected server; what a case leaves out stands for authentication off with an empty
// user and password, which is also what the reader gives for a missing or null "auth".
ProxyGeneric server(std::string host, int port, bool auth = false, std::string user = "", std::string pass = "") {
  return ProxyGeneric{std::move(host), port, ProxyAuth{auth, std::move(user), base::Secret(std::move(pass))}};
}

using ProxyFile = gzelltest::HomeFixture;

TEST_F(ProxyFile, Reader) {
  const ProxyConfig none = defaultProxyConfig();
  // Unknown members are ignored, and "proxy" may be missing or null. A fractional port is rounded
  // down, not towards zero: 3128.9 gives 3128 and -0.5 gives -1. A port too large for an int stops
  // at the int's limit: 4294967296 becomes 2147483647, where a plain cut to 32 bits would give 0.
  // A password that is no protected value is kept as written, even if it is well-formed Base64.
  const std::vector<std::pair<std::string, ProxyConfig>> cases = {
      {R"({"enabled":true,"proxy":{"host":"p.example","port":3128,"auth":{"enabled":true,"user":"u","pass":"plain"}}})",
       {true, server("p.example", 3128, true, "u", "plain")}},
      {" \r\n\t{ \"proxy\" : null , \"enabled\" : false }\n\n", {false, std::nullopt}},
      {R"({"enabled":true})", {true, std::nullopt}},
      {R"({"enabled":false,"proxy":{"host":"h","port":1}})", {false, server("h", 1)}},
      {R"({"enabled":true,"proxy":{"host":"h","port":3128.9,"auth":null}})", {true, server("h", 3128)}},
      {R"({"enabled":true,"proxy":{"host":"h","port":-0.5,"auth":{}}})", {true, server("h", -1)}},
      {R"({"enabled":true,"proxy":{"host":"h","port":1e3,"auth":{"user":null,"pass":null,"enabled":null}}})",
       {true, server("h", 1000)}},
      // Out of the port's range: the nearest value it can hold.
      {R"({"enabled":true,"proxy":{"host":"h","port":4294967296}})", {true, server("h", 2147483647)}},
      {R"({"enabled":true,"proxy":{"host":"h","port":18446744073709551615}})", {true, server("h", 2147483647)}},
      {R"({"enabled":true,"proxy":{"host":"h","port":-4294967296}})", {true, server("h", -2147483648)}},
      {R"({"x":{"y":1},"enabled":true,"proxy":{"z":[],"host":"h","port":8,"auth":{"q":1,"user":"u"}}})",
       {true, server("h", 8, false, "u")}},
      {R"({"enabled":true,"proxy":{"host":"h","port":1,"auth":{"pass":"YWJjZA=="}}})", {true, server("h", 1, false, "", "YWJjZA==")}},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(decodeProxyConfig(bytes), expected) << bytes;
  // Unusable files, each with the fault its WARNING names.
  const std::string notJson = "it is not valid JSON (line 1, column 1)";
  // The outer "enabled" is required and may not be null, although a null inside "auth" counts as
  // missing. Once "proxy" is an object, its host and port are required too. Members are named by
  // their dotted path. Input that ends too early is reported at its last character, or at column 1
  // if there is none: three blanks give column 3, and the 16 characters of the last case give
  // column 16.
  const std::vector<std::pair<std::string, std::string>> unusable = {
      {"", notJson},
      {"   ", "it is not valid JSON (line 1, column 3)"},
      {"[]", "it is not a JSON object"},
      {R"([{"enabled":true}])", "it is not a JSON object"},
      {R"({"enabled":"true"})", R"(its member "enabled" must be true or false)"},
      {R"({"enabled":1})", R"(its member "enabled" must be true or false)"},
      {R"({"enabled":null})", R"(its member "enabled" must be true or false)"},
      {R"({"proxy":null})", R"(its member "enabled" is missing)"},
      {R"({"enabled":true,"proxy":"h"})", R"(its member "proxy" must be an object)"},
      {R"({"enabled":true,"proxy":[]})", R"(its member "proxy" must be an object)"},
      {R"({"enabled":true,"proxy":{"port":1}})", R"(its member "proxy.host" is missing)"},
      {R"({"enabled":true,"proxy":{"host":5,"port":1}})", R"(its member "proxy.host" must be a text)"},
      {R"({"enabled":true,"proxy":{"host":"h"}})", R"(its member "proxy.port" is missing)"},
      {R"({"enabled":true,"proxy":{"host":"h","port":"3128"}})", R"(its member "proxy.port" must be a number)"},
      {R"({"enabled":true,"proxy":{"host":"h","port":1,"auth":true}})", R"(its member "proxy.auth" must be an object)"},
      {R"({"enabled":true,"proxy":{"host":"h","port":1,"auth":{"enabled":"yes"}}})",
       R"(its member "proxy.auth.enabled" must be true or false)"},
      {R"({"enabled":true,"proxy":{"host":"h","port":1,"auth":{"user":5}}})",
       R"(its member "proxy.auth.user" must be a text)"},
      {R"({"enabled":true,"proxy":{"host":"h","port":1,"auth":{"pass":[]}}})",
       R"(its member "proxy.auth.pass" must be a text)"},
      {R"({"enabled":true} x)", "it is not valid JSON (line 1, column 18)"},
      {R"({"enabled":true}})", "it is not valid JSON (line 1, column 17)"},
      {"\xEF\xBB\xBF{\"enabled\":true}", "it begins with a byte-order mark"},
      {"x{\"enabled\":true}", notJson},
      {R"({"enabled":true,)", "it is not valid JSON (line 1, column 16)"},
  };
  for (const auto& [bytes, fault] : unusable) {
    const auto read = decodeProxyConfig(bytes);
    // Ends the test on an accepted file, as only a refused one has an error to compare.
    ASSERT_FALSE(read) << bytes;
    EXPECT_EQ(read.error(), fault) << bytes;
  }
}

// Covers the whole life of a stored password: protected on saving, opened with the key on loading,
// and left as stored text once that key is gone.
TEST_F(ProxyFile, WrittenFileReadsBackWithTheProtectedPassword) {
  saveProxyConfig(true, server("proxy.example", 3128, true, "user", "s3cret pässword"));
  const std::string text = platform::readFileBytes(configDir() / "proxy.conf").value();
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // The file is written without blanks between its tokens, and no stored value here brings one in:
  // the password that contains a blank is protected.
  EXPECT_EQ(text.find(' '), std::string::npos);
  const auto doc = base::Json::parse(text);
  EXPECT_EQ(doc["enabled"], true);
  EXPECT_EQ(doc["proxy"]["host"], "proxy.example");
  EXPECT_EQ(doc["proxy"]["port"], 3128);
  EXPECT_EQ(doc["proxy"]["auth"]["user"], "user");
  EXPECT_TRUE(base::base64Decode(doc["proxy"]["auth"]["pass"].get<std::string>()));
  // Only the user can read the file, the key that opens its password, or their folder.
  for (const auto& [path, mode] : {std::pair{configDir() / "proxy.conf", 0600u},
                                   std::pair{configDir() / protectionKeyFileName, 0600u}, std::pair{configDir(), 0700u}}) {
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
  EXPECT_EQ(loadProxyConfig(), (ProxyConfig{true, server("proxy.example", 3128, true, "user", "s3cret pässword")}));

  // Another user's (another key's) protected value reads as the text itself.
  const std::string foreign = doc["proxy"]["auth"]["pass"].get<std::string>();
  // Removing the key file stands in for a file that another key protected. Loading must then still
  // succeed and hand over the stored text unchanged.
  std::filesystem::remove(configDir() / protectionKeyFileName);
  EXPECT_EQ(loadProxyConfig().proxyServer->proxyServerAuth.proxyServerPass.value(), foreign);

  // An empty password is stored as an empty text, not as a protected value.
  saveProxyConfig(false, server("h", 1, false, "", ""));
  EXPECT_EQ(base::Json::parse(platform::readFileBytes(configDir() / "proxy.conf").value())["proxy"]["auth"]["pass"], "");
  // An empty host means no server: the whole "proxy" member becomes null, so the port, user and
  // password given with it are not stored.
  saveProxyConfig(true, server("", 1, true, "u", "p"));
  EXPECT_EQ(platform::readFileBytes(configDir() / "proxy.conf"), R"({"enabled":true,"proxy":null})");
}

// The device's JSON carries the password in the clear, unlike the file, and has its members in
// alphabetical order. The show form is the one that masks it, and prints *** even for an empty
// password.
TEST_F(ProxyFile, DeviceForm) {
  EXPECT_EQ(base::writeJson(proxyConfigToJson(defaultProxyConfig())), R"({"enabled":false,"proxy":null})");
  EXPECT_EQ(base::writeJson(proxyConfigToJson({true, server("h\"", 8080, false, "u", "p w")})),
            R"({"enabled":true,"proxy":{"auth":{"enabled":false,"pass":"p w","user":"u"},"host":"h\"","port":8080}})");
  EXPECT_EQ(base::show(defaultProxyGeneric()),
            R"(ProxyGeneric {proxyServerHost = "", proxyServerPort = 8080, proxyServerAuth = ProxyAuth {proxyServerEnableAuth = False, proxyServerUser = "", proxyServerPass = ***}})");
  // The first 55 characters end just inside the nested server, whose own form is checked above.
  EXPECT_EQ(base::show(ProxyConfig{true, server("h", 1)}).substr(0, 55),
            R"(ProxyConfig {proxyEnable = True, proxyServer = Just (Pr)");
}

// Loading with a state also replaces its proxySettings, and they are set only while the proxy is
// enabled.
TEST_F(ProxyFile, LoadingPutsTheSettingsIntoTheState) {
  dzb::AppStateCell state{dzb::defaultAppState()};
  // An old proxy is put in first, so that the empty result below shows that loading without a file
  // clears it.
  state.update([](dzb::InstallerAppState& s) { s.proxySettings = zell::Proxy{"old", 1, false, "", base::Secret()}; });
  EXPECT_EQ(loadProxyConfig(&state), defaultProxyConfig());  // no file
  EXPECT_EQ(state.read().proxySettings, std::nullopt);

  platform::replaceFile(configDir() / "proxy.conf", R"({"enabled":true})");
  // Enabled without a server gives the state the default server's values: an empty host and port
  // 8080.
  loadProxyConfig(&state);
  EXPECT_EQ(state.read().proxySettings, (zell::Proxy{"", 8080, false, "", base::Secret()}));

  platform::replaceFile(configDir() / "proxy.conf", R"({"enabled":false,"proxy":{"host":"h","port":1}})");
  // The returned configuration keeps the server of a disabled proxy, while the state gets none.
  EXPECT_TRUE(loadProxyConfig(&state).proxyServer);
  EXPECT_EQ(state.read().proxySettings, std::nullopt);
}

// The file is read at the start, by the proxy dialog and by every install:
// a refused file is said once, and again where it is read after a change.
TEST_F(ProxyFile, ARefusedFileIsSaidOnceUntilItChanges) {
  const std::string wrongType = R"({"enabled": true, "proxy": {"host": "p.example", "port": "8888"}})";
  const std::string warning = (configDir() / "proxy.conf").string() + ": refused, because its member ";
  struct Step {
    std::optional<std::string> file;  // none: no file
    std::vector<std::string> said;    // the WARNING lines of its read
  } steps[] = {
      {wrongType, {warning + R"("proxy.port" must be a number; its defaults stand)"}},
      {wrongType, {}},
      {R"({"enabled": "yes"})", {warning + R"("enabled" must be true or false; its defaults stand)"}},
      {wrongType, {warning + R"("proxy.port" must be a number; its defaults stand)"}},
      {R"({"enabled": true})", {}},
      {wrongType, {warning + R"("proxy.port" must be a number; its defaults stand)"}},
      {std::nullopt, {}},
      {wrongType, {warning + R"("proxy.port" must be a number; its defaults stand)"}},
      {wrongType, {}},
  };
  std::filesystem::create_directories(configDir());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.file.value_or("(no file)"));
    if (step.file)
      platform::replaceFile(configDir() / "proxy.conf", *step.file);
    else
      std::filesystem::remove(configDir() / "proxy.conf");
    // Made after the file is changed and renewed in every step, so it holds the lines of this one
    // read.
    base::ScopedLogCapture capture;
    loadProxyConfig();
    // The full list is compared, so a surplus warning fails as well as a missing one.
    EXPECT_EQ(capture.messages("proxy"), step.said);
  }
}

// Restoring depends on the flag and touches five members of the state: the proxy comes back from
// the backup, and the four found with the old proxy are cleared or set to their defaults.
TEST(ProxyState, ApplyAndRestore) {
  dzb::AppStateCell state{dzb::defaultAppState()};
  // An enabled proxy with an empty host is still put into the state, as given; the backup below
  // must bring back exactly this one.
  applyProxySettings(state, true, "", 3128, false, "user", base::Secret("pw"));
  EXPECT_EQ(state.read().proxySettings, (zell::Proxy{"", 3128, false, "user", base::Secret("pw")}));
  const ProxyConfBackup backup = takeProxyBackup(state);

  applyProxySettings(state, true, "new", 1, true, "u2", base::Secret("p2"));
  // Gives the other members values unlike their defaults, so that a reset shows. commandRunning is
  // the counter-check: it must survive the restore.
  state.update([](dzb::InstallerAppState& s) {
    s.localServer = "https://eu.example";
    s.regionSites = {"a"};
    s.masterServer = "m";
    s.storeReachable = true;
    s.commandRunning = true;
  });

  base::ScopedLogCapture log;
  base::Cell<bool> flag(false);
  // With the flag unset the restore changes nothing, logs nothing and returns false.
  EXPECT_FALSE(restoreProxyState(state, backup, flag));
  EXPECT_EQ(state.read().proxySettings->proxyHost, "new");
  EXPECT_TRUE(log.messages("proxy").empty());

  flag.write(true);
  EXPECT_TRUE(restoreProxyState(state, backup, flag));
  EXPECT_TRUE(restoreProxyState(state, backup, flag));  // the flag stays: a second restore does the same
  const dzb::InstallerAppState s = state.read();
  EXPECT_EQ(s.proxySettings, (zell::Proxy{"", 3128, false, "user", base::Secret("pw")}));
  EXPECT_EQ(s.localServer, std::nullopt);
  EXPECT_TRUE(s.regionSites.empty());
  EXPECT_EQ(s.masterServer, dzb::defaultAppState().masterServer);
  EXPECT_FALSE(s.storeReachable);
  EXPECT_TRUE(s.commandRunning);  // not one of the five
  // One line for each of the two restores that ran; the refused one added none.
  EXPECT_EQ(log.messages("proxy"), (std::vector<std::string>{"Restoring Proxy Config", "Restoring Proxy Config"}));

  // Disabling drops the proxy from the state altogether, whatever host and user are passed along.
  applyProxySettings(state, false, "h", 1, true, "u", base::Secret("p"));
  EXPECT_EQ(state.read().proxySettings, std::nullopt);
}

}  // namespace

#include "src/dialogs/ProxyDialogSupport.hpp"

namespace {

// The restore has two halves: the state is changed within the call, while the callback is queued
// and runs only when the main loop is turned.
TEST(ProxyState, RestoreBackupRefreshesLaterInTheMainLoop) {
  dzb::AppStateCell state{dzb::defaultAppState()};
  // Taken before a proxy is applied, so restoring it must leave the state without one.
  const gzell::ProxyConfBackup backup = gzell::takeProxyBackup(state);
  gzell::applyProxySettings(state, true, "h", 1, false, "", base::Secret());
  base::Cell<bool> flag(true);
  int refreshed = 0;
  gzell::restoreProxyBackup(nullptr, state, backup, flag, false, [&] { ++refreshed; });
  EXPECT_EQ(state.read().proxySettings, std::nullopt);  // restored at once
  EXPECT_EQ(refreshed, 0);                              // the window work waits for the main loop
  // Turns the default main context without blocking until nothing is ready, so a callback that was
  // not queued fails the count below instead of hanging the test.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(refreshed, 1);
}

}  // namespace
