/*
 * Checks how a device description in XML is turned into MFPDevice values, without any network. The
 * small readers are tried first on fragments wrapped by readDoc, then the whole reader on fixture
 * files through readDescription. One rule runs through all of it: a reader returns a list with one
 * value per combination of the texts it finds, so a missing part gives none and a repeated part
 * gives several. Numbers and MAC addresses are converted only when they are read, so a bad text
 * does not lose the device. shape and commShape flatten results to strings, which makes such
 * failures visible as "!".
 */
#include "libzell/Network/Deskra/Capabilities.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/Errors.hpp"
#include "support/Golden.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace zell;

// A structural text of an XWS value: the alternative, then its numbers or its
// text; a number that fails to convert shows as "!".
std::string shape(const XWSSupport& s) {
  // ok() is asked first because get() throws on a text that does not convert.
  auto num = [](const base::Deferred<int>& d) { return d.ok() ? std::to_string(d.get()) : std::string("!"); };
  auto version = [&](const char* line, const XWSVersion& v) {
    return std::string(line) + " " + num(v.xwsMajor) + " " + num(v.xwsMinor) + " " + num(v.xwsPatch);
  };
  if (const auto* u = std::get_if<XWSvUnknown>(&s)) return "Unknown[" + u->version + "]";
  if (std::holds_alternative<XWSEnableViaService>(s)) return "Service";
  if (std::holds_alternative<XWSEnableViaControl>(s)) return "Control";
  if (const auto* v = std::get_if<XWSv11>(&s)) return version("v11", v->version);
  if (const auto* v = std::get_if<XWSv12>(&s)) return version("v12", v->version);
  // The last alternative is fetched without a test. If another one is added to XWSSupport it needs
  // its own branch above, or std::get throws std::bad_variant_access here.
  return version("v20", std::get<XWSv20>(s).version);
}

std::string fixture(const std::string& name) { return testsupport::readGolden("sim/fixtures/description/" + name); }

// The address is handed in because it is the caller's knowledge, not part of the XML. The result
// is the raw list, before queryDeviceDescription insists on exactly one device.
std::vector<MFPDevice> readDescription(const std::string& text, const std::string& address = "10.0.0.5") {
  return runXmlReader(deviceDescriptionReader(address), text);
}

template <typename Reader>
auto readDoc(Reader reader, const std::string& body) {
  // The fragment goes inside a root element, so a test can pass several elements side by side or
  // none at all.
  return runXmlReader(reader, "<?xml version=\"1.0\"?><root>" + body + "</root>");
}

// ---------------------------------------------------------------------------
// Family

