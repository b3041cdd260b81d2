/*
 * Checks the parts of the WebDAV helper that need no running server: turning listing replies into
 * folder and file entries, reading and ordering those entries, building the XWS config text,
 * choosing the default password and giving up on a delete. Most tests pass XML strings built by
 * the small functions at the top to readDavEntries and look at the entries through accessors such
 * as name and size. The config tests compare whole texts per device family, and the two tests that
 * could reach the network use local addresses where no server answers.
 */
#include "libzell/Network/Deskra/XWS/Davhelper.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "support/PeerProcess.hpp"
#include "../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

using testing::davAccount;
using testing::webPlatformDevice;

// One D:response with the given inner elements.
std::string response(const std::string& inner) { return "<D:response>" + inner + "</D:response>"; }
// Binds the prefix D to the DAV: namespace. Tests that need another prefix write their XML out by
// hand, because the reader goes by the prefixed name and not by the namespace.
std::string multistatus(const std::string& responses) {
  return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
}
// The dates are the fixed texts C and M, so expected entries can be written as literals. An empty
// type still yields the element, only without text, and more lands inside D:prop behind the dates.
std::string props(const std::string& href, const std::string& type, const std::string& more = "") {
  return "<D:href>" + href + "</D:href><D:propstat><D:prop><D:getcontenttype>" + type +
         "</D:getcontenttype><D:creationdate>C</D:creationdate><D:getlastmodified>M</D:getlastmodified>" + more +
         "</D:prop></D:propstat>";
}

TEST(DavEntryReader, FoldersAndFilesOfAReply) {
  const auto entries = readDavEntries(multistatus(
      response(props("/DAV/XWS/apps/store/", "httpd/unix-directory")) +
      response(props("/DAV/XWS/apps/index.html", "text/html", "<D:getcontentlength>512</D:getcontentlength>"))));
  ASSERT_EQ(entries.size(), 2u);
  // The creation date must arrive as C and the modification date as M, so swapped fields would
  // show here. The entries keep the order of the responses.
  EXPECT_EQ(entries[0], DavEntry(DavFolder{"/DAV/XWS/apps/store/", "C", "M"}));
  EXPECT_EQ(entries[1], DavEntry(DavFile{"/DAV/XWS/apps/index.html", "text/html", std::optional<std::int64_t>(512), "C", "M"}));
}

// The type is compared as a whole and with case, so a charset suffix or capitals make the entry a
// file. The trailing slash of /x/ in the href does not count as a sign of a folder.
TEST(DavEntryReader, OnlyTheExactDirectoryTypeMakesAFolder) {
  for (const char* type : {"HTTPD/UNIX-DIRECTORY", "httpd/unix-directory; charset=utf-8", "application/x-dir"}) {
    const auto entries = readDavEntries(multistatus(response(props("/x/", type))));
    ASSERT_EQ(entries.size(), 1u) << type;
    EXPECT_TRUE(std::holds_alternative<DavFile>(entries[0])) << type;
  }
}

// An entry needs href, type, creation date and modification date, each with text and each under
// the prefix D. If one is lacking, the whole response is left out instead of giving an entry with
// blank fields.
TEST(DavEntryReader, IncompleteOrOtherPrefixedResponsesGiveNothing) {
  const std::string noType = "<D:href>/a/</D:href><D:creationdate>C</D:creationdate><D:getlastmodified>M</D:getlastmodified>";
  const std::string cases[] = {
      multistatus(response(noType)),
      multistatus(response(props("/a/", ""))),
      "<d:multistatus xmlns:d=\"DAV:\"><d:response>" + props("/a", "text/plain") + "</d:response></d:multistatus>",
      "<multistatus xmlns=\"DAV:\"><response><href>/a</href></response></multistatus>",
      multistatus(response("<D:href>/a</D:href><D:getcontenttype>t</D:getcontenttype>"
                           "<lp1:creationdate xmlns:lp1=\"DAV:\">C</lp1:creationdate><D:getlastmodified>M</D:getlastmodified>")),
      "not xml at all",
      "",
  };
  // Text that is not XML, and an empty body, read as an empty list and do not throw, so a caller
  // cannot tell them from a listing without entries.
  for (const auto& body : cases) EXPECT_TRUE(readDavEntries(body).empty()) << body;
}

