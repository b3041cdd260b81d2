/*
 * Checks how a site file is found, read, held to ownership and permission rules, and put in force.
 * The reader tests call readSiteFile on text with a map standing in for the file system, and
 * compare settings or exact error texts. The apply tests write real files, set modes, owners and
 * links, and call applySiteFile, which either changes the settings in force or returns an error
 * and leaves them alone. Those settings belong to the whole process, so the fixture resets and
 * restores them around each test. The start-up tests add the environment variable, the exit
 * status, the standard error text and the log.
 */
#include "src/config/SiteConfig.hpp"

#include <unistd.h>

#include <clocale>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Folders.hpp"
#include "src/config/ConfigFile.hpp"
#include "src/config/Locations.hpp"
#include "src/window/Messages.hpp"
#include "support/Peers.hpp"
#include "support/SimCloud.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace gzell;
namespace fs = std::filesystem;

// Key encodings: 8-byte length k, the k-byte modulus, and for the private
// key the k-byte private exponent.
const std::string publicKeyBytes = std::string("\0\0\0\0\0\0\0\x04", 8) + "MODU";
// The prefix says k = 4, so the public form is 8 + 4 = 12 bytes and this one 12 + 4 = 16. The
// explicit count of 8 in the line above is needed because a plain literal would end at its first
// zero byte.
const std::string privateKeyBytes = publicKeyBytes + "PRIV";
// Has the frame of a PEM certificate around a token body, which is enough for the settings reader
// to take it.
const std::string pemBytes = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// Builds a key of the required length that differs from the others only in its first character. A
// digit as mark gives a valid key, a lower-case letter one that breaks the upper-case rule.
std::string key(char mark) {
  std::string k(288, 'A');
  k[0] = mark;
  return k;
}

// Files the reader test sees, under /site, which holds no link (so that ".."
// may be taken as a text); every program passes.
SiteFiles fakeFiles() {
  // Static, so the lambdas returned below can use it without a capture and after this function has
  // ended.
  static const std::map<std::string, std::string> files = {
      {"/site/keys/store.pub", publicKeyBytes}, {"/site/keys/installer.key", privateKeyBytes},
      {"/etc/ssl/test-ca.pem", pemBytes},       {"/site/signer.pem", pemBytes},
      {"/site/notes.txt", "no key here"},
  };
  return {[](const fs::path& p) -> std::expected<std::string, std::string> {
            // Shortens the path as text before the lookup, so "/site/./keys/../keys/installer.key"
            // finds "/site/keys/installer.key". The error keeps the path as it was given, which
            // lets the tests see what the reader asked for.
            auto it = files.find(p.lexically_normal().string());
            if (it == files.end()) return std::unexpected("cannot read " + p.string() + ": No such file or directory");
            return it->second;
          },
          [](const fs::path& p) -> std::expected<std::string, std::string> { return p.string(); }};
}

// Reads as if the site file lay in /site, the folder its relative paths are taken from. The
// settings in force are not touched: the result is a changed copy of start or an error.
std::expected<SiteSettings, SiteText> readAt(std::string_view bytes, const SiteSettings& start = {}) {
  return readSiteFile(bytes, start, "/site", fakeFiles());
}

TEST(SiteFileReader, SetsEveryGroupAndKeepsWhatItDoesNotName) {
  const std::string file = R"({
    "device": {
      "deviceCertificateSubject": {"organization": "Ardell Print Services", "email": "it@ardell.example"},
      "applicationRegistrationKeys": [")" + key('1') + R"(", ")" + key('2') + R"(", ")" + key('3') + R"(", ")" +
                           key('4') + R"("],
      "defaultDavPassword": "dav-secret",
      "deviceResponseTimeout": 2.5,
      "maxReplyBytes": 1048576
    },
    "store": {
      "productionStoreUrl": "https://127.0.0.5:8443",
      "storePassword": "store-secret",
      "caFile": "/etc/ssl/test-ca.pem",
      "verificationKey": "keys/store.pub",
      "decryptionKeyFile": "./keys/../keys/installer.key",
      "developmentHostPrefixes": ["sim.example"],
      "updateCheckTimeout": 0,
      "maxDownloadBytes": 536870912
    },
    "installer": {
      "certificateOrganization": "Ardell",
      "supportEmail": "help@ardell.example",
      "requeryLimit": 30,
      "installerSignerCertificate": "signer.pem",
      "reporterProgram": "bin/qlp",
      "translationToolSiteUrl": "http://tools.example/parlesk?x=1",
      "langSwitchPostWait": 0.25
    }
  })";
  SiteSettings start;
  // Set in the starting settings and not named by the file, so finding it again below proves that
  // the reader changes start instead of building on the built-in values.
  start.installer.restartProgram = "/opt/keep";
  const auto read = readAt(file, start);
  ASSERT_TRUE(read) << read.error();
  const auto& d = read->device;
  // The file gives only the organization and the email; the four parts between them keep their
  // built-in values, so a nested object is merged member by member.
  EXPECT_EQ(d.deviceCertificateSubject, (zell::CertificateDetail{"Ardell Print Services", "Example Certificate",
                                                                 "Tesmor", "New Ardell", "US", "it@ardell.example"}));
  EXPECT_EQ(d.applicationRegistrationKeys[0], key('1'));
  EXPECT_EQ(d.applicationRegistrationKeys[3], key('4'));
  EXPECT_EQ(d.defaultDavPassword, "dav-secret");
  EXPECT_EQ(d.deprecatedDavPassword, zell::DeviceSettings{}.deprecatedDavPassword);
  // Time limits are given in seconds and may have a fraction, kept in milliseconds: 2.5 becomes
  // 2500, and 0.25 further down becomes 250.
  EXPECT_EQ(d.deviceResponseTimeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(d.maxReplyBytes, 1048576u);
  const auto& s = read->store;
  EXPECT_EQ(s.productionStoreUrl, "https://127.0.0.5:8443");
  EXPECT_EQ(s.developmentStoreUrl, "https://dev-store.bazaro.example");
  EXPECT_EQ(s.storePassword, "store-secret");
  // The path is kept for reference and the content goes into caCertificates beside it. For
  // verificationKey the setting itself holds the file's bytes, not its name.
  EXPECT_EQ(s.caFile, "/etc/ssl/test-ca.pem");
  EXPECT_EQ(s.caCertificates, pemBytes);
  EXPECT_EQ(s.verificationKey, publicKeyBytes);
  EXPECT_EQ(s.decryptionKeyFile, "/site/./keys/../keys/installer.key");  // as given: ".." may follow a link
  // The key is decoded while the site file is read and returned beside the settings, so a file
  // that holds no private key fails here and not at first use.
  EXPECT_EQ(read->decryptionKey, dzb::decodePrivateKey(privateKeyBytes));
  EXPECT_EQ(s.developmentHostPrefixes, std::vector<std::string>{"sim.example"});
  // Zero is a valid time limit; only negative ones are refused.
  EXPECT_EQ(s.updateCheckTimeout, std::chrono::milliseconds(0));
  // 512 shifted left by 20 is 536870912, the number in the file.
  EXPECT_EQ(s.maxDownloadBytes, std::size_t{512} << 20);
  EXPECT_EQ(s.responseTimeout, std::chrono::seconds(30));
  EXPECT_FALSE(s.exemptDevelopmentHosts);
  const auto& i = read->installer;
  EXPECT_EQ(i.certificateOrganization, "Ardell");
  EXPECT_EQ(i.supportEmail, "help@ardell.example");
  EXPECT_EQ(i.requeryLimit, std::chrono::seconds(30));
  EXPECT_EQ(i.installerSignerCertificate, pemBytes);
  // A relative program name is joined to the site file's folder, like the names of keys and
  // certificates.
  EXPECT_EQ(i.reporterProgram, "/site/bin/qlp");
  EXPECT_EQ(i.restartProgram, "/opt/keep");
  EXPECT_EQ(i.translationToolSiteUrl, "http://tools.example/parlesk?x=1");
  EXPECT_EQ(i.langSwitchPostWait, std::chrono::milliseconds(250));
  EXPECT_EQ(i.appRegistrationKey, InstallerSettings{}.appRegistrationKey);
}

