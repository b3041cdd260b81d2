/*
 * Checks how a device's information reply is requested, read into DeviceInformation records, shown
 * as text and printed as a report. Most reader tests take the minimal reply from Sections, replace
 * one part and look at the records that come out. Numeric fields keep their text and convert only
 * when get() is called, so a bad number does not stop the reading. It surfaces later, in whatever
 * uses the field: show, equality or the report. Rendering tests mostly start from example(), a
 * record built by hand.
 */
#include "libzell/Network/Deskra/API/Setup/DeviceInformation.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "../../GoldenText.hpp"
#include "../../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

using golden::matchesGolden;

std::string fixture(const std::string& name) {
  return testsupport::readGolden("sim/fixtures/deviceinfo/" + name);
}

// Reads without a limit, so the size of the result tells how many records a reply yields. Zero
// means that a required section was missing or unusable.
std::vector<DeviceInformation> readAll(const std::string& reply) {
  return runXmlReader([](pugi::xml_node root) { return deviceInformationReader(root); }, reply);
}

// Asks the reader for one record only. The check keeps front() from being called on an empty
// vector, which would be undefined behaviour, and turns an unreadable reply into a clear test
// failure.
DeviceInformation readFirst(const std::string& reply) {
  auto all = runXmlReader([](pugi::xml_node root) { return deviceInformationReader(root, 1); }, reply);
  if (all.empty()) throw std::runtime_error("no device information");
  return all.front();
}

// The sections every reply needs, each replaceable.
struct Sections {
  // Each field holds one complete section with just enough in it for a record to be read. A test
  // that replaces a field must supply the whole element, not only its content.
  std::string info = "<DeviceInformation><SerialNo>S1</SerialNo></DeviceInformation>";
  std::string panel = "<PanelInformation><PhysicalSize><X>800</X><Y>480</Y></PhysicalSize>"
                      "<LogicalSize><X>640</X><Y>480</Y></LogicalSize><Color>1</Color><Depth>16</Depth>"
                      "</PanelInformation>";
  // Installed and the function flags use "2" for yes, unlike Color in the panel, where "1" means
  // yes.
  std::string hdd = "<HDD><Installed>2</Installed></HDD>";
  // SipFax is left out on purpose: it is optional, and a record is read without it.
  std::string functions = "<SupportFunction><Scan>2</Scan><Print>2</Print><Copy>2</Copy><Fax>1</Fax><Fax2>1</Fax2>"
                          "<IFax>2</IFax><IpAddressFax>1</IpAddressFax><UsbHostBoard>2</UsbHostBoard>"
                          "</SupportFunction>";
  std::string auth = "<AuthenticationInformation><AuthSetting>3</AuthSetting><TrackSetting>0</TrackSetting>"
                     "</AuthenticationInformation>";
  // Extra elements placed after the required sections, used for interpreters and file types.
  std::string more;

  // Joins the sections as siblings below one element in a SOAP body. Fields are read at the time
  // of the call, so changes must be made before it.
  std::string reply() const {
    return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r>" + info + panel + hdd +
           functions + auth + more + "</r></e:Body></e:Envelope>";
  }
};

// ---------------------------------------------------------------------------
// Request

TEST(DeviceInformationRequest, FunctionVersionOnlyWhateverTheOperator) {
  const testsupport::ScopedDeviceSettings settings(testsupport::goldenOrbitNamespaces);
  const FunctionVersion fv{6, 3, 7};
  const std::string locked = renderOrbitApiMessage(deviceInformationRequest({fv, Lock{"K"}, ApiAuth{"api", "pw"}}));
  // The golden file ends in a newline that the rendered message does not have.
  EXPECT_TRUE(matchesGolden("deviceinfo-request.xml", locked + "\n"));
  // Neither the kind of login nor the API credentials may leave a trace in this request, so the
  // text must equal the locked one exactly.
  for (const Login& op : {Login(UserLogin{"u", "p"}), Login(NoLogin{})})
    EXPECT_EQ(renderOrbitApiMessage(deviceInformationRequest({fv, op, ApiAuth{"api", "pw"}})), locked);
}