TEST(CapabilitiesFamily, ProductIdentifiers) {
  // Identifiers that start with this text belong to the maker. After it come three numbers whose
  // values do not matter, then the product code: ".7.8.9.58" gives code 58, and anything after the
  // code is ignored, as in "10017.5". The code has to match exactly, so "088" and " 88" are not
  // 88. With the prefix but no known code the answer is UnknownTO; without the prefix it is
  // Unknown.
  const std::string p = "1.3.6.1.4.1.84613.1.1";
  const struct {
    std::string id;
    MFPFamily family;
  } cases[] = {
      {p + ".1.1.1.88", MFPFamily::Calvendy},
      {p + ".1.1.1.10017.5", MFPFamily::PelaxoS},
      {p + ".1.1.1.10018", MFPFamily::PelaxoS},
      {p + ".7.8.9.58", MFPFamily::Morvane},
      {p + ".1.1.1.1", MFPFamily::Belno},
      {p + ".1.1.1.3", MFPFamily::DuMerra},
      {p + ".1.1.1.4", MFPFamily::DuMerra},
      {p + ".1.1.1.49", MFPFamily::Ulvo},
      {p + ".1.1.1.72", MFPFamily::KetlaBK},
      {p + ".1.1.1.126", MFPFamily::CalvendyM},
      {p + ".1.1.1.169", MFPFamily::OrvoSBK_2nd},
      {p + ".1.1.1.164", MFPFamily::TalvoraMLK},
      {p + ".1.1.1.088", MFPFamily::UnknownTO},
      {p + ".1.1.1.200", MFPFamily::UnknownTO},
      {p + ".1.1.1.", MFPFamily::UnknownTO},
      {p + ".1.1.1. 88", MFPFamily::UnknownTO},
      {"1.3.6.1.4.1.84613.1.10.1.1.1.88", MFPFamily::Calvendy},  // prefix test is by characters
      // The maker's prefix without a product code.
      {p, MFPFamily::UnknownTO},
      {p + ".1.1.1", MFPFamily::UnknownTO},
      {"1.3.6.1.2.1.1", MFPFamily::Unknown},
      {"", MFPFamily::Unknown},
      {" " + p + ".1.1.1.88", MFPFamily::Unknown},
      {"1.3.6.1.4.1.84613.1", MFPFamily::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(familyOfSnmpId(c.id), c.family) << c.id;
}

TEST(CapabilitiesFamily, EveryCodeOfTheTableNamesItsFamily) {
  // One code of each family, so that a mistyped table row shows.
  const std::pair<const char*, MFPFamily> codes[] = {
      {"90", MFPFamily::Calvendy},   {"48", MFPFamily::Ketla},      {"73", MFPFamily::KetlaBK},
      {"52", MFPFamily::KetlaDS},    {"57", MFPFamily::Ulvo},       {"66", MFPFamily::Vorna},
      {"28", MFPFamily::Varek},      {"31", MFPFamily::Quorel},     {"26", MFPFamily::Belno},
      {"41", MFPFamily::PorvelM},    {"32", MFPFamily::Porvel},     {"38", MFPFamily::DuMerraM},
      {"58", MFPFamily::Morvane},    {"87", MFPFamily::VornaY},     {"80", MFPFamily::Talvora},
      {"102", MFPFamily::TalvoraBK}, {"85", MFPFamily::Orvo},       {"107", MFPFamily::OrvoMLK},
      {"112", MFPFamily::OrvoBK},    {"125", MFPFamily::Nyrra},     {"116", MFPFamily::Pelaxo},
      {"99", MFPFamily::Fimbo},      {"98", MFPFamily::Wendrix},    {"124", MFPFamily::Halvarin},
      {"131", MFPFamily::OrvoS},     {"133", MFPFamily::Ostrel},    {"141", MFPFamily::TalvoraSBK},
      {"144", MFPFamily::OrvoSZX0},  {"148", MFPFamily::FimboE},    {"151", MFPFamily::NyrraMLK},
      {"159", MFPFamily::OrvoSBK},   {"163", MFPFamily::TalvoraMLK}, {"165", MFPFamily::OrvoSBK_2nd},
  };
  // The code is appended to the maker's prefix and three filler numbers. Several codes can lead to
  // one family, as 88 and 90 both do to Calvendy, and just one of them is tried here.
  for (const auto& [code, family] : codes)
    EXPECT_EQ(familyOfSnmpId(std::string("1.3.6.1.4.1.84613.1.1.1.1.1.") + code), family) << code;
}

// ---------------------------------------------------------------------------
// XWS support

TEST(CapabilitiesXws, VersionForms) {
  // A version needs at least three parts, and its beginning picks the line: 2.0 and 2.5 give v20,
  // 1.1 gives v11, 1.2 gives v12. The beginning is compared by characters, so "1.10.0" lands in
  // v11 with minor 10. A fourth part is dropped, and a bad or empty third part keeps the line but
  // leaves a number that fails. An empty text means Service, exactly ten zeros mean Control, and
  // all else is kept word for word as Unknown.
  const std::pair<std::string, std::string> cases[] = {
      {"2.0.1", "v20 2 0 1"},
      {"2.5.3", "v20 2 5 3"},
      {"1.1.0", "v11 1 1 0"},
      {"1.2.8", "v12 1 2 8"},
      {"1.10.0", "v11 1 10 0"},
      {"2.0.1.7", "v20 2 0 1"},
      {"2.0.01", "v20 2 0 1"},
      {"2.5.x", "v20 2 5 !"},
      {"2.0.", "v20 2 0 !"},
      {"2.0", "Unknown[2.0]"},
      {"1.1", "Unknown[1.1]"},
      {"1.1abc", "Unknown[1.1abc]"},
      {"3.0.0", "Unknown[3.0.0]"},
      {"2.1.0", "Unknown[2.1.0]"},
      {" 2.0.1", "Unknown[ 2.0.1]"},
      {"", "Service"},
      {"0000000000", "Control"},
      {"00000000000", "Unknown[00000000000]"},
      {" 0000000000 ", "Unknown[ 0000000000 ]"},
  };
  // getVer takes the pieces of text found in the element, so an unbroken text is a list of one.
  for (const auto& [text, expected] : cases) EXPECT_EQ(shape(getVer({text})), expected) << '"' << text << '"';
  EXPECT_EQ(shape(getVer({})), "Service");
  // Text broken by a child element: the pieces joined, never a version.
  EXPECT_EQ(shape(getVer({"2.0", ".1"})), "Unknown[2.0.1]");
}

TEST(CapabilitiesXws, ReaderFindsVersionOnlyInsideXws) {
  // Version is looked for at any depth below Xws, with case respected, and each one found gives a
  // value in document order. The list is never empty in these cases: with no Version inside Xws it
  // holds one Unknown entry, so a description without it still yields a device. An empty Version
  // element is different, as it counts as present and means Service.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"<Xws><Version>2.0.1</Version></Xws>", {"v20 2 0 1"}},
      {"", {"Unknown[version missing]"}},
      {"<Xws/>", {"Unknown[version missing]"}},
      {"<Version>2.0.1</Version><Xws><Other/></Xws>", {"Unknown[version missing]"}},
      {"<Xws><Block><Version>1.2.0</Version></Block></Xws>", {"v12 1 2 0"}},
      {"<Xws><Version/></Xws>", {"Service"}},
      {"<xws><VERSION>2.0.1</VERSION></xws>", {"Unknown[version missing]"}},
      {"<Xws><Version>2.0.1</Version><Version>1.1.0</Version></Xws>", {"v20 2 0 1", "v11 1 1 0"}},
      {"<Xws><Version>2.0.1</Version></Xws><Xws><Version>2.5.0</Version></Xws>", {"v20 2 0 1", "v20 2 5 0"}},
      {"<Xws><Version>2.0<b/>.1</Version></Xws>", {"Unknown[2.0.1]"}},
  };
  for (const auto& [body, expected] : cases) {
    std::vector<std::string> got;
    for (const auto& s : readDoc([](pugi::xml_node n) { return xwsSupportReader(n); }, body)) got.push_back(shape(s));
    EXPECT_EQ(got, expected) << body;
  }
}

TEST(CapabilitiesXws, ServiceModeOnlyForItsFamilies) {
  for (MFPFamily f : allMFPFamilies) {
    // Service is kept only for families in this list and becomes Control for the others. Control
    // and real versions pass through unchanged whatever the family.
    const bool serviceMode = familyIn(f, xwsServiceModeFamilies);
    EXPECT_EQ(shape(xwsSupportForFamily(XWSEnableViaService{}, f)), serviceMode ? "Service" : "Control")
        << showMFPFamily(f);
    EXPECT_EQ(shape(xwsSupportForFamily(XWSEnableViaControl{}, f)), "Control");
    EXPECT_EQ(shape(xwsSupportForFamily(getVer({"2.0.1"}), f)), "v20 2 0 1");
  }
  // The loop takes its expectation from xwsServiceModeFamilies and would agree even with an empty
  // list. Naming one member outright rules that out.
  EXPECT_EQ(shape(xwsSupportForFamily(XWSEnableViaService{}, MFPFamily::Ulvo)), "Service");
}

// ---------------------------------------------------------------------------
// OrbitAPI connection settings

TEST(CapabilitiesComm, SslSupportOf) {
  // Without a mode only the exact text "true" turns SSL on; "TRUE" or a trailing line break gives
  // SSLNone. A mode outranks the flag, and the first one decides: "Off" gives SSLNone, "SslBoth"
  // gives SSLAndPlain, and other texts, even "sslboth", give SSLOnly.
  const struct {
    std::string ssl;
    std::vector<std::string> modes;
    SSLSupport expected;
  } cases[] = {
      {"true", {}, SSLSupport::SSLOnly},
      {"false", {}, SSLSupport::SSLNone},
      {"TRUE", {}, SSLSupport::SSLNone},
      {"true\n", {}, SSLSupport::SSLNone},
      {"false", {"SslBoth"}, SSLSupport::SSLAndPlain},
      {"true", {"Off"}, SSLSupport::SSLNone},
      {"false", {"Ssl"}, SSLSupport::SSLOnly},
      {"false", {"On"}, SSLSupport::SSLOnly},
      {"false", {"sslboth"}, SSLSupport::SSLOnly},
      {"false", {"Off", "SslBoth"}, SSLSupport::SSLNone},
      {"true", {""}, SSLSupport::SSLOnly},
  };
  for (const auto& c : cases) EXPECT_EQ(sslSupportOf(c.ssl, c.modes), c.expected) << c.ssl;
}

std::string commShape(const Comm& c) {
  return std::string(c.enabled ? "on" : "off") + " " + (c.useSsl ? "https" : "http") + " " +
         (c.port.ok() ? std::to_string(c.port.get()) : std::string("!")) + " " + showSSLSupport(c.sslAdvanced);
}

TEST(CapabilitiesComm, Reader) {
  // Only the exact text "On" enables the connection, so "ON" reads as off. Blanks round the port
  // are accepted, and "80a" still gives a value whose port fails later, but an empty PortNo has no
  // text and gives nothing. In the last case the two Ssl texts are used once for useSsl and once
  // for the SSL support, independently, hence 2 x 2 = 4 results with the second choice changing
  // fastest.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"<OrbitApiConfiguration><Type>On</Type><PortNo>50001</PortNo><Ssl>true</Ssl></OrbitApiConfiguration>",
       {"on https 50001 SSLOnly"}},
      {"<OrbitApiConfiguration><Type>ON</Type><PortNo> 8080 </PortNo><Ssl>false</Ssl>"
       "<OrbitApiSsl>SslBoth</OrbitApiSsl></OrbitApiConfiguration>",
       {"off http 8080 SSLAndPlain"}},
      {"<OrbitApiConfiguration><Type>On</Type><PortNo>80a</PortNo><Ssl>false</Ssl></OrbitApiConfiguration>",
       {"on http ! SSLNone"}},
      // An empty OrbitApiSsl counts as none.
      {"<OrbitApiConfiguration><Type>On</Type><PortNo>0</PortNo><Ssl>true</Ssl><OrbitApiSsl/>"
       "</OrbitApiConfiguration>",
       {"on https 0 SSLOnly"}},
      // OrbitApiSsl outside the configuration is not read.
      {"<OrbitApiSsl>SslBoth</OrbitApiSsl><OrbitApiConfiguration><Type>On</Type><PortNo>1</PortNo>"
       "<Ssl>false</Ssl></OrbitApiConfiguration>",
       {"on http 1 SSLNone"}},
      // Nested one level deeper: found; a prefixed Type: not.
      {"<OrbitApiConfiguration><x><Type>On</Type><PortNo>2</PortNo><Ssl>true</Ssl></x></OrbitApiConfiguration>",
       {"on https 2 SSLOnly"}},
      {"<OrbitApiConfiguration><a:Type>On</a:Type><PortNo>2</PortNo><Ssl>true</Ssl></OrbitApiConfiguration>", {}},
      {"<OrbitApiConfiguration><Type>On</Type><PortNo/><Ssl>true</Ssl></OrbitApiConfiguration>", {}},
      {"<OrbitApiConfiguration><Type>On</Type><PortNo>3</PortNo><Ssl>true</Ssl><Ssl>false</Ssl>"
       "</OrbitApiConfiguration>",
       {"on https 3 SSLOnly", "on https 3 SSLNone", "on http 3 SSLOnly", "on http 3 SSLNone"}},
  };
  for (const auto& [body, expected] : cases) {
    std::vector<std::string> got;
    for (const auto& c : readDoc([](pugi::xml_node n) { return commReader(n); }, body)) got.push_back(commShape(c));
    // The order is part of the comparison, which pins down how the combinations are enumerated.
    EXPECT_EQ(got, expected) << body;
  }
}