// A null caFile removes both the path and the certificates read from it, so no old content is left
// behind. For the signer certificate the empty text is the way to have none. An empty nested
// object is accepted and changes nothing.
TEST(SiteFileReader, ClearsAndEmptiesWhereASettingAllowsNone) {
  SiteSettings start;
  start.store.caFile = "/old.pem";
  start.store.caCertificates = pemBytes;
  start.installer.installerSignerCertificate = pemBytes;
  const auto read = readAt(R"({"store": {"caFile": null}, "installer": {"installerSignerCertificate": ""},
                               "device": {"deviceCertificateSubject": {}}})",
                           start);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->store.caFile, std::nullopt);
  EXPECT_EQ(read->store.caCertificates, std::nullopt);
  EXPECT_EQ(read->installer.installerSignerCertificate, "");
  EXPECT_EQ(readAt("{}")->store.storePassword, dzb::StoreSettings{}.storePassword);
}

TEST(SiteFileReader, NamesTheMemberThatIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The file's form.
      {"{\n  \"device\": ,\n}", "not valid JSON (line 2, column 13)"},
      {"", "not valid JSON (line 1, column 1)"},
      {R"(["device"])", "must be a JSON object"},
      {R"({"printer": {}})", "printer: unknown member"},
      {R"({"store": "x"})", "store: must be an object"},
      {R"({"installer": {"requeryLimit": 1e600}})", "not valid JSON (a number out of range)"},
      {R"({"device": {"maxReplyBytes": -1e999}})", "not valid JSON (a number out of range)"},
      {R"({"store": {"developmentHostPrefixes": )" + std::string(63, '[') + std::string(63, ']') + "}}",
       "not valid JSON (nested deeper than 64 levels)"},
      // Members that do not exist.
      {R"({"device": {"registrationKeys": []}})", "device.registrationKeys: unknown member"},
      {R"({"installer": {"storePassword": "x"}})", "installer.storePassword: unknown member"},
      {R"({"device": {"deviceCertificateSubject": {"mail": "a@b"}}})",
       "device.deviceCertificateSubject.mail: unknown member"},
      {R"({"store": {"exemptDevelopmentHosts": true}})",
       "store.exemptDevelopmentHosts: is switched by the developer options, not by the site file"},
      // Wrong types.
      {R"({"store": {"storePassword": 5}})", "store.storePassword: must be a text"},
      {R"({"device": {"deviceCertificateSubject": {"email": null}}})",
       "device.deviceCertificateSubject.email: must be a text"},
      {R"({"device": {"deviceCertificateSubject": "Ardell"}})",
       "device.deviceCertificateSubject: must be an object"},
      {R"({"store": {"developmentHostPrefixes": "dev.example"}})", "store.developmentHostPrefixes: must be a list of texts"},
      {R"({"store": {"developmentHostPrefixes": ["dev.example", ""]}})",
       "store.developmentHostPrefixes: must be a list of texts that are not empty"},
      {R"({"device": {"webApiNamespace": ""}})", "device.webApiNamespace: must not be empty"},
      // URLs.
      {R"({"store": {"productionStoreUrl": "store.example"}})",
       R"(store.productionStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      {R"({"store": {"productionStoreUrl": "http://store.example"}})",
       R"(store.productionStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      {R"({"store": {"developmentStoreUrl": "https://store.example/"}})",
       R"(store.developmentStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      {R"({"store": {"developmentStoreUrl": "https://store.example/api"}})",
       R"(store.developmentStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      {R"({"store": {"productionStoreUrl": "https://user:pw@store.example"}})",
       R"(store.productionStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      // A query or fragment, also an empty one, would take in every request path.
      {R"({"store": {"productionStoreUrl": "https://store.example?"}})",
       R"(store.productionStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      {R"({"store": {"developmentStoreUrl": "https://store.example:8443?x=1"}})",
       R"(store.developmentStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      {R"({"store": {"developmentStoreUrl": "https://store.example#"}})",
       R"(store.developmentStoreUrl: must be "https://", a host and an optional port, nothing more)"},
      {R"({"installer": {"translationToolSiteUrl": "ftp://tools.example/x"}})",
       "installer.translationToolSiteUrl: must be an http or https URL"},
      {R"({"installer": {"translationToolSiteUrl": "https://"}})",
       "installer.translationToolSiteUrl: must be an http or https URL"},
      // Time limits and sizes.
      {R"({"device": {"deviceResponseTimeout": -1}})", "device.deviceResponseTimeout: must not be negative"},
      {R"({"store": {"responseTimeout": "30"}})", "store.responseTimeout: must be a number of seconds"},
      {R"({"store": {"responseTimeout": 0.0005}})",
       "store.responseTimeout: must be a number of seconds in thousandths"},
      {R"({"installer": {"requeryLimit": 1.5}})", "installer.requeryLimit: must be a whole number of seconds"},
      {R"({"installer": {"langSwitchPostWait": 1e300}})",
       "installer.langSwitchPostWait: must be at most 1000000000 seconds"},
      {R"({"device": {"maxReplyBytes": 0}})", "device.maxReplyBytes: must be a whole number of bytes above 0"},
      {R"({"store": {"maxReplyBytes": -5}})", "store.maxReplyBytes: must be a whole number of bytes above 0"},
      {R"({"store": {"maxReplyBytes": 1.5}})", "store.maxReplyBytes: must be a whole number of bytes above 0"},
      // Keys.
      {R"({"device": {"applicationRegistrationKeys": [")" + key('1') + R"("]}})",
       "device.applicationRegistrationKeys: must be a list of 4 keys"},
      {R"({"device": {"applicationRegistrationKeys": [")" + key('1') + R"(", ")" + key('a') + R"(", ")" + key('3') +
           R"(", ")" + key('4') + R"("]}})",
       "device.applicationRegistrationKeys: key 2 must be 288 upper-case hexadecimal characters"},
      {R"({"installer": {"appRegistrationKey": "ABC"}})",
       "installer.appRegistrationKey: must be 288 hexadecimal characters"},
      // Files.
      {R"({"store": {"verificationKey": "keys/missing.pub"}})",
       "store.verificationKey: cannot read /site/keys/missing.pub: No such file or directory"},
      {R"({"store": {"verificationKey": "notes.txt"}})",
       "store.verificationKey: /site/notes.txt holds no public key in the key encoding"},
      {R"({"store": {"verificationKey": ""}})", "store.verificationKey: must name a file"},
      {R"({"store": {"decryptionKeyFile": "keys/store.pub"}})",
       "store.decryptionKeyFile: /site/keys/store.pub holds no private key in the key encoding"},
      {R"({"store": {"caFile": "notes.txt"}})", "store.caFile: /site/notes.txt holds no PEM certificate"},
      {R"({"store": {"caFile": ""}})", "store.caFile: must name a file"},
      {R"({"installer": {"installerSignerCertificate": "/nowhere/signer.pem"}})",
       "installer.installerSignerCertificate: cannot read /nowhere/signer.pem: No such file or directory"},
      {R"({"installer": {"reporterProgram": "bin/q\u0000lp"}})",
       "installer.reporterProgram: must not hold a NUL character"},
  };
  for (const auto& [bytes, error] : cases) {
    const auto read = readAt(bytes);
    // An ASSERT, because error() may only be asked of a result that holds no value.
    ASSERT_FALSE(read) << bytes;
    EXPECT_EQ(read.error(), error) << bytes;
  }
}

