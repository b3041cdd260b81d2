// The update service client against the simulated cloud service over
// validated TLS: the version checks, the downloads into the temporary
// folder, redirects, compressed and stalled replies, and the removal of old
// installers.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "StoreFixture.hpp"
#include "base/Base64.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/Updates.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/TempFiles.hpp"
#include "support/GzipBomb.hpp"
#include "support/MemoryLimit.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace dzb;
namespace fs = std::filesystem;

const std::string version = "1.10.2";

// A file that cannot be opened reads as an empty string, so a comparison with a non-empty body
// still fails.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Some bytes that are no text: every byte value, repeated.
std::string binaryBody(std::size_t size) {
  std::string body(size, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values in each block of 256. Adding i / 256
  // shifts every block by one: byte 0 is 0 and byte 256 is 1. Blocks that were lost or swapped
  // would therefore change the content.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return body;
}

// Points TMPDIR at a folder of the test's own, so the downloads land where tempFiles() can count
// them and leftovers are noticed.
class SimUpdates : public dzbtest::SimStoreFixture {
 protected:
  testsupport::TempDir tmp;
  // Read while the fixture is constructed, before SetUp replaces the variable. The null check is
  // needed because a string cannot be built from the null that getenv returns for an unset name.
  std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  base::ScopedLogCapture capture;

  void SetUp() override {
    // Overriding SetUp hides the base version, which makes the settings trust the test CA and use
    // the simulated service; without this call requests would go to the configured store.
    SimStoreFixture::SetUp();
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (savedTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", savedTmp.c_str(), 1);
  }
  // The body travels as Base64 so that arbitrary bytes survive the JSON. The extra text is pasted
  // in directly after it and must therefore begin with a comma.
  void serve(const std::string& kind, const std::string& body, const std::string& extra = "") {
    sim.setState("{\"" + kind + "_download\": {\"body_b64\": \"" + base::base64Encode(body) + "\"" + extra + "}}");
  }
  std::vector<fs::path> tempFiles() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(tmp.path())) files.push_back(e.path());
    return files;
  }
  static unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Keeps the permission bits and drops the file type, so the result compares directly with
    // values such as 0600.
    return st.st_mode & 0777;
  }
};

TEST_F(SimUpdates, VersionChecksReadTheStatusAndTheFirstVersionHeaderInAnyCase) {
  // An update is reported for status 200 alone; 204 is not enough. The version is read whatever
  // the status, so a 404 can still carry "2.0". When the header occurs twice, the first one
  // counts.
  struct Case {
    std::string replyJson;
    VersionCheck expected;
  } cases[] = {
      {R"({"status": 200, "headers": [["X-Version-Number", "1.11.0"]]})", {true, "1.11.0"}},
      {R"({"status": 200})", {true, std::nullopt}},
      {R"({"status": 404, "headers": [["x-version-number", "2.0"]]})", {false, "2.0"}},
      {R"({"status": 204})", {false, std::nullopt}},
      {R"({"status": 500})", {false, std::nullopt}},
      {R"({"status": 200, "headers": [["X-VERSION-NUMBER", "3.1"], ["X-Version-Number", "3.2"]]})", {true, "3.1"}},
      // Header bytes are Latin-1: the value reaches the program as UTF-8.
      {R"({"status": 200, "headers": [["X-Version-Number", "2.0-b\u00e9ta"]]})", {true, "2.0-b\xc3\xa9ta"}},
  };
  for (const auto& c : cases) {
    // Both checks get the same reply, as they must read it by the same rules.
    sim.setState("{\"installer_check\": " + c.replyJson + ", \"package_check\": " + c.replyJson + "}");
    EXPECT_EQ(checkInstallerUpdate(state, version), c.expected) << c.replyJson;
    EXPECT_EQ(checkBundleUpdate(state, version, "4.2"), c.expected) << c.replyJson;
  }
}