// ---------------------------------------------------------------------------
// MAC address

TEST(CapabilitiesMac, UdnToMac) {
  // The part after the last dash, or the whole text if there is none, is cut into pairs joined by
  // colons. "uuid-AB" leaves the single pair AB. Case is kept, and the characters need not be
  // hexadecimal, as the row of z shows.
  const std::pair<std::string, std::string> cases[] = {
      {"uuid:4a5b6c7d-1000-2000-3000-0020A1B2C3D4", "00:20:A1:B2:C3:D4"},
      {"uuid:x-0020a1b2c3d4", "00:20:a1:b2:c3:d4"},
      {"0020A1B2C3D4", "00:20:A1:B2:C3:D4"},
      {"uuid-AB", "AB"},
      {"x-zzzzzzzzzzzz", "zz:zz:zz:zz:zz:zz"},
  };
  for (const auto& [udn, mac] : cases) EXPECT_EQ(udnToMac(udn), mac) << udn;
  // An odd number of characters fails (the first has 11), and so does an empty remainder.
  for (const char* bad : {"uuid:x-0020A1B2C3D", "uuid:x-", "", " "}) EXPECT_THROW(udnToMac(bad), base::ConversionError) << bad;
}

TEST(CapabilitiesMac, ReaderDefersTheConversion) {
  // The UDN inside d is found, and the empty one gives no entry. The last one contributes only its
  // own text "a"; the UDN nested in it is not reported separately, so three entries remain.
  const auto macs = readDoc([](pugi::xml_node n) { return macReader(n); },
                            "<d><UDN>a-0011</UDN></d><UDN>odd-123</UDN><UDN/><UDN>a<UDN>b-22</UDN></UDN>");
  ASSERT_EQ(macs.size(), 3u);
  EXPECT_EQ(macs[0].get(), "00:11");
  // "123" has three characters. The entry is in the list all the same, and the failure comes only
  // with get().
  EXPECT_THROW(macs[1].get(), base::ConversionError);
  EXPECT_THROW(macs[2].get(), base::ConversionError);  // "a": one character
}

