// WebDAV operations against Apache httpd with mod_dav behind Digest over TLS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Folders.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "libzell/Network/Deskra/XWS/DavPaths.hpp"
#include "libzell/Network/Deskra/XWS/Davhelper.hpp"
#include "support/Peers.hpp"

namespace zell {
namespace {

namespace fs = std::filesystem;
using testing::davAccount;
using testing::webPlatformDevice;

// A missing or unreadable file reads as empty text, so a comparison with the expected content
// fails with a readable message instead of an exception.
std::string readFile(const fs::path& p) { return platform::readFileBytes(p).value_or(""); }

// The text has to lie within a single line; the rest of that line, such as client address and
// time, does not matter.
bool logHas(const std::vector<std::string>& log, const std::string& text) {
  for (const auto& line : log) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Gives each test its own Apache server with an empty storage, so files left by one test cannot
// affect another. The last argument of davAccount being true makes the helper talk https, which
// this server needs.
class PeerDavhelper : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping inside SetUp also keeps the test body from running, so the tests may use dav
    // without checking it for null.
    if (!testsupport::requireProgram("apache2")) GTEST_SKIP();
    dav = std::make_unique<testsupport::ApacheDav>();
    host = "127.0.0.1:" + std::to_string(dav->port());
    // The port is known only once the server exists, so the device built with an empty host below
    // is replaced here.
    device = webPlatformDevice(MFPFamily::Calvendy, host);
    // The storage's XWS folder, made over WebDAV so that the server owns it.
    ASSERT_EQ(davRequest("MKCOL", account, std::nullopt, "https://" + host + "/DAV", std::nullopt).status, 201);
    // The parent has to come first: WebDAV answers MKCOL with 409 when the folder above is
    // missing. A failed assertion in SetUp keeps the test body from running.
    ASSERT_EQ(davRequest("MKCOL", account, std::nullopt, "https://" + host + "/DAV/XWS", std::nullopt).status, 201);
  }
  // The same folder as /DAV/XWS seen from the disk, which lets tests check the outcome without
  // going through the helper under test.
  fs::path xwsFolder() const { return dav->davRoot() / "DAV/XWS"; }