TEST_F(SimUpdates, ChecksSendHeadWithTheStoreCredentialsAndUserAgent) {
  checkInstallerUpdate(state, version);
  // An empty bundle version is still sent, as "current_ver=" with nothing after it, rather than
  // left out of the query.
  checkBundleUpdate(state, version, "");
  const auto seen = sim.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[0].path, "/api-1/installer/update");
  EXPECT_EQ(seen[0].query, "version=1.10.2");
  EXPECT_EQ(seen[1].path, "/api-1/installer/package");
  EXPECT_EQ(seen[1].query, "name=Installer%20Bazaro%20Bundle&current_ver=");
  for (const auto& r : seen) {
    EXPECT_EQ(r.header("User-Agent"), "deskra-bazaro-installer/1.10.2");
    // The user name contains the installer's version, so the credentials change with each version
    // even when the password does not.
    EXPECT_EQ(r.header("Authorization"),
              "Basic " + base::base64Encode("dZBInstaller-v1.10.2:" + storeSettings().storePassword));
  }
  const auto log = capture.messages("Deskra.Updates");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Checking for updates to the installer (version 1.10.2) at " + sim.baseUrl() + "/");
  EXPECT_EQ(log[1], "Checking for updates to the bundle (version ) at " + sim.baseUrl() + "/");
}

TEST_F(SimUpdates, ASelectedSiteIsTheBase) {
  // The production address now leads to another port, so the answer below can only have come from
  // the selected site.
  dzbtest::changeStoreSettings([](StoreSettings& s) { s.productionStoreUrl = "https://127.0.0.1:1"; });
  modifyAppState(state, [&](InstallerAppState& s) { s.localServer = sim.baseUrl(); });
  sim.setState(R"({"installer_check": {"status": 200}})");
  EXPECT_EQ(checkInstallerUpdate(state, version), (VersionCheck{true, std::nullopt}));
}

// The check's line names the site in its logged form: no user name or
// password, no query.
TEST_F(SimUpdates, TheCheckNamesTheSiteInItsLoggedForm) {
  // Cuts the scheme off so that a user name and password can be put between it and the host.
  const std::string host = sim.baseUrl().substr(std::string("https://").size());
  modifyAppState(state, [&](InstallerAppState& s) { s.localServer = "https://ops:s3cret@" + host + "/?k=t0k3n"; });
  // The line is logged before the request goes out, so it can be checked even when the request
  // fails.
  try {
    checkInstallerUpdate(state, version);
  } catch (const zell::http::HttpClientError&) {  // the request is not what this test is about
  }
  const auto log = capture.messages("Deskra.Updates");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Checking for updates to the installer (version 1.10.2) at https://" + host + "/");
}

TEST_F(SimUpdates, BundleDownloadStreamsALargeChunkedBodyIntoAPrivateNumberedFile) {
  // The 17 extra bytes leave a short last piece: 48 full pieces of 65536 bytes, then 17. A client
  // that handled whole pieces alone would lose the end.
  const std::string body = binaryBody(3 * 1024 * 1024 + 17);
  serve("package", body, R"(, "chunk": 65536)");
  const auto path = downloadBundle(state, version, std::string("5.0"));
  ASSERT_TRUE(path);
  // Numbering starts at the process id. The first file still exists at the second download, which
  // therefore takes the id plus one.
  EXPECT_EQ(fs::path(*path), tmp / ("bazaro" + std::to_string(platform::processId()) + ".app"));
  EXPECT_EQ(readFile(*path), body);
  // Nobody but the owner may read or replace the bundle while it waits in the temporary folder.
  EXPECT_EQ(modeOf(*path), 0600u);
  const auto seen = sim.requestsTo("/api-1/installer/package");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].query, "name=Installer%20Bazaro%20Bundle&ver=5.0");

  // Without a version the current bundle is asked for; the next free number.
  const auto second = downloadBundle(state, version, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(fs::path(*second), tmp / ("bazaro" + std::to_string(platform::processId() + 1) + ".app"));
  EXPECT_EQ(sim.requestsTo("/api-1/installer/package")[1].query, "name=Installer%20Bazaro%20Bundle");
}

TEST_F(SimUpdates, InstallerDownloadIsExecutableForItsOwnerOnly) {
  serve("installer", "#!/bin/sh\n");
  const auto path = downloadInstaller(state, version);
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path).filename(), "bazaroinstaller" + std::to_string(platform::processId()) + ".exe");
  // The owner's execute bit is what sets this apart from the bundle's 0600: the installer is a
  // program to be run.
  EXPECT_EQ(modeOf(*path), 0700u);
  EXPECT_EQ(sim.requestsTo("/api-1/installer/update")[0].query, "version=1.10.2");
}