// ---------------------------------------------------------------------------
// Colour, function versions, card readers, model features

TEST(CapabilitiesReaders, Color) {
  // Turns each result into a (scanner, printer) pair so that whole lists can be compared.
  auto colors = [](const std::string& body) {
    std::vector<std::pair<bool, bool>> out;
    for (const Color& c : readDoc([](pugi::xml_node n) { return colorReader(n); }, body))
      out.emplace_back(c.scanner, c.printer);
    return out;
  };
  using V = std::vector<std::pair<bool, bool>>;
  EXPECT_EQ(colors("<Color><Scanner>true</Scanner><Printer>false</Printer></Color>"), (V{{true, false}}));
  // Only the exact text "true" counts as true. A capital letter or a trailing line break makes it
  // false, not an error.
  EXPECT_EQ(colors("<Color><Scanner>True</Scanner><Printer>true\n</Printer></Color>"), (V{{false, false}}));
  EXPECT_EQ(colors("<Color><Scanner>true</Scanner></Color>"), V{});
  // Two Scanner texts and one Printer text give two colours. "x" reads as false, and the Printer
  // is found although it is nested one level deeper.
  EXPECT_EQ(colors("<Color><Scanner>true</Scanner><Scanner>x</Scanner><i><Printer>true</Printer></i></Color>"),
            (V{{true, true}, {false, true}}));
  // The Scanner outside Color is not used to complete the one inside, so nothing can be built.
  EXPECT_EQ(colors("<Scanner>true</Scanner><Color><Printer>true</Printer></Color>"), V{});
}