TEST(SiteFileReader, ErrorsNeverShowAValue) {
  // Covers the places where a value could slip into a message: a text cut off in the middle, a
  // syntax error after a password, a key list of the wrong length, and a malformed key.
  const std::vector<std::string> files = {
      R"({"store": {"storePassword": "s3cr3t-pw)",
      R"({"store": {"storePassword": "s3cr3t-pw", })",
      R"({"device": {"defaultDavPassword": "s3cr3t-pw", "applicationRegistrationKeys": ["s3cr3t-pw"]}})",
      R"({"installer": {"appRegistrationKey": "s3cr3t-pw"}})",
  };
  for (const auto& bytes : files) {
    const auto read = readAt(bytes);
    ASSERT_FALSE(read) << bytes;
    // Searches for a part of the value rather than the whole, so a shortened quotation would be
    // caught as well.
    EXPECT_EQ(read.error().english().find("s3cr3t"), std::string::npos) << read.error();
  }
}

// The environment's name comes first, then site.conf in the data folder if it exists, then
// nothing. An empty variable counts as unset. The named path is returned without a look at the
// disk, so a wrong name surfaces as an error when the file is read and does not fall back silently
// to the data folder.
TEST(SiteFileLocation, EnvironmentThenDataFolderThenNone) {
  testsupport::TempDir data;
  EXPECT_EQ(siteFileLocation(std::nullopt, data.path()), std::nullopt);
  EXPECT_EQ(siteFileLocation(std::string(), data.path()), std::nullopt);
  platform::replaceFile(data / "site.conf", "{}");
  EXPECT_EQ(siteFileLocation(std::nullopt, data.path()), data / "site.conf");
  EXPECT_EQ(siteFileLocation(std::string(), data.path()), data / "site.conf");
  EXPECT_EQ(siteFileLocation(std::string("/elsewhere/site.json"), data.path()), fs::path("/elsewhere/site.json"));
}

// Applying changes the settings in force; each test starts from and goes
// back to the built-in ones.
class SiteFileApply : public ::testing::Test {
 protected:
  testsupport::TempDir data;
  // Initialised when the fixture is constructed, which is before SetUp replaces the settings with
  // the built-in ones.
  SiteSettings saved = siteSettingsInForce();
  void SetUp() override { setSiteSettings({}); }
  void TearDown() override { setSiteSettings(saved); }

  // Puts a file into the test's folder and returns its path. The mode is set explicitly, so the
  // umask of the test run has no part in the result. The default of 0600 draws neither a refusal
  // nor the warning about other readers; tests of those pass their own mode.
  fs::path write(const std::string& name, const std::string& bytes, fs::perms perms = fs::perms::owner_read |
                                                                                       fs::perms::owner_write) {
    const fs::path p = data / name;
    platform::replaceFile(p, bytes);
    fs::permissions(p, perms);
    return p;
  }
};

TEST_F(SiteFileApply, AppliesTheFileTheEnvironmentNames) {
  // Lies where it would be found without a name, so the checks below show that the named file wins
  // and that the two are not merged.
  write("site.conf", R"({"store": {"storePassword": "from-data-folder"}})");
  write("store.pub", publicKeyBytes);
  // Names its key by a relative path, which must be looked up beside the site file.
  const auto named = write("named.conf", R"({"store": {"storePassword": "from-named", "verificationKey": "store.pub"},
                                             "installer": {"supportEmail": "help@site.example"}})");
  const auto applied = applySiteFile(named.string(), data.path());
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->path, named);
  EXPECT_TRUE(applied->warnings.empty());
  EXPECT_EQ(dzb::storeSettings().storePassword, "from-named");
  EXPECT_EQ(dzb::storeSettings().verificationKey, publicKeyBytes);
  EXPECT_EQ(installerSettings().supportEmail, "help@site.example");

  // The same folder without a name: now site.conf is found and its password replaces the one
  // applied before.
  ASSERT_TRUE(applySiteFile(std::nullopt, data.path()));
  EXPECT_EQ(dzb::storeSettings().storePassword, "from-data-folder");
}

TEST_F(SiteFileApply, WithoutAFileTheBuiltInSettingsStand) {
  const auto applied = applySiteFile(std::nullopt, data.path());
  ASSERT_TRUE(applied) << applied.error();
  // Having no site file is a success with an empty path, which callers can tell apart from an
  // error.
  EXPECT_EQ(applied->path, std::nullopt);
  EXPECT_EQ(dzb::storeSettings().storePassword, dzb::StoreSettings{}.storePassword);
}

TEST_F(SiteFileApply, ReadableByOthersIsAppliedWithAWarning) {
  // Mode 0644. Reading by others only warns, while writing by others is refused in the tests that
  // follow. The file is valid, so the warning is the only message expected.
  const auto site = write("site.conf", R"({"device": {"defaultDavPassword": "p"}})",
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const auto applied = applySiteFile(std::nullopt, data.path());
  ASSERT_TRUE(applied) << applied.error();
  // The whole list is compared, so a second warning would fail the test. The text carries the
  // command that removes the cause.
  EXPECT_EQ(applied->warnings, std::vector<std::string>{"site file " + site.string() +
                                                        ": other users can read it, and it may hold passwords and "
                                                        "keys (chmod o-r " + site.string() + ")"});
  EXPECT_EQ(zell::deviceSettings().defaultDavPassword, "p");
}

TEST_F(SiteFileApply, RefusesAndAppliesNothing) {
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  // Valid content, so the cases that use it can be refused only for mode or size.
  const auto good = R"({"store": {"storePassword": "x"}})";
  const auto othersWrite = write("others-write.conf", good, rw | fs::perms::others_write);
  const auto groupWrite = write("group-write.conf", good, rw | fs::perms::group_write);
  // Sets a good password before the member that fails. The check in the loop then shows that
  // nothing is applied in part: the password is still the built-in one.
  const auto bad = write("bad.conf", R"({"store": {"storePassword": "x", "caFile": "ca.pem"}})");
  const auto huge = write("huge.conf", good);
  // One byte above the limit, the smallest size that must be refused.
  fs::resize_file(huge, configFileByteLimit + 1);  // sparse: nothing is written
  const auto hugeKey = write("huge.pub", "");
  // 4 GiB. The wide type is needed because shifting a plain int by 32 is undefined. The limit
  // holds for the files a site file names too, and the error then leads with the member.
  fs::resize_file(hugeKey, std::uint64_t{1} << 32);
  const auto namesHugeKey = write("huge-key.conf", R"({"store": {"verificationKey": "huge.pub"}})");
  const auto outOfRange = write("range.conf", R"({"installer": {"requeryLimit": 1e600}})");
  // 100000 open lists against a limit of 64: the reader must stop at the limit and return an
  // error, not run out of stack.
  const auto deep = write("deep.conf", std::string(100000, '[') + std::string(100000, ']'));
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {othersWrite, "site file " + othersWrite.string() +
                        ": refused, because users other than its owner can write it (chmod go-w " +
                        othersWrite.string() + ")"},
      {groupWrite, "site file " + groupWrite.string() +
                       ": refused, because users other than its owner can write it (chmod go-w " +
                       groupWrite.string() + ")"},
      {bad, "site file " + bad.string() + ": store.caFile: cannot read " + (data / "ca.pem").string() +
                ": No such file or directory"},
      {huge, "site file " + huge.string() + ": refused, because it is larger than 4 MiB"},
      {namesHugeKey, "site file " + namesHugeKey.string() + ": store.verificationKey: cannot read " +
                         hugeKey.string() + ": larger than 4 MiB"},
      {outOfRange, "site file " + outOfRange.string() + ": not valid JSON (a number out of range)"},
      {deep, "site file " + deep.string() + ": not valid JSON (nested deeper than 64 levels)"},
      {data / "missing.conf", "site file " + (data / "missing.conf").string() + ": cannot read: No such file or directory"},
      {data.path(), "site file " + data.path().string() + ": is not a regular file"},
  };
  for (const auto& [file, error] : cases) {
    const auto applied = applySiteFile(file.string(), data.path());
    ASSERT_FALSE(applied) << file;
    EXPECT_EQ(applied.error(), error);
    // Repeated for each case, because one refused file that had still changed the settings would
    // otherwise go unseen.
    EXPECT_EQ(dzb::storeSettings().storePassword, dzb::StoreSettings{}.storePassword);
  }
}