// ---------------------------------------------------------------------------
// Reading

TEST(DeviceInformationReader, FixtureDevice) {
  const DeviceInformation info = readFirst(fixture("calvendy-xws20.xml"));
  EXPECT_EQ(info.serialno, "A1B2C3");
  EXPECT_TRUE(info.hashdd);
  EXPECT_EQ(info.panel.physicalsize.first.get(), 800);  // "800.0": the part before the "." counts
  EXPECT_EQ(info.panel.logicalsize.second.get(), 600);
  EXPECT_EQ(info.authInformation.authSetting, AuthMethod::MFP);
  // Two steps can fail here: the optional may be empty, and the deferred number may not convert.
  EXPECT_EQ(info.authInformation.renewalFlag->get(), 3);
  EXPECT_EQ(info.authInformation.publicSetting, std::optional<bool>(false));
  EXPECT_EQ(info.authInformation.boxAdmin, std::optional<bool>(true));
  ASSERT_EQ(info.intrepreters.size(), 2u);
  EXPECT_EQ(info.intrepreters[1], (IntrepreterInfo{"PostScript 3 Emulation", "3011", "PS", "3"}));
  // A type the reader does not know is kept with its text, not dropped.
  EXPECT_EQ(info.scanFileTypes,
            (std::vector<FileType>{FileType::PDF, FileType::CompactPDF, FileType::Jpeg, FileType::TiffS, FileType::XLSX,
                                   FileType::unknown("XPS")}));
  EXPECT_FALSE(isApiAuthentication(info));
}

TEST(DeviceInformationReader, SerialNumber) {
  // Only the first DeviceInformation counts, and in it the first SerialNo with text, at any depth.
  // That is why "B2" is found behind an empty element, while "late" in a second section is
  // ignored. A missing serial number gives an empty string, not a missing record. Spaces are kept,
  // and prefixed names do not match.
  const std::pair<std::string, std::string> cases[] = {
      {"<DeviceInformation/>", ""},
      {"<DeviceInformation><SerialNo/></DeviceInformation>", ""},
      {"<DeviceInformation><SerialNo/><x><SerialNo>B2</SerialNo></x></DeviceInformation>", "B2"},
      {"<DeviceInformation/><DeviceInformation><SerialNo>late</SerialNo></DeviceInformation>", ""},
      {"<DeviceInformation><SerialNo> A 1 </SerialNo></DeviceInformation>", " A 1 "},
      {"<DeviceInformation><ns:SerialNo>N</ns:SerialNo></DeviceInformation>", ""},
      {"<DeviceInformation/><SerialNo>outside</SerialNo>", ""},
  };
  for (const auto& [info, serial] : cases) {
    Sections s;
    s.info = info;
    EXPECT_EQ(readFirst(s.reply()).serialno, serial) << info;
  }
}