TEST(CapabilitiesReaders, FunctionVersions) {
  // Four top-level elements go in and three values come out, because the second has no Major. A
  // text that is present but not a whole number, like 3.7, still gives a value.
  const auto fvs = readDoc([](pugi::xml_node n) { return functionVersionReader(n); },
                           "<FunctionInfo><Type>6</Type><Major>03</Major><Minor>07</Minor></FunctionInfo>"
                           "<FunctionInfo><Type>2</Type><Minor>1</Minor></FunctionInfo>"
                           "<FunctionInfo><Type>1</Type><Major>3.7</Major><Minor> -1 </Minor></FunctionInfo>"
                           "<FunctionInfo><FunctionInfo><Type>9</Type><Major>9</Major></FunctionInfo>"
                           "<Minor>9</Minor></FunctionInfo>");
  ASSERT_EQ(fvs.size(), 3u);
  // Leading zeros do not matter: "03" and "07" read as 3 and 7.
  EXPECT_EQ(fvs[0], (FunctionVersion{6, 3, 7}));
  EXPECT_EQ(fvs[1].apptype.get(), 1);
  EXPECT_THROW(fvs[1].major.get(), base::ConversionError);
  EXPECT_EQ(fvs[1].minor.get(), -1);
  EXPECT_EQ(fvs[2], (FunctionVersion{9, 9, 9}));  // inner FunctionInfo read as the outer one's
}

TEST(CapabilitiesReaders, CardReaders) {
  // Every field needs a text of its own, so the empty FwVersion drops the first device and the
  // product name hidden in a child element drops the second. The third has two Product texts and
  // gives two readers, with the blanks of " P1 " kept. The last fails because the lower-case tag
  // is not Product.
  const auto readers = readDoc(
      [](pugi::xml_node n) { return cardReaderReader(n); },
      "<AuthenticationDevice><Product>A</Product><Manufacturer>M</Manufacturer><SerialNum>S</SerialNum>"
      "<FwVersion/></AuthenticationDevice>"
      "<AuthenticationDevice><Product><b>hidden</b></Product><Manufacturer>M</Manufacturer>"
      "<SerialNum>S</SerialNum><FwVersion>1</FwVersion></AuthenticationDevice>"
      "<AuthenticationDevice><i><Product> P1 </Product></i><Product>P2</Product><Manufacturer>M</Manufacturer>"
      "<SerialNum>S</SerialNum><FwVersion>F</FwVersion></AuthenticationDevice>"
      "<AuthenticationDevice><product>p</product><Manufacturer>M</Manufacturer><SerialNum>S</SerialNum>"
      "<FwVersion>F</FwVersion></AuthenticationDevice>");
  EXPECT_EQ(readers, (std::vector<CardReader>{{" P1 ", "M", "S", "F"}, {"P2", "M", "S", "F"}}));
}