// The files the site file names are held to its own rule, each refusal named
// by its member, and nothing is applied.  A program is named by its real path.
TEST_F(SiteFileApply, RefusesANamedFileOthersCanWrite) {
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  const auto rwx = fs::perms::owner_all;
  // The content is valid for each member, so the mode is the only ground for refusal. Group and
  // others are both tried across the members.
  const std::vector<std::tuple<std::string, std::string, std::string, fs::perms>> cases = {
      {"store", "caFile", pemBytes, rw | fs::perms::group_write},
      {"store", "verificationKey", publicKeyBytes, rw | fs::perms::others_write},
      {"store", "decryptionKeyFile", privateKeyBytes, rw | fs::perms::group_write},
      {"installer", "installerSignerCertificate", pemBytes, rw | fs::perms::others_write},
      {"installer", "restartProgram", "#!/bin/sh\n", rwx | fs::perms::group_write},
      {"installer", "reporterProgram", "#!/bin/sh\n", rwx | fs::perms::others_write},
  };
  for (const auto& [group, member, bytes, perms] : cases) {
    // Errors give the real path, so the expected text needs it resolved; the temporary folder may
    // itself be reached through a link.
    const auto named = fs::canonical(write(member, bytes, perms));
    // Also sets a password in another group. If it were in force afterwards, the refusal of the
    // named file would have come too late.
    const auto site = write("site.conf", R"({"device": {"defaultDavPassword": "x"}, ")" + group + R"(": {")" + member +
                                             R"(": ")" + member + R"("}})");
    const auto applied = applySiteFile(site.string(), data.path());
    ASSERT_FALSE(applied) << member;
    EXPECT_EQ(applied.error(), "site file " + site.string() + ": " + group + "." + member + ": " + named.string() +
                                   ": refused, because users other than its owner can write it (chmod go-w " +
                                   named.string() + ")");
    EXPECT_EQ(zell::deviceSettings().defaultDavPassword, zell::DeviceSettings{}.defaultDavPassword) << member;
  }
}

// A program is started by its path later: others may not write its folder
// either, unless the folder is sticky.
TEST_F(SiteFileApply, AProgramsFolderIsHeldToTheRuleUnlessSticky) {
  // The flag tells whether a program in a folder of that mode is accepted. Write permission for
  // group or others is enough for a refusal. 01777 passes because in a sticky folder only the
  // owner of an entry, the owner of the folder or root may rename or remove it.
  const std::vector<std::tuple<std::string, unsigned, bool>> cases = {
      {"bin0700", 0700, true},   {"bin0755", 0755, true},   {"bin1777", 01777, true},
      {"bin0770", 0770, false},  {"bin0777", 0777, false},  {"bin0757", 0757, false}};
  for (const auto& [name, mode, taken] : cases) {
    const fs::path folder = data / name;
    fs::create_directory(folder);
    const auto program = fs::canonical(write((folder.filename() / "qlp").string(), "#!/bin/sh\n", fs::perms::owner_all));
    // Set after the program is written, and exactly, so neither the umask nor the mode the folder
    // was created with plays a part.
    fs::permissions(folder, static_cast<fs::perms>(mode));
    const auto site = write("site.conf", R"({"installer": {"reporterProgram": ")" + program.string() + R"("}})");
    const auto applied = applySiteFile(site.string(), data.path());
    if (taken) {
      EXPECT_TRUE(applied) << std::oct << mode << " " << (applied ? "" : applied.error());
      EXPECT_EQ(installerSettings().reporterProgram, program.string()) << std::oct << mode;
    } else {
      ASSERT_FALSE(applied) << std::oct << mode;
      // The program itself has mode 0700, so the message and its command name the folder, not the
      // file.
      EXPECT_EQ(applied.error(), "site file " + site.string() + ": installer.reporterProgram: " + program.string() +
                                     ": refused, because users other than the folder's owner can write its folder "
                                     "(chmod go-w " + program.parent_path().string() + ")");
    }
    fs::permissions(folder, fs::perms::owner_all);
  }
  // A link is followed to the program it names, whose folder counts.
  fs::create_symlink(data / "bin0777" / "qlp", data / "qlp-link");
  // The loop left each folder at 0700, so this one has to be opened to others again before the
  // link is tried.
  fs::permissions(data / "bin0777", fs::perms::all);
  const auto site = write("site.conf", R"({"installer": {"reporterProgram": "qlp-link"}})");
  const auto applied = applySiteFile(site.string(), data.path());
  ASSERT_FALSE(applied);
  // The command must name the folder of the real program; the link itself lies in the test's own
  // folder, which is not at fault.
  EXPECT_NE(applied.error().english().find("(chmod go-w " + fs::canonical(data / "bin0777").string() + ")"), std::string::npos)
      << applied.error();
  fs::permissions(data / "bin0777", fs::perms::owner_all);
  // Closing that one folder is enough, with the site file and the link unchanged.
  ASSERT_TRUE(applySiteFile(site.string(), data.path()));
  // The setting holds the resolved program, so later starts do not pass through the link again.
  EXPECT_EQ(installerSettings().reporterProgram, fs::canonical(data / "bin0777" / "qlp").string());
}

// The members that name a file: group, member, a content that passes.
const std::vector<std::tuple<std::string, std::string, std::string>> namedFileMembers = {
    {"store", "caFile", pemBytes},
    {"store", "verificationKey", publicKeyBytes},
    {"store", "decryptionKeyFile", privateKeyBytes},
    {"installer", "installerSignerCertificate", pemBytes},
    {"installer", "restartProgram", "#!/bin/sh\n"},
    {"installer", "reporterProgram", "#!/bin/sh\n"},
};