TEST(DeviceInformationReader, RequiredSectionsMissing) {
  // Swaps one section, chosen by member pointer, and returns the number of records left.
  const auto without = [](std::string Sections::*section, std::string replacement) {
    Sections s;
    s.*section = std::move(replacement);
    return readAll(s.reply()).size();
  };
  // The unchanged reply gives one record, so each zero below is due to the replaced section alone.
  EXPECT_EQ(readAll(Sections().reply()).size(), 1u);
  EXPECT_EQ(without(&Sections::info, ""), 0u);
  EXPECT_EQ(without(&Sections::info, "<ns:DeviceInformation><SerialNo>1</SerialNo></ns:DeviceInformation>"), 0u);
  EXPECT_EQ(without(&Sections::panel, ""), 0u);
  // The missing Y makes the physical size unreadable, and that is enough to lose the panel and
  // with it the whole record.
  EXPECT_EQ(without(&Sections::panel, "<PanelInformation><PhysicalSize><X>1</X></PhysicalSize>"
                                      "<LogicalSize><X>1</X><Y>1</Y></LogicalSize><Color>1</Color><Depth>1</Depth>"
                                      "</PanelInformation>"),
            0u);
  // An empty element counts as missing, not as "no".
  EXPECT_EQ(without(&Sections::hdd, "<HDD><Installed/></HDD>"), 0u);
  EXPECT_EQ(without(&Sections::functions, "<SupportFunction><Scan>2</Scan></SupportFunction>"), 0u);
  EXPECT_EQ(without(&Sections::auth, "<AuthenticationInformation><AuthSetting/><TrackSetting>0</TrackSetting>"
                                     "</AuthenticationInformation>"),
            0u);
  // A fault, an error page and no XML at all hold no sections.
  const std::string fault =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault><faultcode>e:Server"
      "</faultcode><faultstring>Server Error</faultstring><detail><ErrorDetails>Busy</ErrorDetails></detail>"
      "</e:Fault></e:Body></e:Envelope>";
  // Input that is not XML gives an empty result here and no exception.
  for (const std::string& reply : {fault, std::string("<html><body>404</body></html>"), std::string("not xml")})
    EXPECT_TRUE(readAll(reply).empty());
}

TEST(DeviceInformationReader, RepeatedSectionsAndValues) {
  // The first section element that yields a value counts.
  Sections s;
  // The section put in front lacks Depth and yields no panel, so the reader moves on to the
  // complete one with depth 16.
  s.panel = "<PanelInformation><PhysicalSize><X>1</X><Y>1</Y></PhysicalSize><LogicalSize><X>1</X><Y>1</Y>"
            "</LogicalSize><Color>1</Color></PanelInformation>" + s.panel;
  EXPECT_EQ(readFirst(s.reply()).panel.depth.get(), 16);
  // Two AuthSetting texts give two records, in document order.
  Sections two;
  // Codes 4 and 2 stand for API and External. The second one sits a level deeper and still counts,
  // and each of the two is paired with the single TrackSetting.
  two.auth = "<AuthenticationInformation><AuthSetting>4</AuthSetting><a><AuthSetting>2</AuthSetting></a>"
             "<TrackSetting>1</TrackSetting></AuthenticationInformation>";
  const auto all = readAll(two.reply());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].authInformation.authSetting, AuthMethod::API);
  EXPECT_EQ(all[1].authInformation.authSetting, AuthMethod::External);
  EXPECT_TRUE(isApiAuthentication(all[0]));
  // The first record is made of every section's first value, and a section
  // reader asked for one value stops there.
  EXPECT_EQ(readFirst(two.reply()).authInformation.authSetting, AuthMethod::API);
  pugi::xml_document panel;
  panel.load_string("<PanelInformation><PhysicalSize><X>1</X><X>2</X><Y>3</Y><Y>4</Y></PhysicalSize><LogicalSize>"
                    "<X>5</X><Y>6</Y></LogicalSize><Color>1</Color><Color>0</Color><Depth>8</Depth></PanelInformation>");
  // Repeated values are combined in every way: two X times two Y make 4 physical sizes, and two
  // colours double that to 8 panels.
  const auto every = readPanel(panel.first_child());
  ASSERT_EQ(every.size(), 8u);
  // The limit only cuts the list short; it must not change which panel comes first.
  const auto first = readPanel(panel.first_child(), 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], every[0]);
  // The physical size alone has 4 combinations, so a limit of 3 really does cut.
  EXPECT_EQ(readSize(panel.first_child().first_child(), 3).size(), 3u);
}

