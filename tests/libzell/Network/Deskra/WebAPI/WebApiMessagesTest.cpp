/*
 * Tests the texts that the web service operations read and write, without a device. The XML
 * readers return a list of possible readings, and several tests look at that list directly,
 * because repeated children multiply the readings and missing ones remove them. readAppList and
 * parseAppPackageInfo accept exactly one reading and raise a UserError otherwise. The last group
 * checks the two-part body and the headers that carry a package or archive, partly against golden
 * files.
 */
#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/WebAPI/AppList.hpp"
#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"
#include "support/Golden.hpp"
#include "../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

std::string golden(const std::string& name) { return testsupport::readGolden("libzell/Network/Deskra/golden/" + name); }

// ---- application list ----------------------------------------------------------

std::string appInfo(const std::string& id, const std::string& more = "") {
  // The ID also goes into the name, so "a" gives the name "Na". Extra children passed in more are
  // placed last inside the element.
  return "<AppInfo><AppID>" + id + "</AppID><Name>N" + id + "</Name><Version>1.0</Version><AppType>1</AppType>" +
         "<State>Running</State><VendorName>V</VendorName>" + more + "</AppInfo>";
}
// Both arguments are inserted as raw XML, so a test can omit, repeat or rename RemainHDD. The
// ResultCode has no Result around it, and the list is still read, since the reader doesn't judge
// success.
std::string listReply(const std::string& remain, const std::string& apps) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<GetAppListResponse xmlns=\"urn:x\"><ResultCode>1</ResultCode>" +
         remain + "<AppList>" + apps + "</AppList></GetAppListResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(AppListReader, EmptyListAndItsListing) {
  // An empty AppList is still one valid reading, a list with no entries, and differs from a reply
  // that yields no reading.
  const auto apps = runXmlReader(appListReader, listReply("<RemainHDD>2048</RemainHDD>", ""));
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].remainingSpace.get(), 2048);
  EXPECT_EQ(base::show(apps[0]), "Remaining Space | 2048\nNo applications installed.\n");
}

TEST(AppListReader, IncompleteEntriesAreLeftOut) {
  // Version is missing here. Standing between two complete entries, it shows that an incomplete
  // one is dropped without ending the list or spoiling its neighbours.
  const std::string middle = "<AppInfo><AppID>b</AppID><Name>x</Name><AppType>1</AppType><State>s</State>"
                             "<VendorName>v</VendorName></AppInfo>";
  const auto apps = runXmlReader(appListReader, listReply("<RemainHDD>1</RemainHDD>", appInfo("a") + middle + appInfo("c")));
  ASSERT_EQ(apps.size(), 1u);
  ASSERT_EQ(apps[0].installedApps.size(), 2u);
  EXPECT_EQ(apps[0].installedApps[0].appid, "a");
  EXPECT_EQ(apps[0].installedApps[1].appid, "c");
  EXPECT_TRUE(isAppInstalled(apps[0], "c"));
  EXPECT_FALSE(isAppInstalled(apps[0], "b"));
  // IDs are compared with regard to case, so "C" does not find "c".
  EXPECT_FALSE(isAppInstalled(apps[0], "C"));
}

TEST(AppListReader, TwoNamesGiveTwoEntries) {
  // Entries are built from the combinations of matching children: two names with one of each other
  // child give 2 x 1 = 2 entries, in document order.
  const std::string twoNames = "<AppInfo><AppID>a</AppID><Name>one</Name><Name>two</Name><Version>1</Version>"
                               "<AppType>4</AppType><State>s</State><VendorName>v</VendorName></AppInfo>";
  const auto apps = runXmlReader(appListReader, listReply("<RemainHDD>1</RemainHDD>", twoNames));
  ASSERT_EQ(apps.size(), 1u);
  ASSERT_EQ(apps[0].installedApps.size(), 2u);
  EXPECT_EQ(apps[0].installedApps[0].name, "one");
  EXPECT_EQ(apps[0].installedApps[1].name, "two");
  EXPECT_EQ(apps[0].installedApps[1].appType, AppType::AppTypeBackground);
}