// The length is the one optional field: when it is blank, missing or under another prefix, the
// entry is still made with no size. Space around the digits is ignored, a minus sign is kept, and
// 5000000000 needs the 64-bit type because it is beyond 4294967295, the largest unsigned 32-bit
// value.
TEST(DavEntryReader, ContentLength) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"", std::nullopt},
      {"<D:getcontentlength>   </D:getcontentlength>", std::nullopt},
      {"<D:getcontentlength></D:getcontentlength>", std::nullopt},
      {"<D:getcontentlength> 42 \n</D:getcontentlength>", 42},
      {"<D:getcontentlength>-7</D:getcontentlength>", -7},
      {"<D:getcontentlength>5000000000</D:getcontentlength>", 5000000000LL},
      {"<lp1:getcontentlength xmlns:lp1=\"DAV:\">9</lp1:getcontentlength>", std::nullopt},
  };
  for (const auto& [xml, expected] : cases) {
    const auto entries = readDavEntries(multistatus(response(props("/f", "text/plain", xml))));
    ASSERT_EQ(entries.size(), 1u) << xml;
    EXPECT_EQ(size(entries[0]), expected) << xml;
  }
  // A length that is no number is read only when used.
  const auto bad = readDavEntries(multistatus(response(props("/f", "t", "<D:getcontentlength>12a</D:getcontentlength>"))));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(name(bad[0]), "/f");
  // The failed conversion is kept inside the entry and raised by size, so one bad length does not
  // spoil the rest of a listing.
  EXPECT_THROW(size(bad[0]), base::ConversionError);
}

// The fields are combined as a product: two hrefs with one type and one date each give 2 x 1 x 1 x
// 1 = 2 entries, in the order of the hrefs.
TEST(DavEntryReader, RepeatedElementsGiveOneEntryEach) {
  const auto entries = readDavEntries(
      multistatus(response("<D:href>/a</D:href><D:href>/b</D:href><D:getcontenttype>t</D:getcontenttype>"
                           "<D:creationdate>C</D:creationdate><D:getlastmodified>M</D:getlastmodified>")));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(name(entries[0]), "/a");
  EXPECT_EQ(name(entries[1]), "/b");
}

TEST(DavEntry, FieldsTextFormAndOrder) {
  const DavEntry folder = DavFolder{"/z/", "C", "M"};
  const DavEntry file = DavFile{"/a.txt", "text/plain", std::optional<std::int64_t>(-3), "C", "M"};
  EXPECT_EQ(base::show(folder), "DavFolder {name = \"/z/\", creationdate = \"C\", lastUpdateDate = \"M\"}");
  EXPECT_EQ(base::show(file),
            "DavFile {name = \"/a.txt\", contentType = \"text/plain\", size = Just (-3), creationDate = \"C\", "
            "lastUpdateDate = \"M\"}");
  // At precedence 11, that of a constructor argument, the text form is put in parentheses; the -3
  // inside Just above is bracketed for the same reason.
  EXPECT_EQ(showsPrec(11, folder).front(), '(');
  // The kind decides before the name: the folder sorts first although /z/ comes after /a.txt.
  EXPECT_LT(folder, file);
  // Between two files the name is compared before the content type, so /a with type z precedes /b
  // with type a.
  EXPECT_LT(DavEntry(DavFile{"/a", "z"}), DavEntry(DavFile{"/b", "a"}));
  // Folder and file spell the creation date accessor differently, and each accessor throws on the
  // other kind, so the kind must be known before a field is read.
  EXPECT_THROW(creationdate(file), base::FieldAccessError);
  EXPECT_THROW(contentType(folder), base::FieldAccessError);
  EXPECT_THROW(size(folder), base::FieldAccessError);
  EXPECT_EQ(creationdate(folder), "C");
  EXPECT_EQ(creationDate(file), "C");
}

TEST(DropSelfEntry, RemovesTheFolderUnderItsThreeSpellings) {
  auto names = [](const std::vector<DavEntry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(name(e));
    return out;
  };
  auto entries = [](std::initializer_list<const char*> ns) {
    std::vector<DavEntry> out;
    for (const char* n : ns) out.push_back(DavFolder{n, "", ""});
    return out;
  };
  using V = std::vector<std::string>;
  // The three spellings are the path itself, the path with a slash added and the path without its
  // last character. For /DAV/XWS/apps the last one is /DAV/XWS/app, which is why that entry goes
  // too. The comparison is on the plain text, so the same folder written as a full URL stays.
  EXPECT_EQ(names(dropSelfEntry("/DAV/XWS/apps",
                                entries({"/DAV/XWS/apps", "/DAV/XWS/apps/", "/DAV/XWS/app", "/DAV/XWS/apps/x",
                                         "https://mfp/DAV/XWS/apps/"}))),
            (V{"/DAV/XWS/apps/x", "https://mfp/DAV/XWS/apps/"}));
  // With a trailing slash the shortened spelling is /DAV/XWS/apps, so here /DAV/XWS/app is kept.
  EXPECT_EQ(names(dropSelfEntry("/DAV/XWS/apps/", entries({"/DAV/XWS/apps/", "/DAV/XWS/apps", "/DAV/XWS/apps//",
                                                           "/DAV/XWS/app"}))),
            (V{"/DAV/XWS/app"}));
  // An empty path has no last character to take off, so it is refused even when there are no
  // entries.
  EXPECT_THROW(dropSelfEntry("", {}), base::ProgrammingError);
}