// Whoever may write a folder on the way to a named file can rename the
// folder below it and put a folder and file of their own in its place
// (mv shared/bin shared/bin.old && mkdir shared/bin), after the check and
// before the file is used.  Every folder up to "/" is held to the rule; a
// sticky one passes.
TEST_F(SiteFileApply, EveryFolderAboveANamedFileIsHeldToTheRule) {
  const auto& members = namedFileMembers;
  // Only the outer folder changes its mode below. The file and the bin folder around it stay
  // closed to others, so a check of the direct parent alone would accept these cases.
  fs::create_directories(data / "shared" / "bin");
  const fs::path shared = fs::canonical(data / "shared");
  for (const auto& [group, member, bytes] : members) {
    const auto named = fs::canonical(write("shared/bin/" + member, bytes, fs::perms::owner_all));
    const auto site = write("site.conf", R"({")" + group + R"(": {")" + member + R"(": "shared/bin/)" + member + R"("}})");
    // 0777 and 0770 must be refused, 0755 and the sticky 01777 taken.
    for (const unsigned mode : {0777u, 0770u, 0755u, 01777u}) {
      fs::permissions(shared, static_cast<fs::perms>(mode));
      const auto applied = applySiteFile(site.string(), data.path());
      // Put back before the result is looked at, so each way out of the loop body, also through
      // continue or a failed ASSERT, leaves the folder closed.
      fs::permissions(shared, fs::perms::owner_all);
      if (mode == 0755 || mode == 01777) {
        EXPECT_TRUE(applied) << member << " " << std::oct << mode << " " << (applied ? "" : applied.error());
        continue;
      }
      ASSERT_FALSE(applied) << member << " " << std::oct << mode;
      // The wording differs from the refusal for the direct parent: it speaks of a folder above
      // the file, and the command names that folder.
      EXPECT_EQ(applied.error(), "site file " + site.string() + ": " + group + "." + member + ": " + named.string() +
                                     ": refused, because users other than the folder's owner can write a folder "
                                     "above it (chmod go-w " + shared.string() + ")");
    }
  }
  if (::geteuid() != 0) return;  // only root can give a folder to another user
  // The mode is 0700 at this point, so ownership alone decides: a folder's owner can change its
  // mode or its entries at will. The test still gets through it because root is not bound by the
  // mode.
  ASSERT_EQ(::chown(shared.c_str(), 4242, 4242), 0);
  // Uses the program that the loop wrote as its last file.
  const auto site = write("site.conf", R"({"installer": {"reporterProgram": "shared/bin/reporterProgram"}})");
  const auto applied = applySiteFile(site.string(), data.path());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "site file " + site.string() + ": installer.reporterProgram: " + shared.string() +
                                 "/bin/reporterProgram: refused, because a folder above it belongs to another "
                                 "user (uid 4242); that folder must belong to you or to root (chown root " +
                                 shared.string() + ")");
}