TEST(CapabilitiesReaders, ModelFeatures) {
  // Codes are compared as text, so "07" and " 5" are kept as unknown ones instead of being read as
  // 7 and 5. A child element splits the text, and here each piece counts by itself: "1<b/>2" gives
  // the features of 1 and 2, unlike getVer, which joins the pieces. An empty ExtID, one that
  // merely wraps another, and the lower-case tag give nothing. Repeats are kept.
  const auto features = readDoc([](pugi::xml_node n) { return modelFeaturesReader(n); },
                                "<ExtID>1</ExtID><x><ExtID>13</ExtID></x><ExtID>27</ExtID><ExtID>28</ExtID>"
                                "<ExtID>07</ExtID><ExtID> 5</ExtID><ExtID/><ExtID>1<b/>2</ExtID>"
                                "<ExtID>1</ExtID><ExtID><ExtID>3</ExtID></ExtID><extid>4</extid>");
  using F = ModelDependantFeatures;
  EXPECT_EQ(features, (std::vector<F>{F::STAReadSettingExpansion, F::StatusAcquisitionOfInput,
                                      F::ScanSizeSettingForScanD, F::otherUnknown("28"), F::otherUnknown("07"),
                                      F::otherUnknown(" 5"), F::STAReadSettingExpansion,
                                      F::STASAddressInputOmission, F::STAReadSettingExpansion}));
}

// ---------------------------------------------------------------------------
// The whole description: one fixture per outcome of the count rule

TEST(CapabilitiesDescription, CompleteDescriptionGivesOneDevice) {
  // The address carries a port here to show that it reaches the device unchanged.
  const auto devices = readDescription(fixture("calvendy-xws20.xml"), "10.0.0.5:8080");
  ASSERT_EQ(devices.size(), 1u);
  // Comparing the rendered text covers all fields at once, so a change to the fixture or to how a
  // field is shown has to be made here too.
  EXPECT_EQ(base::show(devices[0]),
            "MFPDevice {mfpName = \"Deskra TX-4521 Pro\", mfpFamily = Calvendy, "
            "snmpId = \"1.3.6.1.4.1.84613.1.1.1.1.1.88\", address = \"10.0.0.5:8080\", "
            "mac = \"00:20:A1:B2:C3:D4\", color = Color {scanner = True, printer = True}, "
            "comm = Comm {enabled = True, useSsl = True, port = 50001, sslAdvanced = SSLAndPlain}, "
            "fvs = [FunctionVersion {apptype = 6, major = 3, minor = 7},"
            "FunctionVersion {apptype = 2, major = 3, minor = 7},"
            "FunctionVersion {apptype = 11, major = 1, minor = -1}], "
            "cardReaders = [CardReader {cardReaderProductName = \"CardScan 300\", "
            "cardReaderManufacturer = \"Elmvale Systems\", cardReaderSerial = \"ES-300-0042\", "
            "cardReaderFirmware = \"2.14\"},CardReader {cardReaderProductName = \"ProxKey Mini\", "
            "cardReaderManufacturer = \"Tarn & Co\", cardReaderSerial = \"PK7781\", cardReaderFirmware = \"1.0.3\"}], "
            "xwsVersion = 2.0.1 (XWS v2.0 or compatible), "
            "modelFeatures = [Read setting expansion during STA functions based on Web browser,"
            "Supported proxy for OrbitAPI Linkage,"
            "Support custom size for ScanSizeSetting of OrbitAPI Scan Type-D,Unknown extension -- 28]}");
}