TEST_F(SimUpdates, AnotherStatusGivesNothingAndLeavesNoFile) {
  serve("package", "not found", R"(, "status": 404)");
  // A refused download is an empty result and not an exception; the reason is found in the log
  // alone.
  EXPECT_EQ(downloadBundle(state, version, std::nullopt), std::nullopt);
  EXPECT_TRUE(tempFiles().empty());
  const auto log = capture.messages("Deskra.Updates");
  // Guards the index size() - 2 below, which would wrap round with fewer than two lines.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Failed to get status");
  EXPECT_EQ(log.back(), "Status {statusCode = 404, statusMessage = \"Not Found\"}");
}

TEST_F(SimUpdates, GzipIsExpandedExceptForATarArchive) {
  const std::string body = binaryBody(200000);
  serve("package", body, R"(, "gzip": true)");
  auto path = downloadBundle(state, version, std::nullopt);
  ASSERT_TRUE(path);
  EXPECT_EQ(readFile(*path), body);

  // The same bytes, now labelled as a tar archive, must be stored still compressed.
  serve("package", body, R"(, "gzip": true, "content_type": "application/x-tar")");
  path = downloadBundle(state, version, std::nullopt);
  ASSERT_TRUE(path);
  const std::string kept = readFile(*path);
  EXPECT_NE(kept, body);
  EXPECT_EQ(kept.substr(0, 2), "\x1f\x8b");  // the gzip stream as it came
}

// 1 MB on the wire that expands to 1 GiB: the download ends at the download
// limit (counted after expansion), deletes its file and never holds more
// than a piece of the body in memory.
TEST_F(SimUpdates, AGzipBombEndsAtTheDownloadLimitAndLeavesNoFile) {
  const std::string& bomb = testsupport::gzipOfZeros(std::uint64_t{1} << 30);
  // Shows that the bytes on the wire stay far below the download limit, so a client that counted
  // those would never stop.
  ASSERT_LT(bomb.size(), std::size_t{2} << 20);
  serve("package", bomb, R"(, "encoding": "gzip")");
  const std::size_t limit = storeSettings().maxDownloadBytes;
  // 256 << 20 is 268435456 bytes, a quarter of what the body expands to. The same number must
  // appear in the error text.
  EXPECT_EQ(limit, std::size_t{256} << 20);  // the default
  // Returns normally only for the expected error. Any other error is passed on and a completed
  // download is turned into one, so both ways of running it below see each wrong outcome as an
  // exception.
  const auto download = [&] {
    std::optional<std::string> path;
    try {
      path = downloadBundle(state, version, std::nullopt);
    } catch (const zell::http::HttpClientError& e) {
      if (e.kind() == zell::http::HttpClientError::Kind::ReplyTooLarge &&
          std::string(e.what()).ends_with(": the reply is larger than " + std::to_string(limit) + " bytes"))
        return;
      throw;
    }
    throw std::runtime_error("downloaded whole into " + path.value_or("nothing"));
  };
  if (testsupport::memoryLimitsApply()) {
    // 100 MiB is less than the 256 MiB download limit, so a client that collected the body in
    // memory would run out before the limit stopped it.
    const auto outcome = testsupport::runWithMemoryLimit(std::size_t{100} << 20, download);
    EXPECT_TRUE(outcome.ok) << outcome.what;
  } else {
    EXPECT_NO_THROW(download());
  }
  EXPECT_TRUE(tempFiles().empty());

  // Within the limit the expanded body is the file.
  dzbtest::changeStoreSettings([](StoreSettings& s) { s.maxDownloadBytes = std::size_t{4} << 20; });
  // The expanded body is exactly as large as the new limit, 4194304 bytes, and is accepted: the
  // limit itself is still allowed.
  serve("package", testsupport::gzipOfZeros(std::uint64_t{4} << 20), R"(, "encoding": "gzip")");
  const auto path = downloadBundle(state, version, std::nullopt);
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::file_size(*path), std::uintmax_t{4} << 20);
}

TEST_F(SimUpdates, TenRedirectsAreFollowedAndAnEleventhIsRefused) {
  serve("installer", "ten", R"(, "redirects": 10)");
  const auto path = downloadInstaller(state, version);
  ASSERT_TRUE(path);
  EXPECT_EQ(readFile(*path), "ten");
  // Ten redirected requests and the final one, all to the same path.
  EXPECT_EQ(sim.requestsTo("/api-1/installer/update").size(), 11u);

  serve("installer", "eleven", R"(, "redirects": 11)");
  EXPECT_THROW(downloadInstaller(state, version), zell::http::HttpClientError);
  // The refused download must not leave an empty or partial file beside the good one.
  EXPECT_EQ(tempFiles().size(), 1u);  // only the first download's file
}