TEST(DeviceInformationReader, FlagsAndCodes) {
  // Returns the flag read from one Color text; the rest of the panel stays valid so that a record
  // always exists.
  const auto panelColor = [](const std::string& text) {
    Sections s;
    s.panel = "<PanelInformation><PhysicalSize><X>1</X><Y>1</Y></PhysicalSize><LogicalSize><X>1</X><Y>1</Y>"
              "</LogicalSize><Color>" + text + "</Color><Depth>1</Depth></PanelInformation>";
    return readFirst(s.reply()).panel.color;
  };
  EXPECT_TRUE(panelColor("1"));
  // The text must be exactly "1". It is not trimmed or read as a number, so " 1" is false.
  for (const char* t : {"0", "2", "true", " 1"}) EXPECT_FALSE(panelColor(t)) << t;

  // Takes SipFax as a whole element, so that a test can also leave it out or empty it.
  const auto scanAndSip = [](const std::string& scan, const std::string& sip) {
    Sections s;
    s.functions = "<SupportFunction><Scan>" + scan + "</Scan><Print>2</Print><Copy>2</Copy><Fax>1</Fax><Fax2>1</Fax2>" +
                  sip + "<IFax>2</IFax><IpAddressFax>1</IpAddressFax><UsbHostBoard>2</UsbHostBoard></SupportFunction>";
    const Functions f = readFirst(s.reply()).functions;
    return std::pair(f.scan, f.sipfax);
  };
  // A missing or empty SipFax reads as false and does not cost the record.
  EXPECT_EQ(scanAndSip("2", ""), std::pair(true, false));
  EXPECT_EQ(scanAndSip("1", "<SipFax/>"), std::pair(false, false));
  // "02" and "2 " are not "2": these flags compare text, not numbers.
  EXPECT_EQ(scanAndSip("02", "<SipFax>2</SipFax>"), std::pair(false, true));
  EXPECT_EQ(scanAndSip("2 ", "<SipFax>1</SipFax>"), std::pair(false, false));

  EXPECT_EQ(authSettingFromText("1"), AuthMethod::None_);
  // Any other code becomes Unknown and its text is lost, whereas an unknown file type below keeps
  // its text.
  for (const char* t : {"0", "5", "01", "MFP", ""}) EXPECT_EQ(authSettingFromText(t), AuthMethod::Unknown) << t;
  EXPECT_EQ(fileTypeFromText("1"), FileType(FileType::PDF));
  EXPECT_EQ(fileTypeFromText("10"), FileType(FileType::XLSX));
  for (const char* t : {"11", "01", "1 ", ""}) EXPECT_EQ(fileTypeFromText(t), FileType::unknown(t)) << t;
}

TEST(DeviceInformationReader, OptionalAuthenticationFields) {
  // The two required fields stay in place, so only the optional fields given in inner vary.
  const auto auth = [](const std::string& inner) {
    Sections s;
    s.auth = "<AuthenticationInformation><AuthSetting>3</AuthSetting><TrackSetting>0</TrackSetting>" + inner +
             "</AuthenticationInformation>";
    return readFirst(s.reply()).authInformation;
  };
  const AuthInformation bare = auth("");
  EXPECT_EQ(bare.trackSetting.get(), 0);
  // Fields not sent stay empty, which is distinct from a false or zero value.
  EXPECT_FALSE(bare.renewalFlag || bare.publicSetting || bare.boxAdmin);
  // RenewalFlug is the element name the reader looks for, so the spelling must stay. Spaces around
  // a number are accepted, unlike around a flag.
  EXPECT_EQ(auth("<RenewalFlug> 7 </RenewalFlug>").renewalFlag->get(), 7);
  const AuthInformation unconvertible = auth("<RenewalFlug>often</RenewalFlug>");  // read, fails where used
  ASSERT_TRUE(unconvertible.renewalFlag);
  EXPECT_THROW(unconvertible.renewalFlag->get(), base::ConversionError);
  // One bad field leaves its neighbours usable.
  EXPECT_EQ(unconvertible.trackSetting.get(), 0);
  EXPECT_EQ(auth("<PublicSetting>1</PublicSetting>").publicSetting, std::optional<bool>(true));
  // Once there is text, the flag is set, and anything but an exact "1" makes it false.
  for (const char* t : {"0", "2", "true", " 1"})
    EXPECT_EQ(auth(std::string("<PublicSetting>") + t + "</PublicSetting>").publicSetting, std::optional<bool>(false));
  // An empty element is treated as absent, so the result is no value and not false.
  EXPECT_EQ(auth("<PublicSetting/><BoxAdmin></BoxAdmin>").publicSetting, std::nullopt);
}