  std::unique_ptr<testsupport::ApacheDav> dav;
  std::string host;
  ServiceComm account = davAccount("davuser", "davpass", true);
  MFPDevice device = webPlatformDevice(MFPFamily::Calvendy, "");
};

// The expected list is asked from the server itself with a bare request, so the test holds
// whatever methods this httpd offers and in whatever order. The helper must hand the header over
// as one unsplit string.
TEST_F(PeerDavhelper, AllowedMethodsAreTheServersAllowHeader) {
  http::Request options{.method = "OPTIONS", .url = "https://" + host + "/DAV/XWS/"};
  const auto reply = http::perform(deviceHttpSettings(), options);
  const auto allow = http::findHeader(reply.headers, "Allow");
  ASSERT_TRUE(allow);
  const auto methods = davAllowedMethods(host);
  ASSERT_TRUE(methods.has_value()) << methods.error().text;
  EXPECT_EQ(*methods, *allow);
  EXPECT_NE(methods->find("PROPFIND"), std::string::npos);
}

TEST_F(PeerDavhelper, ConnectionTestWritesAndRemovesTheTestFile) {
  const auto reply = davConnectionTest(device, account);
  // When the PUT succeeds, the reply handed back is that of the DELETE, hence 204 and not the 201
  // of the new file.
  EXPECT_EQ(reply.status, 204);
  EXPECT_FALSE(fs::exists(xwsFolder() / "connecttest"));
  const auto log = dav->accessLog(8);
  EXPECT_TRUE(logHas(log, "\"PUT /DAV/XWS/connecttest HTTP/1.1\" 201"));
  EXPECT_TRUE(logHas(log, "\"DELETE /DAV/XWS/connecttest HTTP/1.1\" 204"));
}

TEST_F(PeerDavhelper, ConnectionTestWithWrongPasswordRaisesAndWritesNothing) {
  // EXPECT_THROW could check only the type; the kind has to be read from the caught error.
  try {
    davConnectionTest(device, davAccount("davuser", "wrong", true));
    ADD_FAILURE() << "no exception";
  } catch (const HttpUtilError& e) {
    EXPECT_EQ(e.kind(), HttpUtilErrorKind::HttpUtilNotAuthorized);
  }
  EXPECT_FALSE(fs::exists(xwsFolder() / "connecttest"));
}

TEST_F(PeerDavhelper, ConnectionTestOnStorageThatCannotBeWrittenGivesThePutsStatus) {
  // Takes the write permission from everyone, so the server can still enter the folder but cannot
  // store the file.
  fs::permissions(xwsFolder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const auto reply = davConnectionTest(device, account);
  EXPECT_GE(reply.status, 400) << reply.body;
  // As the file was never stored, the clean-up DELETE finds nothing and would answer 404. That
  // makes 404 the mark of the wrong reply being returned.
  EXPECT_NE(reply.status, 404) << "the DELETE's status came back, not the PUT's";
  EXPECT_TRUE(logHas(dav->accessLog(8), "DELETE /DAV/XWS/connecttest")) << "the clean-up DELETE was not sent";
}

TEST_F(PeerDavhelper, XwsConfigIsWrittenAndItsPasswordNeverLogged) {
  // Has to exist before the write, since it sees only what is logged during its life.
  base::ScopedLogCapture capture;
  const auto ketla = webPlatformDevice(MFPFamily::Ketla, host);
  const auto reply = writeXwsConfig(ketla, davAccount("davuser", "davpass", true), true);
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(readFile(xwsFolder() / ".xws_config"),
            "Enable=1\nPort=8090\nClientSocket=1\nDAVAdminPassword=davpass\nDebugMode=1\nLogOutput=1\n");
  const auto lines = capture.messages("Network.Deskra.XWS.Davhelper");
  ASSERT_EQ(lines.size(), 2u);
  // The log form puts the settings on one line, with a comma for each line break and the password
  // masked.
  EXPECT_EQ(lines[0], "XWS Config: Enable=1,Port=8090,ClientSocket=1,DAVAdminPassword=***,DebugMode=1,LogOutput=1,");
  // Goes through every captured record, not just those of the helper's own logger, so a password
  // logged by the transport below it would be found too.
  for (const auto& r : capture.handler().records()) EXPECT_EQ(r.message.find("davpass"), std::string::npos) << r.message;

  // A second write replaces the file.
  EXPECT_EQ(writeXwsConfig(device, account, false).status, 204);
  // The device is now of a newer family, so the text is shorter than the first one; any rest of
  // the old lines would show that the file was overwritten only in part.
  EXPECT_EQ(readFile(xwsFolder() / ".xws_config"), "DebugMode=0\nLogOutput=0\n");
}

TEST_F(PeerDavhelper, MakeFolderGivesEveryStatusAsAResult) {
  EXPECT_EQ(davMakeFolder(host, account, "apps").status, 201);
  EXPECT_TRUE(fs::is_directory(xwsFolder() / "apps"));
  // A leading backslash or slash is dropped before the name is put under /DAV/XWS, so this names
  // the folder just made.
  EXPECT_EQ(davMakeFolder(host, account, "\\apps").status, 405);      // exists already
  EXPECT_EQ(davMakeFolder(host, account, "/none/deeper").status, 409);  // no parent
}

TEST_F(PeerDavhelper, DeleteOfAMissingEntryIsNotRetried) {
  std::ofstream(xwsFolder() / "gone.txt") << "x";
  struct CountingClock : platform::Clock {
    std::chrono::system_clock::time_point now() const override { return {}; }
    void sleepFor(std::chrono::microseconds) override { ++sleeps; }
    int sleeps = 0;
  } clock;
  EXPECT_EQ(deleteDavEntry(host, account, 3, "/DAV/XWS/gone.txt", clock).status, 204);
  // An answer from the server ends the delete, even an error status; only a failed exchange leads
  // to a pause and another attempt.
  EXPECT_EQ(deleteDavEntry(host, account, 3, "/DAV/XWS/gone.txt", clock).status, 404);
  EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(PeerDavhelper, RemoveFolderDeletesTheFolderLastWithoutItsSlash) {
  ASSERT_EQ(davMakeFolder(host, account, "/apps").status, 201);
  std::ofstream(xwsFolder() / "apps/a.txt") << "x";
  std::vector<std::string> progress;
  // The content goes first and the folder itself last, and the reply returned is the one for the
  // folder.
  const auto reply = removeDavFolder(host, account, "/DAV/XWS/apps/", [&](const std::string& m) { progress.push_back(m); });
  EXPECT_EQ(reply.status, 204);
  EXPECT_FALSE(fs::exists(xwsFolder() / "apps"));
  EXPECT_EQ(progress.front(), "Getting File list for /DAV/XWS/apps/");
  // The end state on disk would look the same with or without the slash, as a DELETE on a
  // collection removes all below it. Only the log shows the path that was sent.
  EXPECT_TRUE(logHas(dav->accessLog(10), "\"DELETE /DAV/XWS/apps HTTP/1.1\" 204"));
}

}  // namespace
}  // namespace zell