// A symbolic link belongs to whoever made it; whoever may write its folder
// can put another link in its place.  The folder of every link followed is
// held to the rule as well: the name as given, a link to a folder in the
// middle of the path, each link of a chain.
TEST_F(SiteFileApply, TheFolderOfEveryLinkFollowedIsHeldToTheRule) {
  // Only "open" will be writable by others; "good" and "other" stay closed, so a refusal can come
  // only from a link that lies in "open".
  for (const char* folder : {"open", "good/bin", "other"}) fs::create_directories(data / folder);
  const fs::path root = fs::canonical(data.path());
  const fs::path qlp = write("good/bin/qlp", "#!/bin/sh\n", fs::perms::owner_all);
  // Three links lie in the open folder: one to a system program, one to a folder, so that the link
  // stands in the middle of the path, and one straight to the program.
  fs::create_symlink("/bin/sh", data / "open/sh");
  fs::create_symlink(root / "good/bin", data / "open/bin");
  fs::create_symlink(root / "good/bin/qlp", data / "open/qlp");
  // Lies in a closed folder but leads through open/qlp, so the first link is in order and the
  // second is not.
  fs::create_symlink(root / "open/qlp", data / "good/chain");
  // Relative targets start from the folder of the link: this one and the next both end at
  // good/bin/qlp without touching the open folder.
  fs::create_symlink("bin/qlp", data / "good/qlp");
  fs::create_symlink("../good/bin/qlp", data / "other/up");
  // Points to itself. Following links by hand needs a bound, and the expected error is the
  // system's own for too many links.
  fs::create_symlink("loop", data / "good/loop");
  fs::permissions(data / "open", fs::perms::all);  // 0777, not sticky
  // Shared by the refused cases. The text before it names the resolved program, while the command
  // names the folder of the link, since that is where the mode must change.
  const std::string openRefused =
      ": refused, because users other than the folder's owner can write the folder of a symbolic link on its way "
      "(chmod go-w " + (root / "open").string() + ")";
  const struct {
    std::string name;   // as the site file gives it
    std::string error;  // after "installer.reporterProgram: "; empty: taken
  } cases[] = {
      {"open/sh", fs::canonical("/bin/sh").string() + openRefused},
      {"open/bin/qlp", qlp.string() + openRefused},
      {"good/chain", qlp.string() + openRefused},
      {"good/qlp", ""},
      {"other/up", ""},
      {"good/loop", "cannot open " + (data / "good/loop").string() + ": Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    // Starts each case from the built-in settings, so the program accepted in an earlier case
    // cannot pass for the result of this one.
    setSiteSettings({});
    const auto site = write("site.conf", R"({"installer": {"reporterProgram": ")" + c.name + R"("}})");
    const auto applied = applySiteFile(site.string(), data.path());
    if (c.error.empty()) {
      EXPECT_TRUE(applied) << c.name << ": " << (applied ? "" : applied.error());
      EXPECT_EQ(installerSettings().reporterProgram, fs::canonical(qlp).string()) << c.name;
    } else {
      // If a case is accepted against expectation, the left side turns into "taken as" and the
      // program, and the failure shows what was accepted.
      EXPECT_EQ(applied ? "taken as " + installerSettings().reporterProgram : applied.error(),
                "site file " + site.string() + ": installer.reporterProgram: " + c.error);
    }
  }
  // Every member that names a file, through a link in the open folder and
  // through one in a good folder.
  for (const auto& [group, member, bytes] : namedFileMembers) {
    // Writing and resolving happens once for each member; both links point at this same file, so
    // they differ only in the folder they lie in.
    const fs::path named = fs::canonical(write("good/bin/" + member, bytes, fs::perms::owner_all));
    fs::create_symlink(named, data / "open" / member);
    fs::create_symlink(named, data / "good" / member);
    for (const std::string folder : {"open", "good"}) {
      const auto site =
          write("site.conf", R"({")" + group + R"(": {")" + member + R"(": ")" + folder + "/" + member + R"("}})");
      const auto applied = applySiteFile(site.string(), data.path());
      if (folder == "good")
        EXPECT_TRUE(applied) << member << ": " << (applied ? "" : applied.error());
      else
        EXPECT_EQ(applied ? "taken" : applied.error(),
                  "site file " + site.string() + ": " + group + "." + member + ": " + named.string() + openRefused);
    }
  }
  // Closes the folder to others again before the temporary folder is removed.
  fs::permissions(data / "open", fs::perms::owner_all);
}

// A link in a folder others may write can be put back by its owner, sticky
// folder or not, pointing anywhere: on the way to a named file and to the
// site file itself it must belong to the user or to root.  A link of another
// user in a folder only the user may write is taken.
TEST_F(SiteFileApply, ALinkOfAnotherUserInAFolderOthersCanWriteIsRefused) {
  if (::geteuid() != 0) {
    testsupport::peerUnavailable("only root can give a link to another user");
    return;
  }
  // The same number stands as text in the expected refusals below, so the two must be changed
  // together.
  constexpr std::uint32_t nobody = 65534;
  for (const char* folder : {"sticky", "open", "good"}) fs::create_directories(data / folder);
  const fs::path root = fs::canonical(data.path());
  // On some systems /bin/sh is itself a link, so the program expected in the setting is the
  // resolved one.
  const fs::path shell = fs::canonical("/bin/sh");
  // The password serves as a mark: finding it in force later proves that this file was read
  // through the link.
  write("good/site.conf", R"({"store": {"storePassword": "through a link"}})");
  // lchown changes the owner of the link itself; chown would follow it and change the target, here
  // also /bin/sh.
  const auto link = [&](const std::string& target, const std::string& name, std::uint32_t owner) {
    fs::create_symlink(target, root / name);
    EXPECT_EQ(::lchown((root / name).c_str(), owner, owner), 0) << name;
  };
  link("/bin/sh", "sticky/sh", nobody);
  link("/bin/sh", "sticky/root-sh", 0);
  // Belongs to the other user but lies in a folder only the test's user may write, so it must be
  // accepted: owner and folder count together.
  link("/bin/sh", "good/sh", nobody);
  // The link named is root's and in a closed folder, but it leads on to sticky/sh. The refusal
  // must therefore name that second link.
  link(root / "sticky/sh", "good/chain", 0);
  link(root / "good/site.conf", "sticky/site.conf", nobody);
  link(root / "good/site.conf", "sticky/root-site.conf", 0);
  link(root / "good/site.conf", "open/site.conf", nobody);
  fs::permissions(data / "sticky", static_cast<fs::perms>(01777));
  fs::permissions(data / "open", fs::perms::all);  // 0777, not sticky
  // The text expected for a link that is refused. Its command uses chown -h, which changes the
  // link and not the file it points to.
  const auto refused = [](const fs::path& l) {
    return l.string() + ": refused, because it is a symbolic link in a folder others can write and belongs to "
           "another user (uid 65534); it must belong to you or to root (chown -h root " + l.string() + ")";
  };
  const struct {
    std::string name;   // the reporter program as the site file gives it
    std::string error;  // after "installer.reporterProgram: "; empty: taken
  } programs[] = {
      {"sticky/sh", refused(root / "sticky/sh")},
      {"good/chain", refused(root / "sticky/sh")},
      {"sticky/root-sh", ""},
      {"good/sh", ""},
  };
  for (const auto& c : programs) {
    setSiteSettings({});
    const auto site = write("site.conf", R"({"installer": {"reporterProgram": ")" + c.name + R"("}})");
    const auto applied = applySiteFile(site.string(), data.path());
    // Both outcomes are turned into one text, so a single comparison covers accepted and refused
    // cases and prints which of them came.
    EXPECT_EQ(applied ? "taken as " + installerSettings().reporterProgram : applied.error(),
              c.error.empty() ? "taken as " + shell.string()
                              : "site file " + site.string() + ": installer.reporterProgram: " + c.error);
  }
  // The site file itself may be reached through a link and is held to the same rule; here the
  // refusal follows the file's name directly, with no member between.
  const struct {
    std::string name;   // the site file as the environment names it
    std::string error;  // empty: read
  } siteFiles[] = {
      {"sticky/site.conf", refused(root / "sticky/site.conf")},
      {"open/site.conf", refused(root / "open/site.conf")},
      {"sticky/root-site.conf", ""},
  };
  for (const auto& c : siteFiles) {
    setSiteSettings({});
    const auto applied = applySiteFile((root / c.name).string(), data.path());
    EXPECT_EQ(applied ? "read: " + dzb::storeSettings().storePassword : applied.error(),
              c.error.empty() ? "read: through a link" : "site file " + (root / c.name).string() + ": " + c.error);
  }
  // Takes away write permission for others and the sticky bit, so the folders are ordinary again
  // when the temporary folder is removed.
  fs::permissions(data / "sticky", fs::perms::owner_all);
  fs::permissions(data / "open", fs::perms::owner_all);
}

// ".." after a link leads up from where the link led: the site file, the
// folder its relative paths are taken from and the files it names are the
// ones the system opens, never those of the path shortened as a text.
TEST_F(SiteFileApply, DotDotAfterALinkIsTakenAsTheSystemTakesIt) {
  fs::create_directories(data / "B/sub");
  fs::create_directories(data / "C");
  const fs::path root = fs::canonical(data.path());
  // C/link leads to B/sub, so the system takes C/link/.. as B, whereas shortening the text would
  // give C. Both folders hold a site.conf and a store.pub, and the contents tell which was opened.
  fs::create_symlink(root / "B/sub", root / "C/link");
  write("B/store.pub", publicKeyBytes);
  // Holds no key on purpose: if the path were shortened as text, this file would be read and the
  // site file refused.
  write("C/store.pub", "no key here");
  write("B/signer.pem", pemBytes);
  // Tests both ways a path can go wrong: the key is named by a full path through the link, the
  // signer certificate by a bare name that exists only in B. The second is found only if the base
  // folder is B too.
  write("B/site.conf", R"({"store": {"storePassword": "B", "verificationKey": ")" + (root / "C/link/../store.pub").string() +
                           R"("}, "installer": {"installerSignerCertificate": "signer.pem"}})");
  write("C/site.conf", R"({"store": {"storePassword": "C"}})");
  const auto applied = applySiteFile((root / "C/link/../site.conf").string(), data.path());
  ASSERT_TRUE(applied) << applied.error();
  // The password is "B" in one file and "C" in the other, so it shows which site file was read.
  EXPECT_EQ(dzb::storeSettings().storePassword, "B");
  EXPECT_EQ(dzb::storeSettings().verificationKey, publicKeyBytes);
  EXPECT_EQ(installerSettings().installerSignerCertificate, pemBytes);
}

// The decryption key and the signer certificate are used as the start read
// them through the checked descriptor: they are not read again by path.
TEST_F(SiteFileApply, KeyAndSignerCertificateAreReadOnceAtStart) {
  const auto keyFile = write("installer.key", privateKeyBytes);
  const auto signer = write("signer.pem", pemBytes);
  const auto site = write("site.conf", R"({"store": {"decryptionKeyFile": "installer.key"},
                                           "installer": {"installerSignerCertificate": "signer.pem"}})");
  ASSERT_TRUE(applySiteFile(site.string(), data.path()));
  // With both files gone, a second read by path would fail, so the values below can only be those
  // kept from the start.
  fs::remove(keyFile);
  fs::remove(signer);
  EXPECT_EQ(installerSettings().installerSignerCertificate, pemBytes);
  EXPECT_EQ(dzb::decryptionKey(), dzb::decodePrivateKey(privateKeyBytes));
}