TEST(XwsConfig, NewerFamiliesGetTheDebugLinesOnly) {
  EXPECT_EQ(xwsConfigText(webPlatformDevice(MFPFamily::Calvendy, "m"), "pw", false), "DebugMode=0\nLogOutput=0\n");
  EXPECT_EQ(xwsConfigText(webPlatformDevice(MFPFamily::Orvo, "m"), "pw", true), "DebugMode=1\nLogOutput=1\n");
  // Both lines have 12 characters with their line break, hence 24.
  EXPECT_EQ(xwsConfigText(webPlatformDevice(MFPFamily::Unknown, "m"), "pw", false).size(), 24u);
}

TEST(XwsConfig, OlderFamiliesAlsoSwitchThePlatformOn) {
  // The password goes in unescaped, with its equals sign and comma, and reaches to the end of the
  // line.
  EXPECT_EQ(xwsConfigText(webPlatformDevice(MFPFamily::Ketla, "m"), "a=b,c", false),
            "Enable=1\nPort=8090\nClientSocket=1\nDAVAdminPassword=a=b,c\nDebugMode=0\nLogOutput=0\n");
  // An empty password still gets its line: 9 + 10 + 15 + 18 characters for the four platform lines
  // plus 24 for the debug lines make 76.
  EXPECT_EQ(xwsConfigText(webPlatformDevice(MFPFamily::Vorna, "m"), "", false).size(), 76u);
}

TEST(XwsConfig, PasswordWithLineBreakIsRefusedBeforeSending) {
  // The address is unreachable: reaching the transport would throw another error.
  const auto dev = webPlatformDevice(MFPFamily::Ketla, "127.0.0.1:1");
  // The config has one setting per line, so a break inside the password would end its line early
  // and turn the rest into a setting of its own, here a second Enable. A lone carriage return
  // counts as a break as well. An older family is used because only there is the password part of
  // the text.
  for (const char* pw : {"a\nEnable=0", "a\rb"}) {
    EXPECT_THROW(writeXwsConfig(dev, davAccount("u", pw, false), false), base::IOError) << pw;
  }
}

TEST(DefaultDavPassword, ByFamily) {
  EXPECT_EQ(defaultDavPassword(webPlatformDevice(MFPFamily::Ketla, "m")), "quelmorn");
  for (auto f : {MFPFamily::Calvendy, MFPFamily::UnknownTO, MFPFamily::Unknown}) {
    EXPECT_EQ(defaultDavPassword(webPlatformDevice(f, "m")), "580314726950");
  }
  // The setting is looked up on each call, so a change made after the calls above already shows in
  // the next one.
  const testsupport::ScopedDeviceSettings settings([](DeviceSettings& s) { s.defaultDavPassword = "changed"; });
  EXPECT_EQ(defaultDavPassword(webPlatformDevice(MFPFamily::Calvendy, "m")), "changed");
}

TEST(DeleteDavEntry, GivesUpAfterFourAttemptsThreePausesApart) {
  // Records the pauses and returns at once; with a real clock this test would wait 15 seconds.
  struct RecordingClock : platform::Clock {
    std::chrono::system_clock::time_point now() const override { return {}; }
    void sleepFor(std::chrono::microseconds d) override { pauses.push_back(d); }
    std::vector<std::chrono::microseconds> pauses;
  } clock;
  const testsupport::HeldPort refusing;
  EXPECT_THROW(deleteDavEntry(refusing.hostAndPort(), davAccount("u", "p", false), 3, "/DAV/XWS/x", clock),
               DAVHelperError);
  // The count of 3 means retries after the first attempt. Pauses lie only between attempts, so
  // four attempts give three pauses of five seconds and none before the final error.
  EXPECT_EQ(clock.pauses, std::vector<std::chrono::microseconds>(3, std::chrono::seconds(5)));
}

TEST(DavHelperError, TextForm) { EXPECT_EQ(base::show(DAVHelperError(DAVFailedToDelete)), "DAVFailedToDelete"); }

}  // namespace
}  // namespace zell