TEST(DeviceInformationReader, InterpretersAndFileTypes) {
  Sections s;
  // Builds one interpreter entry; without the family it is incomplete and must be skipped.
  const auto interp = [](const std::string& d, bool withFamily = true) {
    return "<InterpreterInfo><LangDescription>" + d + "</LangDescription><LangVersion>1</LangVersion>" +
           (withFamily ? "<LangFamily>F</LangFamily>" : "") + "<LangLevel>2</LangLevel></InterpreterInfo>";
  };
  // Traces to 3, 3, 8 and 9. The empty FileType is skipped, the repeated 3 is kept, and the 1
  // nested inside the 8 is not read. The list and the single FileType outside
  // ScanFunctionInformation are ignored, while the second ScanFunctionInformation adds its 9 at
  // the end.
  s.more = interp("one") + "<x>" + interp("no family", false) + "</x>" + interp("three") +
           "<ScanFunctionInformation><FileTypeList><FileType>3</FileType><FileType/><FileType>3</FileType>"
           "<FileType>8<FileType>1</FileType></FileType></FileTypeList></ScanFunctionInformation>"
           "<FileTypeList><FileType>1</FileType></FileTypeList><FileType>2</FileType>"
           "<ScanFunctionInformation><FileTypeList><FileType>9</FileType></FileTypeList></ScanFunctionInformation>";
  const DeviceInformation info = readFirst(s.reply());
  // The entry without a family is gone, and the one after it moves up to index 1.
  ASSERT_EQ(info.intrepreters.size(), 2u);
  EXPECT_EQ(info.intrepreters[0], (IntrepreterInfo{"one", "1", "F", "2"}));
  EXPECT_EQ(info.intrepreters[1].description, "three");
  EXPECT_EQ(info.scanFileTypes,
            (std::vector<FileType>{FileType::Jpeg, FileType::Jpeg, FileType::PPTX, FileType::DOCX}));
  // Interpreters and file types are optional: without them the record is still read, with empty
  // lists.
  const DeviceInformation plain = readFirst(Sections().reply());
  EXPECT_TRUE(plain.intrepreters.empty());
  EXPECT_TRUE(plain.scanFileTypes.empty());
}

TEST(DeviceInformationReader, NumbersFailOnlyWhereRead) {
  EXPECT_EQ(readIntPrefix("600"), 600);
  // Everything from the "." on is cut off, so 800.9 gives 800 and is not rounded.
  EXPECT_EQ(readIntPrefix("600.25"), 600);
  EXPECT_EQ(readIntPrefix(" 600 "), 600);
  EXPECT_EQ(readIntPrefix("800.9"), 800);
  // ".5" fails because nothing is left in front of the point.
  for (const char* t : {"abc", "", ".5"}) EXPECT_THROW(readIntPrefix(t), base::ConversionError) << t;

  Sections s;
  // Puts a bad number in the physical width and a fraction in the depth, next to a height that is
  // fine.
  s.panel = "<PanelInformation><PhysicalSize><a><X>wide</X></a><Y>480</Y></PhysicalSize>"
            "<LogicalSize><X>1</X><Y>1</Y></LogicalSize><Color>1</Color><Depth>16.0</Depth></PanelInformation>";
  s.auth = "<AuthenticationInformation><AuthSetting>3</AuthSetting><TrackSetting>x</TrackSetting>"
           "</AuthenticationInformation>";
  // Reading succeeds although three numbers cannot be converted, since nothing has asked for them
  // yet.
  const DeviceInformation info = readFirst(s.reply());
  EXPECT_EQ(info.serialno, "S1");
  EXPECT_EQ(info.panel.physicalsize.second.get(), 480);
  EXPECT_THROW(info.panel.physicalsize.first.get(), base::ConversionError);
  EXPECT_THROW(info.panel.depth.get(), base::ConversionError);  // no cut at "." for the depth
  EXPECT_THROW(info.authInformation.trackSetting.get(), base::ConversionError);
  // Showing and comparing need the numbers themselves, so both throw, even when a record is
  // compared with itself.
  EXPECT_THROW(base::show(info), base::ConversionError);
  EXPECT_THROW((void)(info == info), base::ConversionError);

  // The report stops at the first unreadable field; what came before stays.
  std::ostringstream out;
  EXPECT_THROW(printDeviceInformation(info, out), base::ConversionError);
  // The physical size is the first bad field the report reaches. The heading above it has already
  // been written, but no part of the size line has.
  EXPECT_EQ(out.str(), "\nExtended Device Information\n Serial Number: S1\n HDD Installed: Yes\nPanel Information:\n");
}