// A file of another user (made so by root) is refused whatever its mode;
// one of root is taken.
TEST_F(SiteFileApply, RefusesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const auto site = write("site.conf", R"({"store": {"storePassword": "x"}})");
  // The mode stays at 0600, so the owner is the only ground for refusal.
  ASSERT_EQ(::chown(site.c_str(), 4242, 4242), 0);
  const auto refused = applySiteFile(site.string(), data.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "site file " + site.string() +
                                 ": refused, because it belongs to another user (uid 4242); it must belong to you "
                                 "or to root (chown root " + site.string() + ")");
  EXPECT_EQ(dzb::storeSettings().storePassword, dzb::StoreSettings{}.storePassword);
  // Root's ownership makes the same file acceptable with no other change. The test runs as root
  // here, so "you" and root are the same user.
  ASSERT_EQ(::chown(site.c_str(), 0, 0), 0);
  EXPECT_TRUE(applySiteFile(site.string(), data.path()));
  EXPECT_EQ(dzb::storeSettings().storePassword, "x");
}

TEST_F(SiteFileApply, ARelativeNameIsTakenFromTheWorkingFolder) {
  write("store.pub", publicKeyBytes);
  write("site.conf", R"({"store": {"verificationKey": "store.pub"}})");
  const auto here = fs::current_path();
  fs::current_path(data.path());
  // The data folder given does not exist, so the relative name can be found only from the working
  // folder.
  const auto applied = applySiteFile(std::string("site.conf"), "/nowhere");
  // Restored before the checks, because a failed ASSERT leaves the test at once and the working
  // folder belongs to the whole process.
  fs::current_path(here);
  ASSERT_TRUE(applied) << applied.error();
  // The path reported is absolute, so it stays right after the working folder has changed back.
  EXPECT_EQ(applied->path, data / "site.conf");
  EXPECT_EQ(dzb::storeSettings().verificationKey, publicKeyBytes);
}

// The CA file is read and checked once at start; a connection made after
// it was replaced (the first to the service, so a full handshake and no
// resumed session) still trusts the CA read then, not the file's new bytes.
using SimSiteFileCa = SiteFileApply;

TEST_F(SimSiteFileCa, ConnectionsTrustTheCaReadAtStart) {
  testsupport::SimCloud cloud{{.tls = true, .storePassword = {}}};
  // Works on a copy of the service's CA file, so replacing it later does not disturb the service
  // itself.
  const auto ca = write("ca.pem", platform::readFileBytes(cloud.caFile()).value());
  const auto site = write("site.conf", R"({"store": {"caFile": "ca.pem"}})");
  const auto applied = applySiteFile(site.string(), data.path());
  ASSERT_TRUE(applied) << applied.error();
  fs::create_directory(data / "other");
  // A certificate that did not sign the service's one. Put in place of the copy, it would make the
  // handshake fail if the file were read again for the connection.
  const auto other = testsupport::makeSelfSignedCertificate(data / "other", "Other CA");
  platform::replaceFile(ca, platform::readFileBytes(other.certFile).value());

  cloud.script(R"({"path": "/probe", "body": "reached"})");
  dzb::StoreRequest r;
  r.url = cloud.baseUrl() + "/probe";
  try {
    EXPECT_EQ(dzb::sendStoreRequest(r).body, "reached");
  } catch (const zell::http::HttpClientError& e) {
    // Turns a refused handshake into a test failure that carries the client's message.
    ADD_FAILURE() << e.what();
  }
}

// Without a site file naming it, the decryption key is the installation's
// file in the data folder, never one in the working folder, where another
// user may have put anything.
TEST_F(SiteFileApply, TheDefaultDecryptionKeyIsAFileOfTheDataFolder) {
  // The test creates no such file. Both calls still succeed, so the default is only a path at this
  // stage and its absence is no error at start.
  const fs::path installed = data / "keys" / "installer.key";
  ASSERT_TRUE(applySiteFile(std::nullopt, data.path()));
  EXPECT_EQ(dzb::storeSettings().decryptionKeyFile, installed.string());
  // A site file that says nothing about the key must leave the same default standing as no site
  // file does.
  write("site.conf", R"({"store": {"storePassword": "x"}})");
  ASSERT_TRUE(applySiteFile(std::nullopt, data.path()));
  EXPECT_EQ(dzb::storeSettings().decryptionKeyFile, installed.string());
}

}  // namespace

namespace {

// The start-up step reads the file the environment names.
class SiteFileAtStart : public SiteFileApply {
 protected:
  // Read when the fixture is constructed, before a test sets the variable. It stays empty if the
  // variable was not set, and TearDown then unsets it.
  std::optional<std::string> savedVariable = platform::environmentVariable(siteFileVariable);
  void TearDown() override {
    if (savedVariable)
      ::setenv(siteFileVariable.c_str(), savedVariable->c_str(), 1);
    else
      ::unsetenv(siteFileVariable.c_str());
    // Overriding hides the base version, so it is called by hand; without it the settings would
    // not be put back.
    SiteFileApply::TearDown();
  }
};

TEST_F(SiteFileAtStart, AWrongFileEndsTheProgramWithStatusOne) {
  // The expected texts are used as regular expressions, which is why the parentheses are escaped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"store": {"storePassword": 7}})", "store.storePassword: must be a text"},
      {R"({"installer": {"requeryLimit": 1e600}})", "not valid JSON \\(a number out of range\\)"},
  };
  for (const auto& [bytes, error] : cases) {
    const auto site = write("site.conf", bytes);
    ::setenv(siteFileVariable.c_str(), site.c_str(), 1);
    // The call runs in a child process, so its exit does not end the tests. The child inherits the
    // variable set just before. The pattern runs from ^ to the line end and $, so nothing else may
    // be printed.
    EXPECT_EXIT(applySiteFileOrExit(), ::testing::ExitedWithCode(1),
                "^site file " + site.string() + ": " + error + "\n$");
  }
}

TEST_F(SiteFileAtStart, AReporterProgramOthersCanWriteEndsTheProgramWithStatusOne) {
  // Each of the two permissions must be enough on its own; the program is otherwise valid and the
  // owner's.
  for (const auto others : {fs::perms::group_write, fs::perms::others_write}) {
    const auto qlp = fs::canonical(write("qlp", "#!/bin/sh\n", fs::perms::owner_all | others));
    const auto site = write("site.conf", R"({"installer": {"reporterProgram": "qlp"}})");
    ::setenv(siteFileVariable.c_str(), site.c_str(), 1);
    EXPECT_EXIT(applySiteFileOrExit(), ::testing::ExitedWithCode(1),
                "^site file " + site.string() + ": installer.reporterProgram: " + qlp.string() +
                    ": refused, because users other than its owner can write it \\(chmod go-w " + qlp.string() +
                    "\\)\n$");
  }
}

TEST_F(SiteFileAtStart, AGoodFileIsAppliedAndItsWarningShown) {
  // Mode 0604: readable by others, which warns, but not writable by them, which would end the
  // program.
  const auto site = write("site.conf", R"({"store": {"storePassword": "pw"}})",
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ::setenv(siteFileVariable.c_str(), site.c_str(), 1);
  ::testing::internal::CaptureStderr();
  // Called in this process and not in a child, because the settings it applies are checked
  // afterwards.
  applySiteFileOrExit();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "site file " + site.string() +
                ": other users can read it, and it may hold passwords and keys (chmod o-r " + site.string() +
                ")\n");
  EXPECT_EQ(dzb::storeSettings().storePassword, "pw");
}