// The rows combine a family with the XWS text it meets, since an empty version depends on both:
// Ulvo stays Service where Orvo becomes Control.
TEST(CapabilitiesDescription, FixtureVariants) {
  // The descriptions the simulated MFP serves: family, XWS and SSL paths.
  const struct {
    const char* fixture;
    MFPFamily family;
    std::string xws;
    SSLSupport ssl;
    std::size_t cardReaders;
    std::size_t features;
  } cases[] = {
      {"calvendy-xws20.xml", MFPFamily::Calvendy, "v20 2 0 1", SSLSupport::SSLAndPlain, 2, 4},
      {"ulvo-service-mode.xml", MFPFamily::Ulvo, "Service", SSLSupport::SSLNone, 0, 0},
      {"orvo-control-panel.xml", MFPFamily::Orvo, "Control", SSLSupport::SSLNone, 0, 0},
      {"talvora-control-zeros.xml", MFPFamily::Talvora, "Control", SSLSupport::SSLOnly, 0, 0},
      {"unknown-model-xws11.xml", MFPFamily::UnknownTO, "v11 1 1 4", SSLSupport::SSLAndPlain, 1, 1},
      {"other-maker.xml", MFPFamily::Unknown, "Unknown[version missing]", SSLSupport::SSLOnly, 0, 0},
      {"unreadable-fields.xml", MFPFamily::Quorel, "v12 1 2 !", SSLSupport::SSLOnly, 0, 0},
  };
  for (const auto& c : cases) {
    const auto devices = readDescription(fixture(c.fixture));
    // Asserted before devices[0] is touched. A failure here ends the whole test, so later rows are
    // then not tried.
    ASSERT_EQ(devices.size(), 1u) << c.fixture;
    EXPECT_EQ(devices[0].mfpFamily, c.family) << c.fixture;
    EXPECT_EQ(shape(devices[0].xwsVersion), c.xws) << c.fixture;
    EXPECT_EQ(devices[0].comm.sslAdvanced, c.ssl) << c.fixture;
    EXPECT_EQ(devices[0].cardReaders.size(), c.cardReaders) << c.fixture;
    EXPECT_EQ(devices[0].modelFeatures.size(), c.features) << c.fixture;
  }
}

TEST(CapabilitiesDescription, MissingElementGivesNoDevice) {
  EXPECT_TRUE(readDescription(fixture("missing-udn.xml")).empty());
  EXPECT_TRUE(readDescription(fixture("error-page.xml")).empty());
  // To the reader, text that is not XML looks the same as a missing element. Telling them apart is
  // up to queryDeviceDescription, which returns no device for the one and throws for the other.
  EXPECT_TRUE(readDescription("not xml at all").empty());
}

TEST(CapabilitiesDescription, RepeatedElementGivesSeveralDevices) {
  // Each Version makes a device of its own. This is the count that queryDeviceDescription rejects.
  EXPECT_EQ(readDescription(fixture("two-xws-versions.xml")).size(), 2u);
}

TEST(CapabilitiesDescription, CountsOnlyTheSingleValues) {
  // Without function information, card readers and features: still a device.
  const auto devices = readDescription(fixture("other-maker.xml"));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].mfpFamily, MFPFamily::Unknown);
  EXPECT_TRUE(devices[0].fvs.empty());
  EXPECT_TRUE(devices[0].cardReaders.empty());
  EXPECT_TRUE(devices[0].modelFeatures.empty());
  EXPECT_EQ(shape(devices[0].xwsVersion), "Unknown[version missing]");

  const std::string base = fixture("other-maker.xml");
  // Puts the extra XML just before the closing root tag of a complete description and returns the
  // number of devices. The fixture has to contain that tag, or insert throws std::out_of_range.
  auto with = [&](const std::string& extra) {
    std::string text = base;
    text.insert(text.rfind("</root>"), extra);
    return readDescription(text).size();
  };
  // One name from the fixture and one added make two combinations.
  EXPECT_EQ(with("<ProductName>Second</ProductName>"), 2u);
  EXPECT_EQ(with("<ProductName/>"), 1u);  // no text: not counted
  // Empty elements before the texts never hide a second text.
  std::string early = base;
  // The 6 is the length of "<root>", so the empty elements land right behind it, ahead of the
  // fixture's own.
  early.insert(early.find("<root>") + 6, "<ProductName/><UDN/>");
  early.insert(early.rfind("</root>"), "<ProductName>Second</ProductName>");
  EXPECT_EQ(readDescription(early).size(), 2u);
  EXPECT_EQ(with("<Color><Scanner>true</Scanner><Printer>true</Printer></Color>"), 2u);
  // Without a Printer this Color gives no value, so the fixture's own remains the only one.
  EXPECT_EQ(with("<Color><Scanner>true</Scanner></Color>"), 1u);
  // Function versions are collected into one list inside the device, so another one lengthens fvs
  // and does not multiply devices.
  EXPECT_EQ(with("<FunctionInfo><Type>6</Type><Major>3</Major><Minor>7</Minor></FunctionInfo>"), 1u);
}