TEST_F(SimUpdates, CredentialsDoNotFollowARedirectToAnotherHost) {
  // The service's certificate names "localhost" as well as 127.0.0.1.
  const std::string other = "https://localhost:" + std::to_string(sim.port());
  serve("installer", "elsewhere", R"(, "redirects": 1, "redirect_to": ")" + other + "\"");
  const auto path = downloadInstaller(state, version);
  ASSERT_TRUE(path);
  // Both host names lead to the same simulated service, so it records the request before the
  // redirect and the one after it.
  const auto seen = sim.requestsTo("/api-1/installer/update");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].header("Authorization").has_value());
  EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
}

TEST_F(SimUpdates, AStalledBodyEndsAtTheLimitAndItsFileIsDeleted) {
  // One second is shorter than the stall below, so the limit and not the end of the stall finishes
  // the download.
  dzbtest::changeStoreSettings([](StoreSettings& s) { s.responseTimeout = std::chrono::seconds(1); });
  // The stall comes after 20000 of 100000 bytes, when part of the body has already arrived; that
  // is the case in which a partial file could be left behind.
  serve("package", binaryBody(100000), R"(, "chunk": 4096, "stall_after": 20000, "stall": 4)");
  try {
    downloadBundle(state, version, std::nullopt);
    FAIL() << "no time-out";
  } catch (const zell::http::HttpClientError& e) {
    EXPECT_EQ(e.kind(), zell::http::HttpClientError::Kind::Timeout) << e.what();
  }
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(SimUpdates, ASilentCheckEndsAtTheCheckLimit) {
  // The checks have a time limit of their own, separate from the responseTimeout that bounds a
  // download.
  dzbtest::changeStoreSettings([](StoreSettings& s) { s.updateCheckTimeout = std::chrono::seconds(1); });
  sim.script(R"({"path": "/api-1/installer/update", "delay": 4, "status": 200})");
  EXPECT_THROW(checkInstallerUpdate(state, version), zell::http::HttpClientError);
}

TEST_F(SimUpdates, AnUnusableTemporaryFolderGivesNothing) {
  { std::ofstream(tmp / "file") << "x"; }
  ::setenv("TMPDIR", (tmp / "file" / "sub").c_str(), 1);
  // The service would deliver the bundle, so the empty result comes from the folder: TMPDIR names
  // a path below a regular file, where no folder can be created.
  serve("package", "bundle");
  EXPECT_EQ(downloadBundle(state, version, std::nullopt), std::nullopt);
  EXPECT_EQ(capture.messages("Deskra.Updates").back(), "Failed to create temp dir");
}

// Runs without the fixture, as no service is needed, and so saves and restores TMPDIR itself.
TEST(UpdatesRemoval, OnlyOldInstallerFilesAreDeleted) {
  testsupport::TempDir tmp;
  base::ScopedLogCapture capture;
  const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  // The first two names are to go: the number is optional. The next two differ in letter case and
  // the last is a bundle, so these three must stay.
  for (const char* name : {"bazaroinstaller4711.exe", "bazaroinstaller.exe", "BazaroInstaller1.exe",
                           "bazaroinstaller1.EXE", "bazaro2.app"})
    std::ofstream(tmp / name) << "x";
  // A folder stays even though its name fits the pattern.
  fs::create_directory(tmp / "bazaroinstaller1.exe");
  removeOldInstallers();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
  // Folder listings come in no fixed order. Sorting is by byte value, which puts capitals first,
  // hence "BazaroInstaller1.exe" at the front and ".EXE" before ".exe".
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"BazaroInstaller1.exe", "bazaro2.app", "bazaroinstaller1.EXE",
                                            "bazaroinstaller1.exe"}));
  auto log = capture.messages("Deskra.Updates");
  // The removals follow the folder's order too, so their log lines are sorted before the
  // comparison; "." sorts before "4".
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"Removing old installer " + (tmp / "bazaroinstaller.exe").string(),
                                           "Removing old installer " + (tmp / "bazaroinstaller4711.exe").string()}));
  if (saved.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
