/*
 * Feeds small XML documents to the application-info readers and compares the records they return,
 * mostly in their base::show text form, with expected strings. Helper functions and constants
 * build the XML from fragments; the table tests pair such documents with results, while other
 * tests look at single fields or at the size of the result. Two rules run through the
 * expectations: a missing required element gives no record, and a repeated element generally gives
 * one record per combination. Most numbers are kept as text and converted on access, so a bad
 * number shows up later than a missing one. The tests at the end check that repetition cannot make
 * reading too large or too slow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "support/MemoryLimit.hpp"

namespace {

using namespace zell;

// One table row. what is printed when the row fails, so it should tell the rows of a table apart.
struct Case {
  const char* what;
  std::string xml;
  std::string expected;  // text form of the result
};

// Runs reader over the first DetailSetting element of the document.
template <typename Reader>
std::string readDetail(Reader reader, const std::string& xml) {
  // The records are turned into text inside the callback because pugi nodes are plain handles that
  // do not keep their document alive. Strings can leave the callback without depending on it.
  auto shown = runXmlReader(
      [&](pugi::xml_node root) {
        std::vector<std::string> out;
        for (auto d : elementsNamed(root, "DetailSetting")) out.push_back(base::show(reader(d)));
        return out;
      },
      xml);
  // The expected texts in the tables start with a bracket, so this message matches none of them. A
  // row whose XML lost its DetailSetting therefore fails instead of passing as an empty "[]"
  // result.
  return shown.empty() ? "no DetailSetting" : shown.front();
}

// Uses EXPECT, so one failing row does not hide the rows after it. The reader is a plain function
// pointer, the same kind of value detailsReaderForType returns.
void runTable(const std::vector<Case>& cases, std::vector<AppDetails> (*reader)(pugi::xml_node)) {
  for (const auto& c : cases) EXPECT_EQ(readDetail(reader, c.xml), c.expected) << c.what;
}

// ---- Element readers ---------------------------------------------------------

TEST(AppInfoReaders, FlagIsTrueOnlyForTwo) {
  EXPECT_TRUE(readFlagText("2"));
  // The text is compared exactly, without trimming or number conversion: " 2" and "02" are false
  // although both would read as the number 2.
  for (const char* t : {"1", "0", "true", "", "2 ", " 2", "02"}) EXPECT_FALSE(readFlagText(t)) << t;
}

TEST(AppInfoReaders, UnsupportedIgnoresItsInput) {
  // A null node is enough, since the result does not depend on the element. The reader gives one
  // Unsupported record, not an empty list, and that is why an application of an unsupported type
  // still appears in the registration results below.
  EXPECT_EQ(base::show(unsupportedDetails(pugi::xml_node())), "[Unsupported]");
  // Comparing function addresses checks the dispatch itself, without any XML. Types 1 and 12 stand
  // for those without a reader of their own; 5, 8, 10 and 11 each have one.
  EXPECT_EQ(detailsReaderForType(1), &unsupportedDetails);
  EXPECT_EQ(detailsReaderForType(12), &unsupportedDetails);
  EXPECT_EQ(detailsReaderForType(5), &authenticationDetailsReader);
  EXPECT_EQ(detailsReaderForType(8), &browserStaDetailsReader);
  EXPECT_EQ(detailsReaderForType(10), &screensaverDetailsReader);
  EXPECT_EQ(detailsReaderForType(11), &browserLauncherDetailsReader);
}

// ---- Scan TypeD -------------------------------------------------------------

std::string typeD(const std::string& primary, const std::string& function) {
  // primary goes inside OrbitAPIProtocolSetting and function beside it. Text added after a
  // PrimarySetting in the first argument is thus its sibling, which is what the misplaced TimeOut
  // row relies on.
  return "<DetailSetting><TypeD><ScanTypeDFunction><OrbitAPIProtocolSetting>" + primary +
         "</OrbitAPIProtocolSetting>" + function + "</ScanTypeDFunction></TypeD></DetailSetting>";
}
// Complete server part, read as srv1, 80, useSSL True (Enable is 2) and 60. Several expected
// strings below repeat these values and must change together with them.
const std::string fullPrimary =
    "<PrimarySetting><Address>srv1</Address><PortNo>80</PortNo><SslSetting><Enable>2</Enable></SslSetting>"
    "<TimeOut>60</TimeOut></PrimarySetting>";
// Entry is 1, so jobNotification reads as False; AuthenticationType gives authType 3.
const std::string fullFunction =
    "<JobNotifySetting><Entry>1</Entry></JobNotifySetting><AuthenticationType>3</AuthenticationType>";

// scanTypeDSettingsReader starts at a TypeD element, while readDetail hands over a DetailSetting.
// The lambda bridges the two and joins the results of several TypeD elements in document order.
std::string readScan(const std::string& xml) {
  return readDetail([](pugi::xml_node d) {
    std::vector<ScanTypeDSettings> all;
    for (auto t : elementsNamed(d, "TypeD")) {
      auto s = scanTypeDSettingsReader(t);
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  }, xml);
}

TEST(AppInfoReaders, ScanTypeDSettings) {
  const std::string one =
      "[ScanTypeDSettings {serverAddress = \"srv1\", serverPort = 80, useSSL = True, timeout = 60, "
      "jobNotification = False, authType = 3}]";
  // The "[]" rows show that a value counts only in its proper place and with text: TimeOut must be
  // inside PrimarySetting, Entry inside JobNotifySetting, an empty Address has no text to read,
  // and x:PortNo is a different name from PortNo. In the last row the child element splits the
  // address into the two text pieces "a" and "c", and each piece yields a record with the other
  // values repeated. Name in a registration behaves differently: there the pieces are joined.
  const std::vector<Case> cases = {
      {"complete, PrimarySetting at any depth", typeD(fullPrimary, fullFunction), one},
      {"TimeOut beside PrimarySetting",
       typeD("<PrimarySetting><Address>a</Address><PortNo>1</PortNo><SslSetting><Enable>2</Enable></SslSetting>"
             "</PrimarySetting><TimeOut>60</TimeOut>",
             fullFunction),
       "[]"},
      {"Entry outside JobNotifySetting", typeD(fullPrimary, "<Entry>2</Entry><AuthenticationType>3</AuthenticationType>"),
       "[]"},
      {"empty Address",
       typeD("<PrimarySetting><Address/><PortNo>80</PortNo><SslSetting><Enable>2</Enable></SslSetting>"
             "<TimeOut>60</TimeOut></PrimarySetting>",
             fullFunction),
       "[]"},
      {"prefixed PortNo",
       typeD("<PrimarySetting><Address>a</Address><x:PortNo>80</x:PortNo><SslSetting><Enable>2</Enable>"
             "</SslSetting><TimeOut>60</TimeOut></PrimarySetting>",
             fullFunction),
       "[]"},
      {"flags other than 2, text kept as is",
       typeD("<PrimarySetting><Address> a</Address><PortNo>80</PortNo><SslSetting><Enable> 2</Enable></SslSetting>"
             "<TimeOut>60</TimeOut></PrimarySetting>",
             "<JobNotifySetting><Entry>true</Entry></JobNotifySetting><AuthenticationType>3</AuthenticationType>"),
       "[ScanTypeDSettings {serverAddress = \" a\", serverPort = 80, useSSL = False, timeout = 60, "
       "jobNotification = False, authType = 3}]"},
      {"Address broken by an element gives one group per piece",
       typeD("<PrimarySetting><Address>a<b/>c</Address><PortNo>80</PortNo><SslSetting><Enable>2</Enable>"
             "</SslSetting><TimeOut>60</TimeOut></PrimarySetting>",
             fullFunction),
       "[ScanTypeDSettings {serverAddress = \"a\", serverPort = 80, useSSL = True, timeout = 60, jobNotification = "
       "False, authType = 3},ScanTypeDSettings {serverAddress = \"c\", serverPort = 80, useSSL = True, timeout = "
       "60, jobNotification = False, authType = 3}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(readScan(c.xml), c.expected) << c.what;
}

TEST(AppInfoReaders, ScanTypeDTwoPrimarySettingsCombineEachValue) {
  // Differs from fullPrimary in all four values, so a record shows which of the two elements each
  // of its values came from.
  const std::string second =
      "<PrimarySetting><Address>srv2</Address><PortNo>81</PortNo><SslSetting><Enable>1</Enable></SslSetting>"
      "<TimeOut>61</TimeOut></PrimarySetting>";
  auto groups = runXmlReader(
      [](pugi::xml_node root) {
        std::vector<ScanTypeDSettings> all;
        for (auto t : elementsNamed(root, "TypeD")) {
          auto s = scanTypeDSettingsReader(t);
          all.insert(all.end(), s.begin(), s.end());
        }
        return all;
      },
      typeD(fullPrimary + second, fullFunction));
  // Address, port, SSL flag and timeout have two candidates each, and the job and authentication
  // values one: 2 x 2 x 2 x 2 = 16. Values from different PrimarySetting elements are therefore
  // combined here, unlike in the Authentication reader.
  ASSERT_EQ(groups.size(), 16u);
  EXPECT_EQ(groups.front().serverAddress, "srv1");
  EXPECT_EQ(groups.front().timeout.get(), 60);
  EXPECT_EQ(groups[1].timeout.get(), 61);  // the last step varies fastest
  // The last record takes the second candidate at each step: srv2, 81 and Enable 1, which reads as
  // False.
  EXPECT_EQ(groups.back().serverAddress, "srv2");
  EXPECT_EQ(groups.back().serverPort.get(), 81);
  EXPECT_FALSE(groups.back().useSSL);
}

// ---- Authentication -----------------------------------------------------------

std::string auth(const std::string& primary, const std::string& counter =
                                                 "<JobDelete><DeleteType>1</DeleteType><DeleteTime>5</DeleteTime>"
                                                 "</JobDelete><LimitType>0</LimitType>",
                 const std::string& around = "") {
  // The three arguments land in different places: primary and around inside the protocol setting,
  // counter inside CounterLimitSetting. AuthenticationFunction holds a nested element that is also
  // called Authentication; the "complete" row expects exactly one record, so the nested one must
  // not produce another.
  return "<DetailSetting><Authentication><AuthenticationOrbitAPIProtocolSetting>" + primary + around +
         "</AuthenticationOrbitAPIProtocolSetting><AuthenticationFunction><DownloadType>1</DownloadType>"
         "<ConfirmationScreen>1</ConfirmationScreen><Authentication>2</Authentication><FunctionLimit>1"
         "</FunctionLimit><CounterManagement>1</CounterManagement><CounterLimit>1</CounterLimit>"
         "</AuthenticationFunction><CounterLimitSetting>" +
         counter + "</CounterLimitSetting></Authentication></DetailSetting>";
}
// The arguments are inserted as they are, without escaping or checks, so a caller can pass padded
// text or letters where a number belongs.
std::string primary(const std::string& address, const std::string& port, const std::string& enable,
                    const std::string& timeout) {
  return "<PrimarySetting><Address>" + address + "</Address><PortNo>" + port + "</PortNo><SslSetting><Enable>" +
         enable + "</Enable></SslSetting><TimeOut>" + timeout + "</TimeOut></PrimarySetting>";
}

TEST(AppInfoReaders, Authentication) {
  const std::string rec = "Authentication {serverAddress = \"10.0.0.9\", serverPort = 443, useSSL = True, timeout = 120}";
  // Some elements are required although the record does not show them. Leaving out DeleteTime
  // gives "[]", and a second LimitType doubles the record. DeleteType and DeleteTime may sit in
  // different JobDelete elements, but the four server values must come from one PrimarySetting:
  // two of those give 2 records here, where the TypeD reader would give 16.
  const std::vector<Case> cases = {
      {"complete", auth(primary("10.0.0.9", "443", "2", "120")), "[" + rec + "]"},
      {"Enable 1", auth(primary("10.0.0.9", "443", "1", "120")),
       "[Authentication {serverAddress = \"10.0.0.9\", serverPort = 443, useSSL = False, timeout = 120}]"},
      {"TimeOut beside PrimarySetting",
       auth("<PrimarySetting><Address>h</Address><PortNo>1</PortNo><SslSetting><Enable>2</Enable></SslSetting>"
            "</PrimarySetting><TimeOut>120</TimeOut>"),
       "[]"},
      {"no DeleteTime", auth(primary("h", "1", "2", "1"), "<JobDelete><DeleteType>1</DeleteType></JobDelete><LimitType>0</LimitType>"),
       "[]"},
      {"DeleteType and DeleteTime in different JobDelete elements",
       auth(primary("10.0.0.9", "443", "2", "120"),
            "<JobDelete><DeleteType>1</DeleteType></JobDelete><JobDelete><DeleteTime>5</DeleteTime></JobDelete>"
            "<LimitType>0</LimitType>"),
       "[" + rec + "]"},
      {"two LimitType give the record twice",
       auth(primary("10.0.0.9", "443", "2", "120"),
            "<JobDelete><DeleteType>1</DeleteType><DeleteTime>5</DeleteTime></JobDelete><LimitType>0</LimitType>"
            "<LimitType>1</LimitType>"),
       "[" + rec + "," + rec + "]"},
      {"spaces in Address kept", auth(primary(" h ", "1", "2", "1")),
       "[Authentication {serverAddress = \" h \", serverPort = 1, useSSL = True, timeout = 1}]"},
      {"SecondarySetting ignored",
       auth(primary("10.0.0.9", "443", "2", "120"), "<JobDelete><DeleteType>1</DeleteType><DeleteTime>5</DeleteTime></JobDelete><LimitType>0</LimitType>",
            "<SecondarySetting><Address>x</Address><PortNo>9</PortNo></SecondarySetting>"),
       "[" + rec + "]"},
      {"two PrimarySetting elements are never mixed",
       auth(primary("a", "1", "2", "10") + primary("b", "2", "1", "20")),
       "[Authentication {serverAddress = \"a\", serverPort = 1, useSSL = True, timeout = 10},"
       "Authentication {serverAddress = \"b\", serverPort = 2, useSSL = False, timeout = 20}]"},
      {"no Authentication element", "<DetailSetting><BrowserInfo/></DetailSetting>", "[]"},
  };
  runTable(cases, authenticationDetailsReader);

  // The reader also works from the document root, as it finds Authentication further down. A port
  // of "abc" does not stop the reading: the record exists, its timeout is usable, and the
  // conversion error comes only when serverPort asks for the number.
  auto lettersPort = runXmlReader([](pugi::xml_node r) { return authenticationDetailsReader(r); },
                                  auth(primary("h", "abc", "2", "1")));
  ASSERT_EQ(lettersPort.size(), 1u);
  EXPECT_THROW(serverPort(lettersPort[0]), base::ConversionError);
  EXPECT_EQ(timeout(lettersPort[0]), 1);
}

// ---- Browser STA and Screensaver ---------------------------------------------------

std::string browserInfo(const std::string& inner) { return "<BrowserInfo>" + inner + "</BrowserInfo>"; }
// Must stay below fullPrimary and fullFunction, because namespace-scope strings in one source file
// are initialized in the order of their definitions. PrimarySetting sits directly under
// ScanTypeDFunction here, without the protocol element that typeD() adds, and the reader has to
// find it all the same.
const std::string fullTypeD = "<TypeD><ScanTypeDFunction>" + fullPrimary + fullFunction + "</ScanTypeDFunction></TypeD>";
// Complete page settings apart from FolderID, which each row adds or leaves out. They read as
// timeout 300, cookies on (2) and status bar type 1.
const std::string pageNoFolder =
    "<PrimaryURL>http://p/</PrimaryURL><TimeOut>300</TimeOut><Cookie>2</Cookie>"
    "<StatusBarSetting><Type>1</Type></StatusBarSetting>";
std::string detail(const std::string& inner) { return "<DetailSetting>" + inner + "</DetailSetting>"; }

TEST(AppInfoReaders, BrowserSta) {
  const std::string scanPart =
      "serverAddress = \"srv1\", serverPort = 80, useSSL = True, timeout = 60, jobNotification = False, authType = 3";
  // A record needs both a complete TypeD and a complete BrowserInfo. FolderID is the one optional
  // part: absent or empty, it reads as "". The two TimeOut values stay apart, 60 from TypeD and
  // 300 from BrowserInfo. Spaces matter differently by kind of value: Cookie " 2" fails the exact
  // flag comparison and is False, while TimeOut " 300 " still converts to 300. An empty Cookie is
  // not False but missing, so the whole record goes.
  const std::vector<Case> cases = {
      {"no FolderID gives the empty folder", detail(fullTypeD + browserInfo(pageNoFolder)),
       "[BrowserSTA {" + scanPart +
           ", browserSettings = BrowserApp {folder = \"\", browserTimeout = 300, useCookies = True, primaryUrl = "
           "\"http://p/\", statusbarSetting = 1}}]"},
      {"empty FolderID gives the empty folder", detail(fullTypeD + browserInfo("<FolderID/>" + pageNoFolder)),
       "[BrowserSTA {" + scanPart +
           ", browserSettings = BrowserApp {folder = \"\", browserTimeout = 300, useCookies = True, primaryUrl = "
           "\"http://p/\", statusbarSetting = 1}}]"},
      {"BrowserInfo inside TypeD is found too",
       detail("<TypeD><ScanTypeDFunction>" + fullPrimary + fullFunction + "</ScanTypeDFunction>" +
              browserInfo("<FolderID>F</FolderID>" + pageNoFolder) + "</TypeD>"),
       "[BrowserSTA {" + scanPart +
           ", browserSettings = BrowserApp {folder = \"F\", browserTimeout = 300, useCookies = True, primaryUrl = "
           "\"http://p/\", statusbarSetting = 1}}]"},
      {"Cookie with a space is false, TimeOut with spaces converts",
       detail(fullTypeD + browserInfo("<FolderID>F</FolderID><PrimaryURL>u</PrimaryURL><TimeOut> 300 </TimeOut>"
                                      "<Cookie> 2</Cookie><StatusBarSetting><Type>2</Type></StatusBarSetting>")),
       "[BrowserSTA {" + scanPart +
           ", browserSettings = BrowserApp {folder = \"F\", browserTimeout = 300, useCookies = False, primaryUrl = "
           "\"u\", statusbarSetting = 2}}]"},
      {"missing TypeD", detail(browserInfo(pageNoFolder)), "[]"},
      {"empty Cookie", detail(fullTypeD + browserInfo("<PrimaryURL>u</PrimaryURL><TimeOut>1</TimeOut><Cookie/>"
                                                      "<StatusBarSetting><Type>1</Type></StatusBarSetting>")),
       "[]"},
      {"StatusBarSetting without Type",
       detail(fullTypeD + browserInfo("<PrimaryURL>u</PrimaryURL><TimeOut>1</TimeOut><Cookie>2</Cookie>"
                                      "<StatusBarSetting/><Type>1</Type>")),
       "[]"},
      {"prefixed Cookie", detail(fullTypeD + browserInfo("<PrimaryURL>u</PrimaryURL><TimeOut>1</TimeOut><a:Cookie>2"
                                                         "</a:Cookie><StatusBarSetting><Type>1</Type></StatusBarSetting>")),
       "[]"},
  };
  runTable(cases, browserStaDetailsReader);

  // The optional folder still multiplies when repeated: one TypeD and one page with folders A and
  // B give 1 x 2 = 2 records, in document order.
  auto twoFolders = runXmlReader([](pugi::xml_node r) { return browserStaDetailsReader(r); },
                                 detail(fullTypeD + browserInfo("<FolderID>A</FolderID><FolderID>B</FolderID>" +
                                                                pageNoFolder)));
  ASSERT_EQ(twoFolders.size(), 2u);
  EXPECT_EQ(browserSettings(twoFolders[0]).folder, "A");
  EXPECT_EQ(browserSettings(twoFolders[1]).folder, "B");
}

TEST(AppInfoReaders, Screensaver) {
  // It reads the same BrowserInfo as the BrowserSTA reader, with other rules: FolderID must be
  // there with text, TypeD is not needed, and cookieSetting keeps the number where BrowserSTA has
  // a flag. Repeats multiply within one BrowserInfo, but values are not mixed between two of them.
  // The last row gives 2 records, where mixing five doubled values would give 32.
  const std::vector<Case> cases = {
      {"no FolderID gives nothing", detail(fullTypeD + browserInfo(pageNoFolder)), "[]"},
      {"with FolderID", detail(browserInfo("<FolderID>F</FolderID>" + pageNoFolder)),
       "[Screensaver {url = \"http://p/\", folderId = \"F\", timeout = 300, showStatusbar = False, cookieSetting = "
       "2}]"},
      {"status bar 2 is shown",
       detail(browserInfo("<FolderID>F</FolderID><PrimaryURL>u</PrimaryURL><TimeOut>1</TimeOut><Cookie>1</Cookie>"
                          "<StatusBarSetting><Type>2</Type></StatusBarSetting>")),
       "[Screensaver {url = \"u\", folderId = \"F\", timeout = 1, showStatusbar = True, cookieSetting = 1}]"},
      {"empty FolderID gives nothing", detail(browserInfo("<FolderID/>" + pageNoFolder)), "[]"},
      {"Type outside StatusBarSetting",
       detail(browserInfo("<FolderID>F</FolderID><PrimaryURL>u</PrimaryURL><TimeOut>1</TimeOut><Cookie>1</Cookie>"
                          "<Type>2</Type>")),
       "[]"},
      {"two PrimaryURL in document order",
       detail(browserInfo("<FolderID>F</FolderID><PrimaryURL>a</PrimaryURL><PrimaryURL>b</PrimaryURL><TimeOut>1"
                          "</TimeOut><Cookie>1</Cookie><StatusBarSetting><Type>1</Type></StatusBarSetting>")),
       "[Screensaver {url = \"a\", folderId = \"F\", timeout = 1, showStatusbar = False, cookieSetting = 1},"
       "Screensaver {url = \"b\", folderId = \"F\", timeout = 1, showStatusbar = False, cookieSetting = 1}]"},
      {"two BrowserInfo elements",
       detail(browserInfo("<FolderID>F</FolderID><PrimaryURL>a</PrimaryURL><TimeOut>1</TimeOut><Cookie>1</Cookie>"
                          "<StatusBarSetting><Type>1</Type></StatusBarSetting>") +
              browserInfo("<FolderID>G</FolderID><PrimaryURL>b</PrimaryURL><TimeOut>2</TimeOut><Cookie>2</Cookie>"
                          "<StatusBarSetting><Type>2</Type></StatusBarSetting>")),
       "[Screensaver {url = \"a\", folderId = \"F\", timeout = 1, showStatusbar = False, cookieSetting = 1},"
       "Screensaver {url = \"b\", folderId = \"G\", timeout = 2, showStatusbar = True, cookieSetting = 2}]"},
  };
  runTable(cases, screensaverDetailsReader);
}

// ---- Browser launcher ------------------------------------------------------------

std::string launcherXml(const std::string& inner) { return detail("<BrowserLauncher>" + inner + "</BrowserLauncher>"); }
// The two bars have different values, tool bar 2 (True) and status bar 1 (False), so a reader that
// swapped them would fail the rows that use this text.
const std::string bars =
    "<ToolBarSetting><Type>2</Type></ToolBarSetting><StatusBarSetting><Type>1</Type></StatusBarSetting>";

TEST(AppInfoReaders, BrowserLauncher) {
  // TimeOut may sit at any depth below BrowserLauncher, but a Type counts only inside its own bar
  // setting. An empty Type drops the record, while a Type with other text, such as "true" or 0,
  // keeps it and reads as False. URL has to match by its full name, so PrimaryURL does not stand
  // in for it.
  const std::vector<Case> cases = {
      {"complete", launcherXml("<URL>http://s/a</URL>" + bars + "<TimeOut>300</TimeOut>"),
       "[BrowserLauncher {url = \"http://s/a\", showToolbar = True, showStatusbar = False, timeout = 300}]"},
      {"TimeOut inside a settings group", launcherXml("<URL>u</URL>" + bars + "<Browser><TimeOut>5</TimeOut></Browser>"),
       "[BrowserLauncher {url = \"u\", showToolbar = True, showStatusbar = False, timeout = 5}]"},
      {"only a PrimaryURL", launcherXml("<PrimaryURL>u</PrimaryURL>" + bars + "<TimeOut>300</TimeOut>"), "[]"},
      {"no StatusBarSetting",
       launcherXml("<URL>u</URL><ToolBarSetting><Type>2</Type></ToolBarSetting><TimeOut>300</TimeOut>"), "[]"},
      {"empty Type", launcherXml("<URL>u</URL><ToolBarSetting><Type/></ToolBarSetting><StatusBarSetting><Type>1</Type>"
                                 "</StatusBarSetting><TimeOut>300</TimeOut>"),
       "[]"},
      {"flags 1, 0 and true are false",
       launcherXml("<URL>u</URL><ToolBarSetting><Type>true</Type></ToolBarSetting><StatusBarSetting><Type>0</Type>"
                   "</StatusBarSetting><TimeOut>1</TimeOut>"),
       "[BrowserLauncher {url = \"u\", showToolbar = False, showStatusbar = False, timeout = 1}]"},
      {"a stray Type below BrowserLauncher is not a bar setting",
       launcherXml("<URL>u</URL><Type>2</Type><StatusBarSetting><Type>1</Type></StatusBarSetting><TimeOut>1</TimeOut>"),
       "[]"},
      {"two URLs", launcherXml("<URL>a</URL><URL>b</URL>" + bars + "<TimeOut>1</TimeOut>"),
       "[BrowserLauncher {url = \"a\", showToolbar = True, showStatusbar = False, timeout = 1},"
       "BrowserLauncher {url = \"b\", showToolbar = True, showStatusbar = False, timeout = 1}]"},
  };
  runTable(cases, browserLauncherDetailsReader);

  // As with the authentication port, "abc" is kept as text. The record is returned with its url
  // readable, and only asking for the timeout throws.
  auto bad = runXmlReader([](pugi::xml_node r) { return browserLauncherDetailsReader(r); },
                          launcherXml("<URL>u</URL>" + bars + "<TimeOut>abc</TimeOut>"));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(url(bad[0]), "u");
  EXPECT_THROW(timeout(bad[0]), base::ConversionError);
}

// ---- Application registration ---------------------------------------------------------

std::string registration(const std::string& entry, const std::string& details) {
  // The details follow the registration entry as a sibling, not as a child, so the reader has to
  // bring the two together. The prefixes have no namespace declarations, which pugixml accepts
  // because it does not process namespaces.
  return "<SOAP-ENV:Envelope><SOAP-ENV:Body><api:Reply><Result><ResultInfo>0</ResultInfo></Result>" + entry +
         details + "</api:Reply></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
// No, Major and Minor are fixed at 4, 1 and 0, and appShown repeats these numbers, so change both
// together. extra is placed inside the entry: Node elements in most rows, a whole DetailSetting in
// one.
std::string entry(const std::string& name, const std::string& type, const std::string& extra = "<Node>1</Node>") {
  return "<ApplicationRegistration><Name>" + name + "</Name><No>4</No>" + extra +
         "<FunctionVersion><ApplicationType>" + type + "</ApplicationType><Major>1</Major><Minor>0</Minor>"
         "</FunctionVersion></ApplicationRegistration>";
}
// saverShown below is the expected text for exactly this XML: TimeOut 30, Cookie 1 and status bar
// Type 1, which reads as showStatusbar False.
const std::string saverDetail =
    detail(browserInfo("<FolderID>F</FolderID><PrimaryURL>http://s/</PrimaryURL><TimeOut>30</TimeOut>"
                       "<Cookie>1</Cookie><StatusBarSetting><Type>1</Type></StatusBarSetting>"));
const std::string saverShown =
    "Screensaver {url = \"http://s/\", folderId = \"F\", timeout = 30, showStatusbar = False, cookieSetting = 1}";

std::string readApps(const std::string& xml) { return base::show(runXmlReader(applicationRegistrationReader, xml)); }
// type is passed as text but printed without quotes, because the record shows it as a number.
// details must already be in its shown form.
std::string appShown(const std::string& name, const std::string& type, const std::string& details) {
  return "AppInfo {name = \"" + name + "\", number = 4, functionVersion = FunctionVersion {apptype = " + type +
         ", major = 1, minor = 0}, details = " + details + "}";
}

TEST(AppInfoReaders, ApplicationRegistration) {
  const std::string alpha = appShown("Alpha", "10", saverShown);
  // Node is optional yet multiplies: none or one gives one record, two give two. A DetailSetting
  // is required even for type 1, whose reader ignores its content. Two of them give 2 x 2 = 4
  // records, not 2. If the reader chosen by type finds nothing, the application is left out
  // altogether. In the Name row the entry's own text pieces "Sc" and "an" are joined and the
  // child's "zz" is dropped.
  const std::vector<Case> cases = {
      {"screen saver", registration(entry("Alpha", "10"), saverDetail), "[" + alpha + "]"},
      {"without Node", registration(entry("Alpha", "10", ""), saverDetail), "[" + alpha + "]"},
      {"two Node elements", registration(entry("Alpha", "10", "<Node>1</Node><Node>2</Node>"), saverDetail),
       "[" + alpha + "," + alpha + "]"},
      {"no DetailSetting", registration(entry("Alpha", "10"), ""), "[]"},
      {"type 1 is Unsupported", registration(entry("Alpha", "1"), saverDetail),
       "[" + appShown("Alpha", "1", "Unsupported") + "]"},
      {"type 12 is Unsupported", registration(entry("Alpha", "12"), saverDetail),
       "[" + appShown("Alpha", "12", "Unsupported") + "]"},
      {"two DetailSetting elements give four", registration(entry("Alpha", "1"), detail("") + detail("")),
       "[" + appShown("Alpha", "1", "Unsupported") + "," + appShown("Alpha", "1", "Unsupported") + "," +
           appShown("Alpha", "1", "Unsupported") + "," + appShown("Alpha", "1", "Unsupported") + "]"},
      {"screen saver reader finds nothing", registration(entry("Alpha", "10"), detail("<BrowserLauncher/>")), "[]"},
      {"launcher", registration(entry("L", "11"), launcherXml("<URL>u</URL>" + bars + "<TimeOut>1</TimeOut>")),
       "[" + appShown("L", "11", "BrowserLauncher {url = \"u\", showToolbar = True, showStatusbar = False, timeout = 1}") +
           "]"},
      {"authentication", registration(entry("A", "5"), auth(primary("h", "1", "2", "3"))),
       "[" + appShown("A", "5", "Authentication {serverAddress = \"h\", serverPort = 1, useSSL = True, timeout = 3}") +
           "]"},
      {"two entries share the one DetailSetting", registration(entry("Alpha", "10") + entry("Beta", "10"), saverDetail),
       "[" + alpha + "," + appShown("Beta", "10", saverShown) + "]"},
      {"no Name", registration("<ApplicationRegistration><No>4</No><ApplicationType>1</ApplicationType><Major>1</Major>"
                               "<Minor>0</Minor></ApplicationRegistration>",
                               saverDetail),
       "[]"},
      {"Name text joined around a child element",
       registration(entry("Sc<i>zz</i>an", "1"), saverDetail), "[" + appShown("Scan", "1", "Unsupported") + "]"},
      {"DetailSetting inside the entry", registration(entry("Alpha", "10", saverDetail), ""), "[" + alpha + "]"},
  };
  for (const auto& c : cases) EXPECT_EQ(readApps(c.xml), c.expected) << c.what;
}

TEST(AppInfoReaders, ApplicationTypeConvertsWhileReading) {
  // ApplicationType selects the details reader, so it has to be converted during reading, and a
  // bad value throws out of runXmlReader itself instead of waiting for access.
  EXPECT_THROW(runXmlReader(applicationRegistrationReader, registration(entry("A", "abc"), saverDetail)),
               base::ConversionError);
  // Without a DetailSetting the type is not converted at all, so the same bad value gives an empty
  // list and no exception.
  EXPECT_EQ(readApps(registration(entry("A", "abc"), "")), "[]");
  // No and Major are not needed to choose a reader. Their bad text stays in the record and throws
  // only at get(), while the type next to them reads as 1.
  auto apps = runXmlReader(applicationRegistrationReader,
                           registration("<ApplicationRegistration><Name>A</Name><No>abc</No><ApplicationType>1"
                                        "</ApplicationType><Major>x</Major><Minor>0</Minor></ApplicationRegistration>",
                                        saverDetail));
  // ASSERT, because the lines below index the first record and would read past the end of an empty
  // result.
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_THROW(apps[0].number.get(), base::ConversionError);
  EXPECT_THROW(apps[0].functionVersion.major.get(), base::ConversionError);
  EXPECT_EQ(apps[0].functionVersion.apptype.get(), 1);
}

// ---- Application list ----------------------------------------------------------------

TEST(AppInfoReaders, ApplicationList) {
  // Alpha wraps its type and version in FunctionVersion and Beta has them directly in the entry.
  // Both layouts must read alike.
  const std::string two =
      "<ApplicationRegistration><Name>Alpha</Name><No>3</No><FunctionVersion><ApplicationType>10</ApplicationType>"
      "<Major>1</Major><Minor>0</Minor></FunctionVersion></ApplicationRegistration>"
      "<ApplicationRegistration><Name>Beta</Name><No>7</No><ApplicationType>6</ApplicationType><Major>3</Major>"
      "<Minor>8</Minor></ApplicationRegistration>";
  const std::string both =
      "[App {appname = \"Alpha\", appno = 3, appfv = FunctionVersion {apptype = 10, major = 1, minor = 0}},"
      "App {appname = \"Beta\", appno = 7, appfv = FunctionVersion {apptype = 6, major = 3, minor = 8}}]";
  // Unlike the registration reader, this one needs no DetailSetting. It takes entries wherever
  // they stand, even inside a fault or next to a failed result, so an empty or filled list says
  // nothing about whether the request succeeded. Text that is not XML gives an empty list, not an
  // exception. An empty No drops its entry and leaves the others, whereas an empty Name is kept as
  // "".
  const std::vector<Case> cases = {
      {"two entries", "<r>" + two + "</r>", both},
      {"inside a fault",
       "<SOAP-ENV:Envelope><SOAP-ENV:Body><e:Fault><detail><ErrorDetails>x</ErrorDetails></detail>" + two +
           "</e:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       both},
      {"beside a failing result", "<r><Result><ResultInfo>2</ResultInfo><Code>1</Code></Result>" + two + "</r>", both},
      {"none", "<r><Result><ResultInfo>0</ResultInfo></Result></r>", "[]"},
      {"not XML", "<<<", "[]"},
      {"entry without No is left out",
       "<r><ApplicationRegistration><Name>X</Name><No/><ApplicationType>1</ApplicationType><Major>1</Major><Minor>0"
       "</Minor></ApplicationRegistration>" +
           two + "</r>",
       both},
      {"empty Name", "<r><ApplicationRegistration><Name/><No>1</No><ApplicationType>1</ApplicationType><Major>1"
                     "</Major><Minor>0</Minor></ApplicationRegistration></r>",
       "[App {appname = \"\", appno = 1, appfv = FunctionVersion {apptype = 1, major = 1, minor = 0}}]"},
      {"two Major", "<r><ApplicationRegistration><Name>N</Name><No>1</No><ApplicationType>1</ApplicationType><Major>1"
                    "</Major><Major>2</Major><Minor>0</Minor></ApplicationRegistration></r>",
       "[App {appname = \"N\", appno = 1, appfv = FunctionVersion {apptype = 1, major = 1, minor = 0}},"
       "App {appname = \"N\", appno = 1, appfv = FunctionVersion {apptype = 1, major = 2, minor = 0}}]"},
      {"Name joined", "<r><ApplicationRegistration><Name>Sc<b>zz</b>an</Name><No>1</No><ApplicationType>1"
                      "</ApplicationType><Major>1</Major><Minor>0</Minor></ApplicationRegistration></r>",
       "[App {appname = \"Scan\", appno = 1, appfv = FunctionVersion {apptype = 1, major = 1, minor = 0}}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::show(runXmlReader(applicationListReader, c.xml)), c.expected) << c.what;

  // A number that does not convert differs from an empty one: No "x" keeps the entry, and the
  // error waits until appno is read.
  auto bad = runXmlReader(applicationListReader,
                          "<r><ApplicationRegistration><Name>N</Name><No>x</No><ApplicationType>1</ApplicationType>"
                          "<Major>1</Major><Minor>0</Minor></ApplicationRegistration></r>");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].appname, "N");
  EXPECT_THROW(bad[0].appno.get(), base::ConversionError);
}

}  // namespace

namespace {

// A reply whose repeated elements multiply into more records than any list
// holds: the readers stop at the cap, and the details request at the first.
TEST(AppInfoReaders, RepeatedElementsAreCapped) {
  std::string many;
  // 400 majors and 400 minors make 400 x 400 = 160,000 combinations. The product has to stay above
  // maxReaderResults, or the size checks below could not hold.
  for (int i = 0; i < 400; ++i) many += "<Major>1</Major><Minor>0</Minor>";
  const std::string reply = "<r><ApplicationRegistration><Name>N</Name><No>1</No><ApplicationType>1</ApplicationType>" +
                            many + "</ApplicationRegistration><DetailSetting/></r>";
  // Reaching the cap is not an error: the readers return exactly that many records and drop the
  // rest.
  EXPECT_EQ(runXmlReader(applicationListReader, reply).size(), maxReaderResults);
  EXPECT_EQ(runXmlReader(applicationRegistrationReader, reply).size(), maxReaderResults);
  // firstApplication returns an optional with a single record, so it does not need the full list
  // to be built first.
  const auto first = runXmlReader(firstApplication, reply);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "N");
}

}  // namespace

namespace {

// Repeated elements whose details reader finds nothing: no record can come
// out, and finding that out must not walk every combination of them.
TEST(AppInfoReaders, RepeatedElementsWithoutDetailsStayCheap) {
  std::string many;
  // 1000 names, 1000 numbers and 1000 majors are a billion combinations for each ApplicationType.
  // No time limit is asserted, so a reader that walked them would show up as a test that does not
  // finish in reasonable time.
  for (int i = 0; i < 1000; ++i) many += "<Name>N</Name><No>1</No><Major>1</Major>";
  // The four types with a details reader of their own. A DetailSetting holding just an empty
  // BrowserInfo satisfies none of them.
  for (const char* type : {"10", "5", "8", "11"}) {
    const std::string reply = "<r><ApplicationRegistration>" + many + "<ApplicationType>" + type +
                              "</ApplicationType><Minor>0</Minor></ApplicationRegistration>"
                              "<DetailSetting><BrowserInfo/></DetailSetting></r>";
    EXPECT_TRUE(runXmlReader(applicationRegistrationReader, reply).empty()) << type;
    EXPECT_FALSE(runXmlReader(firstApplication, reply).has_value()) << type;
  }
  // One ApplicationType whose reader finds nothing beside one that converts
  // to Unsupported: only the second gives records.
  const std::string mixed = "<r><ApplicationRegistration>" + many +
                            "<ApplicationType>10</ApplicationType><ApplicationType>1</ApplicationType>"
                            "<Minor>0</Minor></ApplicationRegistration><DetailSetting/></r>";
  // Type 10 comes first in the document and finds nothing in the empty DetailSetting. The reader
  // has to pass over its billion combinations without visiting them before it reaches type 1,
  // which gives Unsupported.
  const auto first = runXmlReader(firstApplication, mixed);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->functionVersion.apptype.get(), 1);
  EXPECT_TRUE(std::holds_alternative<Unsupported>(first->details));
}

}  // namespace

namespace {

// Many complete TypeD groups beside many incomplete BrowserInfo groups: no
// pair gives a record, and finding that out must not visit every pair.
TEST(AppInfoReaders, BrowserStaWithoutCompleteBrowserInfoStaysCheap) {
  const std::string scan = "<TypeD><ScanTypeDFunction><OrbitAPIProtocolSetting>" + fullPrimary +
                           "</OrbitAPIProtocolSetting>" + fullFunction + "</ScanTypeDFunction></TypeD>";
  // This local string hides the detail() helper for the rest of the test, so the DetailSetting
  // tags are written by hand.
  std::string detail = "<DetailSetting>";
  for (int i = 0; i < 5000; ++i) detail += scan;
  // 5,000 complete groups beside 50,000 empty ones make 250 million pairs. The answer is already
  // certain once no BrowserInfo proves complete.
  for (int i = 0; i < 50000; ++i) detail += "<BrowserInfo/>";
  detail += "</DetailSetting>";
  EXPECT_TRUE(runXmlReader([](pugi::xml_node r) { return browserStaDetailsReader(r); }, detail).empty());
}

}  // namespace

namespace {

// Repeats text n times with nothing in between; the test below multiplies these counts to get its
// number of combinations.
std::string times(int n, const std::string& text) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// A long text that repeated elements multiply into every record: the record
// cap alone let a reply of a few kilobytes copy it 100,000 times (hundreds of
// megabytes).  What the readers copy stays within the reply's reader budget,
// checked under an address-space limit well below what the copies would take.
TEST(AppInfoReaders, ALongTextInManyRecordsIsBoundedInBytes) {
  // AddressSanitizer reserves a huge range of address space for its own bookkeeping, so under it a
  // limit of this kind would say nothing about the readers.
  if (!testsupport::memoryLimitsApply()) GTEST_SKIP() << "address-space limits mean nothing under AddressSanitizer";
  // Each of the three replies below allows 100,000 combinations. With 4000 bytes of text in each
  // record that would be 400,000,000 bytes, well over the 256 MiB limit (268,435,456 bytes),
  // although the replies themselves stay below 10,000 bytes.
  const std::string longText(4000, 'n');
  // 10 numbers x 10 nodes x 10 types x 10 majors x 10 minors, one name each.
  const std::string registrationReply =
      "<r><ApplicationRegistration><Name>" + longText + "</Name>" + times(10, "<No>4</No>") +
      times(10, "<Node>1</Node>") + times(10, "<ApplicationType>1</ApplicationType>") + times(10, "<Major>1</Major>") +
      times(10, "<Minor>0</Minor>") + "</ApplicationRegistration><DetailSetting/></r>";
  // 10 numbers x 10 types x 10 majors x 100 minors, one name each.
  const std::string listReply = "<r><ApplicationRegistration><Name>" + longText + "</Name>" +
                                times(10, "<No>4</No>") + times(10, "<ApplicationType>1</ApplicationType>") +
                                times(10, "<Major>1</Major>") + times(100, "<Minor>0</Minor>") +
                                "</ApplicationRegistration></r>";
  // 50 tool bars x 50 status bars x 40 time-outs, one URL each.
  const std::string launcherReply = launcherXml("<URL>" + longText + "</URL>" +
                                                times(50, "<ToolBarSetting><Type>2</Type></ToolBarSetting>") +
                                                times(50, "<StatusBarSetting><Type>1</Type></StatusBarSetting>") +
                                                times(40, "<TimeOut>1</TimeOut>"));
  // Each entry runs one reader and returns the total length of the long text held in its records.
  // std::function gives the three lambdas a common type; they capture the replies by reference, so
  // they must not outlive this test body.
  const std::pair<const char*, std::function<std::size_t()>> cases[] = {
      {"application registration",
       [&] {
         std::size_t copied = 0;
         for (const auto& app : runXmlReader(applicationRegistrationReader, registrationReply)) copied += app.name.size();
         return copied;
       }},
      {"application list",
       [&] {
         std::size_t copied = 0;
         for (const auto& app : runXmlReader(applicationListReader, listReply)) copied += app.appname.size();
         return copied;
       }},
      {"browser launcher details",
       [&] {
         std::size_t copied = 0;
         for (const auto& d : runXmlReader(browserLauncherDetailsReader, launcherReply))
           copied += std::get<BrowserLauncher>(d).url.size();
         return copied;
       }},
  };
  // One upper bound serves all three replies, so the budget checked below is that of a 10,000-byte
  // reply. The assertion keeps the bound true if someone enlarges the replies.
  constexpr std::size_t replyBytes = 10'000;
  ASSERT_LT(std::max({registrationReply.size(), listReply.size(), launcherReply.size()}), replyBytes);
  for (const auto& [what, read] : cases) {
    // The checks inside throw instead of using EXPECT, and their message is reported through
    // outcome.what together with the name of the case.
    const auto outcome = testsupport::runWithMemoryLimit(std::size_t{256} << 20, [&] {
      const std::size_t copied = read();
      // Without this check a reader that returned nothing would pass, since zero bytes fit into
      // any budget.
      if (copied == 0) throw std::runtime_error("no record was read");
      if (copied > readerBudgetFor(replyBytes))
        throw std::runtime_error("the records copied " + std::to_string(copied) + " bytes of text");
    });
    EXPECT_TRUE(outcome.ok) << what << ": " << outcome.what;
  }
}

}  // namespace