TEST(AppListReader, RemainingSpaceIsReadWhenUsed) {
  // Blanks around the number and a minus sign are accepted. 8589934592 is 2 to the power of 33,
  // which would not fit in 32 bits.
  const std::pair<std::string, std::int64_t> good[] = {{" 12 ", 12}, {"-5", -5}, {"8589934592", 8589934592LL}};
  for (const auto& [text, value] : good) {
    const auto apps = runXmlReader(appListReader, listReply("<RemainHDD>" + text + "</RemainHDD>", ""));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].remainingSpace.get(), value) << text;
  }
  // The text is converted only when get() is called, so a bad number does not stop the
  // applications from being listed. Printing the list needs the number and therefore throws as
  // well.
  const auto apps = runXmlReader(appListReader, listReply("<RemainHDD>lots</RemainHDD>", appInfo("a")));
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].installedApps.size(), 1u);
  EXPECT_THROW(apps[0].remainingSpace.get(), base::ConversionError);
  EXPECT_THROW(base::show(apps[0]), base::ConversionError);
}

TEST(AppListReader, ReadingOneListStopsAtTheSecond) {
  EXPECT_EQ(readAppList(listReply("<RemainHDD>7</RemainHDD>", appInfo("a"))).installedApps.size(), 1u);
  // Every RemainHDD text beside a long list would copy the whole list: the
  // reading stops at the second and fails at once.
  std::string remain, entries;
  // Read in full, this would give 1000 lists of 2000 entries each, two million entries in all,
  // where two readings are enough to know that the reply is not unique.
  for (int i = 0; i < 1000; ++i) remain += "<RemainHDD>1</RemainHDD>";
  for (int i = 0; i < 2000; ++i) entries += appInfo("app" + std::to_string(i));
  try {
    readAppList(listReply(remain, entries));
    ADD_FAILURE() << "no failure";
  } catch (const base::UserError& e) {
    EXPECT_STREQ(e.what(), "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\AppList:116:5-14");
  }
}

TEST(AppListReader, NotExactlyOneList) {
  // RemainHDD is in turn missing, empty, given twice, in lower case and prefixed. The prefix
  // stands for the same namespace as the reply's default one, so the element name is matched as
  // written and not by its namespace.
  for (const auto& reply : {listReply("", appInfo("a")), listReply("<RemainHDD></RemainHDD>", ""),
                            listReply("<RemainHDD>1</RemainHDD><RemainHDD>2</RemainHDD>", ""),
                            listReply("<remainhdd>1</remainhdd>", ""),
                            listReply("<x:RemainHDD xmlns:x=\"urn:x\">1</x:RemainHDD>", "")}) {
    // Both no reading and several are acceptable here, because a caller wanting exactly one list
    // fails either way.
    EXPECT_NE(runXmlReader(appListReader, reply).size(), 1u) << reply;
  }
}