// ---------------------------------------------------------------------------
// Text forms and equality

DeviceInformation example() {
  // Initialized by position, so a new or moved field in any of these structs must be matched here.
  // The empty serial number, the missing boxAdmin and the unknown file type are there to exercise
  // their text forms.
  return DeviceInformation{"",
                           true,
                           Panel{{800, 480}, {640, 480}, true, 16},
                           Functions{true, true, true, false, false, false, true, false, true},
                           AuthInformation{AuthMethod::MFP, 0, base::Deferred<int>(3), false, std::nullopt},
                           {},
                           {FileType::PDF, FileType::CompactPDF, FileType::Jpeg, FileType::TiffS,
                            FileType::unknown("XPS")}};
}

TEST(DeviceInformationShow, RecordForms) {
  // The text follows Haskell's derived Show: True and False, Just and Nothing, and strings in
  // quotes. File types and login methods use display names of their own, such as Jpg and Tiff-S.
  EXPECT_EQ(base::show(example()),
            "DeviceInformation {serialno = \"\", hashdd = True, panel = Panel {physicalsize = (800,480), logicalsize = "
            "(640,480), color = True, depth = 16}, functions = Functions {scan = True, printer = True, copy = True, "
            "fax = False, fax2 = False, sipfax = False, ifax = True, ipaddressfax = False, usbhostboard = True}, "
            "authInformation = AuthInformation {authSetting = MFP, trackSetting = 0, renewalFlag = Just 3, "
            "publicSetting = Just False, boxAdmin = Nothing}, intrepreters = [], scanFileTypes = "
            "[PDF,CompactPDF,Jpg,Tiff-S,Unknown Format -- XPS]}");
  // At precedence 11, that of a function argument, a record is put in parentheses.
  const std::string at11 = showsPrec(11, example());
  EXPECT_TRUE(at11.starts_with("(DeviceInformation {") && at11.ends_with("]})")) << at11;
  // An unknown file type is written raw at any precedence: no quotes, no escapes and no
  // parentheses.
  EXPECT_EQ(showsPrec(11, FileType::unknown("a\"b\\")), "Unknown Format -- a\"b\\");
  EXPECT_EQ(showsPrec(11, FileType::unknown("")), "Unknown Format -- ");
  EXPECT_EQ(showsPrec(11, AuthMethod::None_), "None");

  // A negative number gets parentheses only as the argument of Just; as a plain field value it
  // stays bare.
  const AuthInformation negative{AuthMethod::Unknown, -1, base::Deferred<int>(-1), true, false};
  EXPECT_EQ(base::show(negative), "AuthInformation {authSetting = Unknown, trackSetting = -1, renewalFlag = Just (-1), "
                                  "publicSetting = Just True, boxAdmin = Just False}");
  EXPECT_EQ(base::show(Panel{{-1, 5}, {0, 0}, false, -2}),
            "Panel {physicalsize = (-1,5), logicalsize = (0,0), color = False, depth = -2}");
  // The two bytes C3 A9 are one character, number 233. The \& after it keeps the following digit
  // from being read as 2331, and the one after \SO keeps the H from turning it into \SOH.
  EXPECT_EQ(base::show(std::vector<IntrepreterInfo>{{"q\"\xC3\xA9" "1", "\x0E" "H", "\x7F", "a\tb"}}),
            "[IntrepreterInfo {description = \"q\\\"\\233\\&1\", version = \"\\SO\\&H\", langFamily = \"\\DEL\", "
            "langLevel = \"a\\tb\"}]");
}