TEST(CapabilitiesDescription, ServiceModeRuleUsesTheFamily) {
  const auto ulvo = readDescription(fixture("ulvo-service-mode.xml"));
  ASSERT_EQ(ulvo.size(), 1u);
  EXPECT_EQ(shape(ulvo[0].xwsVersion), "Service");
  EXPECT_EQ(ulvo[0].comm.sslAdvanced, SSLSupport::SSLNone);
  const auto orvo = readDescription(fixture("orvo-control-panel.xml"));
  ASSERT_EQ(orvo.size(), 1u);
  EXPECT_EQ(orvo[0].mfpFamily, MFPFamily::Orvo);
  EXPECT_EQ(shape(orvo[0].xwsVersion), "Control");
  EXPECT_FALSE(orvo[0].comm.enabled);
  // useSsl follows the Ssl text alone, while sslAdvanced also looks at the mode. That is how SSL
  // can be on here with SSLNone beside it.
  EXPECT_TRUE(orvo[0].comm.useSsl);
  EXPECT_EQ(orvo[0].comm.sslAdvanced, SSLSupport::SSLNone);
}

TEST(CapabilitiesDescription, UnreadableTextsFailOnlyWhereRead) {
  const auto devices = readDescription(fixture("unreadable-fields.xml"));
  ASSERT_EQ(devices.size(), 1u);
  const MFPDevice& d = devices[0];
  EXPECT_EQ(d.mfpName, "Deskra Q-1200");
  EXPECT_EQ(d.mfpFamily, MFPFamily::Quorel);
  // The conversion error waits in the field until get() is called. Code that never asks for the
  // MAC address or the port can still use this device.
  EXPECT_THROW(d.mac.get(), base::ConversionError);
  EXPECT_THROW(d.comm.port.get(), base::ConversionError);
  // The reverse of the Orvo fixture: the flag is off, but a mode other than "Off" or "SslBoth"
  // leads to SSLOnly.
  EXPECT_FALSE(d.comm.useSsl);
  EXPECT_EQ(d.comm.sslAdvanced, SSLSupport::SSLOnly);
  ASSERT_EQ(d.fvs.size(), 1u);
  EXPECT_EQ(d.fvs[0].apptype.get(), 6);
  EXPECT_THROW(d.fvs[0].major.get(), base::ConversionError);
  EXPECT_EQ(shape(d.xwsVersion), "v12 1 2 !");
}

TEST(CapabilitiesDescription, ManyRepeatedElementsStayCheap) {
  // A hostile description: many repeated single elements and card readers.
  std::string body = "<?xml version=\"1.0\"?><root>";
  // Three elements repeated 2000 times each would make 2000 x 2000 x 2000, or eight thousand
  // million, combinations.
  for (int i = 0; i < 2000; ++i) body += "<ProductName>n</ProductName><UDN>a-00</UDN><Xws><Version>2.0.1</Version></Xws>";
  body += "<ProductID>1.3.6.1.4.1.84613.1.1.1.1.1.88</ProductID>"
          "<Color><Scanner>true</Scanner><Printer>true</Printer></Color>"
          "<OrbitApiConfiguration><Type>On</Type><PortNo>1</PortNo><Ssl>true</Ssl></OrbitApiConfiguration></root>";
  // Two is a ceiling here, not the true number. The reader can stop at the second device, because
  // that already shows the description is not unique.
  EXPECT_EQ(readDescription(body).size(), 2u);
}

TEST(CapabilitiesDescription, RepeatedFieldsWithOneMissingStayCheap) {
  // Many Type and Major texts but no Minor: no function version can be
  // built, and finding that out must not walk every Type/Major pair.
  std::string body = "<?xml version=\"1.0\"?><root><ProductName>n</ProductName><UDN>a-00</UDN>"
                     "<ProductID>1.3.6.1.4.1.84613.1.1.1.1.1.88</ProductID>"
                     "<Color><Scanner>true</Scanner><Printer>true</Printer></Color>"
                     "<OrbitApiConfiguration><Type>On</Type><PortNo>1</PortNo><Ssl>true</Ssl></OrbitApiConfiguration>"
                     "<FunctionInfo>";
  // 30000 Type and 30000 Major texts make 900 million pairs, none of which can be completed
  // without a Minor.
  for (int i = 0; i < 30000; ++i) body += "<Type>6</Type><Major>3</Major>";
  body += "</FunctionInfo><AuthenticationDevice>";
  // The same for three fields, with FwVersion as the missing one. A reader that checks for an
  // empty field first is done at once.
  for (int i = 0; i < 30000; ++i) body += "<Product>p</Product><Manufacturer>m</Manufacturer><SerialNum>s</SerialNum>";
  body += "</AuthenticationDevice></root>";
  const auto devices = readDescription(body);
  // The device itself survives, because missing function versions and card readers only leave
  // their lists empty.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].fvs.empty());
  EXPECT_TRUE(devices[0].cardReaders.empty());
}

}  // namespace