TEST(AppType, FromTextNumbersAndTexts) {
  // The text must match exactly: neither a leading zero nor a blank is forgiven, and what isn't
  // recognised becomes the unknown type without an error.
  const std::pair<const char*, AppType> cases[] = {
      {"1", AppType::AppTypeGeneral},        {"2", AppType::AppTypePrintHandler}, {"3", AppType::AppTypeAuthentication},
      {"4", AppType::AppTypeBackground},     {"0", AppType::AppTypeUnknown},      {"5", AppType::AppTypeUnknown},
      {"01", AppType::AppTypeUnknown},       {" 4", AppType::AppTypeUnknown},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(appTypeFromText(text), type) << text;
  EXPECT_EQ(base::show(AppType::AppTypeBackground), "Background application");
  EXPECT_EQ(base::show(AppType::AppTypeUnknown), "Unknown application type");
  // Numbers count from 0 while the device's texts count from 1, so number 2 is the type with text
  // "3". Unlike an unrecognised text, a number out of range throws.
  EXPECT_EQ(appTypeFromNumber(2), AppType::AppTypeAuthentication);
  EXPECT_THROW(appTypeFromNumber(5), base::ProgrammingError);
  EXPECT_THROW(appTypeFromNumber(-1), base::ProgrammingError);
}

TEST(AppListText, EntriesFollowEachOtherWithoutSeparator) {
  // The remaining space is given as a plain number here, so the listing can be tested without
  // going through the XML reader.
  Apps apps{std::int64_t{-3},
            {{"id1", "Store", "1.2", AppType::AppTypeGeneral, " Running ", "Deskra"},
             {"id2", "Saver", "2", AppType::AppTypePrintHandler, "Stopped", "V "}}};
  EXPECT_EQ(base::show(apps), golden("applist-listing.txt"));
}

// ---- application description --------------------------------------------------

const char* const fullInfo =
    "<AppInfo><AppID>com.x.store</AppID><Name>Store &amp; more</Name><Version> 1.0 </Version><AppType>1</AppType>"
    "<VendorName>Bazaro</VendorName><Kiosk>maybe</Kiosk><AppDescription>d</AppDescription></AppInfo>";

TEST(AppPackageInfo, ReadsTheOneDescriptionAtAnyDepth) {
  // The entity is decoded to "&", but the blanks around the version stay. Type and kiosk remain
  // plain text, so even "maybe" is accepted, and AppDescription has no field to go into.
  const AppPackageInfo expected{"com.x.store", "Store & more", " 1.0 ", "1", "Bazaro", "maybe"};
  EXPECT_EQ(parseAppPackageInfo(fullInfo), expected);
  EXPECT_EQ(parseAppPackageInfo(std::string("<a><b>") + fullInfo + "</b></a>"), expected);
  // The order of the children doesn't matter, and an unknown child such as Extra is ignored.
  const std::string reordered = "<AppInfo><Kiosk>maybe</Kiosk><VendorName>Bazaro</VendorName><AppType>1</AppType>"
                                "<Version> 1.0 </Version><Name>Store &amp; more</Name><AppID>com.x.store</AppID>"
                                "<Extra>e</Extra></AppInfo>";
  EXPECT_EQ(parseAppPackageInfo(reordered), expected);
  EXPECT_EQ(base::show(expected),
            "AppInfo {appid = \"com.x.store\", name = \"Store & more\", version = \" 1.0 \", appType = \"1\", "
            "vendorName = \"Bazaro\", kiosk = \"maybe\"}");
}

TEST(AppPackageInfo, DescriptionIsOptional) {
  // The closing tag is left off so that each case below can add its own ending.
  const std::string base = "<AppInfo><AppID>a</AppID><Name>n</Name><Version>v</Version><AppType>t</AppType>"
                           "<VendorName>v</VendorName><Kiosk>k</Kiosk>";
  const AppPackageInfo expected{"a", "n", "v", "t", "v", "k"};
  EXPECT_EQ(parseAppPackageInfo(base + "</AppInfo>"), expected);
  EXPECT_EQ(parseAppPackageInfo(base + "<AppDescription/></AppInfo>"), expected);
  // The description's text is not kept, yet two of them still give two equal readings, so
  // parseAppPackageInfo would refuse this input.
  EXPECT_EQ(runXmlReader(appPackageInfoReader, base + "<AppDescription>1</AppDescription><AppDescription>2</AppDescription></AppInfo>").size(), 2u);
}

TEST(AppPackageInfo, ReadingTheOneDescriptionStopsAtTheSecond) {
  // Repeated children multiply into as many descriptions as a list holds,
  // each copying the long kiosk text; one incomplete element before two
  // complete ones still counts as two.
  std::string ids, names;
  // 400 IDs with 400 names make 160,000 readings, and with 4000 characters of kiosk text each, a
  // full reading would copy 640 million characters.
  for (int i = 0; i < 400; ++i) ids += "<AppID>a</AppID>", names += "<Name>n</Name>";
  const std::string repeated = "<AppInfo>" + ids + names + "<Version>v</Version><AppType>t</AppType>"
                               "<VendorName>v</VendorName><Kiosk>" + std::string(4000, 'k') + "</Kiosk></AppInfo>";
  const std::string incompleteFirst =
      std::string("<r><AppInfo><AppID>a</AppID></AppInfo>") + fullInfo + fullInfo + "</r>";
  for (const auto& text : {repeated, incompleteFirst}) {
    EXPECT_THROW(parseAppPackageInfo(text), base::UserError);
  }
}

TEST(AppPackageInfo, NoneOrSeveralFail) {
  // In order: no Kiosk, an empty Version, two complete elements, a prefixed AppID, two
  // AppDescriptions, and text that isn't XML. An empty Version counts as missing, while an empty
  // AppDescription is accepted in the test above.
  const std::string failing[] = {
      "<AppInfo><AppID>a</AppID><Name>n</Name><Version>v</Version><AppType>t</AppType><VendorName>v</VendorName></AppInfo>",
      "<AppInfo><AppID>a</AppID><Name>n</Name><Version></Version><AppType>t</AppType><VendorName>v</VendorName><Kiosk>k</Kiosk></AppInfo>",
      std::string("<r>") + fullInfo + fullInfo + "</r>",
      "<AppInfo><x:AppID xmlns:x=\"urn:x\">a</x:AppID><Name>n</Name><Version>v</Version><AppType>t</AppType><VendorName>v</VendorName><Kiosk>k</Kiosk></AppInfo>",
      std::string(fullInfo).replace(std::string(fullInfo).find("<AppDescription>"), 0, "<AppDescription>x</AppDescription>"),
      "not xml",
  };
  for (const auto& text : failing) {
    try {
      parseAppPackageInfo(text);
      ADD_FAILURE() << text;
    } catch (const base::UserError& e) {
      // The message is the same for no description and for several, so callers can't tell the two
      // apart by it.
      EXPECT_STREQ(e.what(), "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\InstallApp:37:5-7");
    }
  }
  // An AppInfo inside a complete one is not a second description.
  const std::string nested = std::string(fullInfo).replace(std::string(fullInfo).find("</AppInfo>"), 0, fullInfo);
  EXPECT_EQ(runXmlReader(appPackageInfoReader, nested).size(), 1u);
}

// ---- attachment bodies ----------------------------------------------------------

TEST(XwsAttachment, InstallBodyIsTheTwoPartDocument) {
  // installAppDocument takes the operation's namespace from the device settings, so they must be
  // in place before the document is built.
  const testsupport::ScopedDeviceSettings settings(testsupport::defaultDeviceSettings);
  const AppPackageInfo info{"com.x.store", "Store <&>", "1.0", "1", "Bazaro", "1"};
  // The length of 8 keeps the NUL and the byte after it; as a plain C string the package would end
  // after six bytes.
  const std::string package("PK\x03\x04\r\n\x00\xff", 8);
  EXPECT_EQ(xwsAttachmentBody(installAppDocument(info), package), golden("installapp-body.bin"));
}

TEST(XwsAttachment, EmptyAttachmentAndEnd) {
  const std::string body = xwsAttachmentBody("<a/>", "");
  // Of the three line ends, the first closes the header line, the second is the blank line after
  // the headers, and the third belongs to the closing delimiter. Nothing follows that delimiter.
  EXPECT_TRUE(body.ends_with("Content-Type: application/octet-stream\r\n\r\n\r\n--MIME_boundary--")) << body;
  EXPECT_TRUE(body.starts_with("--MIME_boundary\r\nContent-Type: text/xml;charset=\"utf-8\"\r\n"));
}

TEST(XwsAttachment, EveryByteValueStaysAsItIs) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string body = xwsAttachmentBody("<a/>", all);
  // The search includes the blank line before the data and the delimiter after it, so a byte
  // added, dropped or converted, such as a lone line feed turned into CR LF, would make it fail.
  EXPECT_NE(body.find("\r\n\r\n" + all + "\r\n--MIME_boundary--"), std::string::npos);
}

TEST(XwsAttachment, HeadersDifferOnlyInTheOperation) {
  const testsupport::ScopedDeviceSettings settings(testsupport::defaultDeviceSettings);
  const http::Headers expected{{"SOAPAction", "http://www.deskra.example/XWS/WebAPI/InstallApp"},
                               {"Content-Type", "multipart/mixed, boundary=MIME_boundary"},
                               {"charset", "utf-8"}};
  EXPECT_EQ(xwsAttachmentHeaders("InstallApp"), expected);
  auto restore = xwsAttachmentHeaders("RestoreBackupData");
  // Headers are compared by position, so SOAPAction has to stay first.
  EXPECT_EQ(restore[0].value, "http://www.deskra.example/XWS/WebAPI/RestoreBackupData");
  EXPECT_EQ(restore[1], expected[1]);
  EXPECT_EQ(restore[2], expected[2]);
}

}  // namespace
}  // namespace zell