// The log says which site file the start read, or that it read none and
// the built-in store settings stand.
TEST_F(SiteFileAtStart, TheLogNamesTheSiteFileReadOrSaysThereIsNone) {
  // The fixture restores only the variable that names the site file, so this second one is saved
  // and put back by the test.
  const std::optional<std::string> savedData = platform::environmentVariable(dataFolderVariable);
  ::setenv(dataFolderVariable.c_str(), data.path().c_str(), 1);
  const auto log = std::make_shared<base::CaptureLogHandler>();
  // Leaves the capturing handler as the only one, so the notices go to the record and not to other
  // outputs.
  base::logging::replaceHandlers({log});
  const base::Priority level = base::logging::rootLevel();
  base::logging::setRootLevel(base::Priority::NOTICE);
  ::unsetenv(siteFileVariable.c_str());
  // Three starts in a row: with no file at all, with one in the data folder, and with the same one
  // named by the environment. The last two must log the same text, so the log gives the file and
  // not how it was found.
  applySiteFileOrExit();
  const auto site = write("site.conf", R"({"store": {"storePassword": "pw"}})");
  applySiteFileOrExit();
  ::setenv(siteFileVariable.c_str(), site.c_str(), 1);
  applySiteFileOrExit();
  // The log state is put back before the expectation; the shared pointer held here keeps the
  // records readable after the handler is removed.
  base::logging::removeAllHandlers();
  base::logging::setRootLevel(level);
  if (savedData)
    ::setenv(dataFolderVariable.c_str(), savedData->c_str(), 1);
  else
    ::unsetenv(dataFolderVariable.c_str());
  std::vector<std::string> notices;
  // Filters by priority, so messages of other levels do not disturb the exact comparison.
  for (const auto& record : log->records())
    if (record.priority == base::Priority::NOTICE) notices.push_back(record.message);
  EXPECT_EQ(notices, (std::vector<std::string>{"No site file (DESKRA_BAZARO_SITE is not set, and there is no " +
                                                   (data / "site.conf").string() +
                                                   "): the built-in store settings are used",
                                               "Read the site file " + site.string(),
                                               "Read the site file " + site.string()}));
}

// In a box, the command that mends a refusal stands on a line of its own;
// a text without one stays as it is.
TEST_F(SiteFileApply, TheMendingCommandGetsALineOfItsOwnInABox) {
  // A folder name with a blank and parentheses: the command is itself written in parentheses at
  // the end of the message, and those in the path must not be taken for its bounds.
  fs::create_directories(data / "k (x)");
  const fs::path folder = fs::canonical(data / "k (x)");
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  const auto othersWrite = write("others-write.conf", "{}", rw | fs::perms::others_write);
  write("k (x)/ca.pem", pemBytes);
  const auto namesCa = write("names-ca.conf", R"({"store": {"caFile": "k (x)/ca.pem"}})");
  const auto unknown = write("unknown.conf", R"({"store": {"noSuchMember": 1}})");
  // A path that looks just like a mending command. Its refusal has none, so the text for the box
  // must come out unchanged.
  fs::create_directories(data / "(chmod go-w x)");
  const std::pair<fs::path, std::string> cases[] = {
      {othersWrite, "site file " + othersWrite.string() +
                        ": refused, because users other than its owner can write it; this mends it:\nchmod go-w " +
                        othersWrite.string()},
      {namesCa, "site file " + namesCa.string() + ": store.caFile: " + (folder / "ca.pem").string() +
                    ": refused, because users other than the folder's owner can write its folder; this mends "
                    "it:\nchmod go-w " + folder.string()},
      {unknown, "site file " + unknown.string() + ": store.noSuchMember: unknown member"},
      {data / "(chmod go-w x)", "site file " + (data / "(chmod go-w x)").string() + ": is not a regular file"},
  };
  // Done after the certificate is written into the folder. Group write alone makes the folder fail
  // the rule, while the file itself has mode 0600.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write);
  for (const auto& [site, box] : cases) {
    const auto applied = applySiteFile(site.string(), data.path());
    ASSERT_FALSE(applied) << site;
    // The parenthesis with the command becomes "; this mends it:", a line break and the bare
    // command, so it can be copied as a whole line. Texts without a command are the same as in the
    // log.
    EXPECT_EQ(applied.error().forBox(), box);
  }
  fs::permissions(folder, fs::perms::owner_all);
}

// A refusal's box says it in the user's language, its paths, members and
// command as they are, and the system's reason in the system's words for
// that language; the log keeps the English, also where the language was set
// before the file was read.  Runs in a process of its own (ctest): the
// language is the process's.
TEST_F(SiteFileApply, ARefusalsBoxIsInTheUsersLanguage) {
  const auto site = write("others-write.conf", "{}", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
  const auto unknown = write("unknown.conf", R"({"store": {"noSuchMember": 1}})");
  // The folder is missing too, so the system's reason is the ordinary one for a file that is not
  // found, and its translation comes from the system.
  const fs::path missing = data / "no-such-folder" / "site.conf";
  const struct {
    std::string language, refused, unknownMember, missing;
  } cases[] = {
      {"de_DE.UTF-8",
       "Site-Datei " + site.string() + ": abgelehnt, weil außer ihrem Eigentümer andere Benutzer sie schreiben "
       "können; so wird es behoben:\nchmod go-w " + site.string(),
       "Site-Datei " + unknown.string() + ": store.noSuchMember: unbekanntes Element",
       "Site-Datei " + missing.string() + ": nicht lesbar: Datei oder Verzeichnis nicht gefunden"},
      {"ja_JP.UTF-8",
       "サイト ファイル " + site.string() + ": 所有者以外のユーザーが書き込めるため、拒否されました。"
       "次のコマンドで直せます:\nchmod go-w " + site.string(),
       "サイト ファイル " + unknown.string() + ": store.noSuchMember: 不明なメンバーです",
       "サイト ファイル " + missing.string() + ": 読み込めません: そのようなファイルやディレクトリはありません"},
  };
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    ::setenv("LANG", c.language.c_str(), 1);
    // Loads the catalogues built with the program, not those of an installation. LANGUAGE, LC_ALL
    // and LC_MESSAGES are unset above because they would outrank the LANG set here.
    setupTranslation(testsupport::binaryDir() / "share" / "deskra-bazaro" / "po");
    // Passing a null pointer asks for the locale in force without changing it. "C" means that the
    // language could not be set, and no translation would then be found.
    if (std::setlocale(LC_MESSAGES, nullptr) == std::string("C")) GTEST_SKIP() << "no " << c.language << " locale";
    const auto refused = applySiteFile(site.string(), data.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().forBox(), c.refused);
    // The same error object is compared again, now in its log form: the translation is made for
    // the box only, and the English stays available after the language was switched.
    EXPECT_EQ(refused.error(), "site file " + site.string() +
                                   ": refused, because users other than its owner can write it (chmod go-w " +
                                   site.string() + ")");
    const auto unknownMember = applySiteFile(unknown.string(), data.path());
    ASSERT_FALSE(unknownMember);
    EXPECT_EQ(unknownMember.error().forBox(), c.unknownMember);
    const auto notThere = applySiteFile(missing.string(), data.path());
    ASSERT_FALSE(notThere);
    // Three kinds of text meet here: the program's own words translated, the path as it is, and
    // the system's reason in the system's translation.
    EXPECT_EQ(notThere.error().forBox(), c.missing);
    EXPECT_EQ(notThere.error(), "site file " + missing.string() + ": cannot read: No such file or directory");
  }
}

}  // namespace