TEST(DeviceInformationShow, Equality) {
  EXPECT_EQ(example(), example());
  DeviceInformation swapped = example();
  // The same file types in another order make a different record.
  std::swap(swapped.scanFileTypes[0], swapped.scanFileTypes[1]);
  EXPECT_NE(swapped, example());
  // An unknown type never equals a known one, even when its text is the known type's name.
  EXPECT_NE(FileType::unknown("PDF"), FileType(FileType::PDF));
  EXPECT_EQ(FileType::unknown("x"), FileType::unknown("x"));
  EXPECT_NE(FileType::unknown("x"), FileType::unknown("X"));
  DeviceInformation otherSerial = example();
  otherSerial.serialno = "a";
  EXPECT_NE(otherSerial, example());
  // With these four settings the answer is no; only API gives yes.
  for (const AuthMethod m : {AuthMethod::None_, AuthMethod::External, AuthMethod::MFP, AuthMethod::Unknown}) {
    DeviceInformation d = example();
    d.authInformation.authSetting = m;
    EXPECT_FALSE(isApiAuthentication(d));
  }
}

// ---------------------------------------------------------------------------
// Report

class DeviceInformationReport : public golden::PinnedEnvironment {};

std::string report(const DeviceInformation& info) {
  std::ostringstream out;
  printDeviceInformation(info, out);
  return out.str();
}

TEST_F(DeviceInformationReport, FixtureDevices) {
  EXPECT_TRUE(matchesGolden("deviceinfo-report-calvendy.txt", report(readFirst(fixture("calvendy-xws20.xml")))));
  // Outside the tracking table, no functions, nothing listed, a "%" kept.
  EXPECT_TRUE(matchesGolden("deviceinfo-report-ulvo.txt", report(readFirst(fixture("ulvo-service-mode.xml")))));
}

TEST_F(DeviceInformationReport, Lines) {
  DeviceInformation d = example();
  // Every flag is on, but the expected line has no entry for fax2.
  d.functions = Functions{true, true, true, true, true, true, true, true, true};
  // One short name, one wider than its column and one with a character of two bytes, to check the
  // alignment.
  d.intrepreters = {{"PCL", "1", "f", "l"}, {"abcdefghijklmnopqrst", "123456", "x", "y"}, {"R\xC3\xA9", "1", "f", "l"}};
  d.authInformation.renewalFlag = base::Deferred<int>(-3);
  d.authInformation.trackSetting = 4;
  const std::string text = report(d);
  EXPECT_NE(text.find("\n Scan, Printer, Copy, Fax, SIP Fax, IFax, IP Address Fax, USB Host Board\n"), std::string::npos);
  EXPECT_NE(text.find("\n               PCL     1     f     l\n"), std::string::npos);
  // Values wider than their column are neither cut nor run together; they push the rest of the
  // line to the right.
  EXPECT_NE(text.find("\n abcdefghijklmnopqrst 123456     x     y\n"), std::string::npos);
  // Columns count characters, not bytes.
  EXPECT_NE(text.find("\n" + std::string(16, ' ') + "R\xC3\xA9     1     f     l\n"), std::string::npos);
  // The number is printed without the parentheses that show would add after Just.
  EXPECT_NE(text.find("\n Renewal Flug     : -3\n Account Tracking : Linked with user authentication\n"),
            std::string::npos);
  d.functions = Functions{};
  // With only fax2 set the list of functions is empty, yet the heading and a blank line are still
  // printed.
  d.functions.fax2 = true;
  EXPECT_NE(report(d).find("\nSupported Functions:\n\nAuthentication Status:\n"), std::string::npos);
}

}  // namespace
}  // namespace zell
