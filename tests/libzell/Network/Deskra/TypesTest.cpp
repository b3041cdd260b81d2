// glibc's major()/minor() macros must not disturb the FunctionVersion fields.
#include <sys/sysmacros.h>

#include "libzell/Network/Deskra/Types.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace zell {
namespace {

using base::show;
using F = MFPFamily;
using MF = ModelDependantFeatures;

// All fields but the family are fixed, so two calls with the same family give equal devices, and a
// test can change a single field to see whether equality notices it.
MFPDevice deviceOf(MFPFamily family) {
  return MFPDevice{"MFP", family, "1.3.6.1.4.1.99999.1.2", "10.0.0.5", std::string("00:11:22:33:44:55"),
                   Color{true, false}, Comm{true, false, 80, SSLSupport::SSLNone},
                   {FunctionVersion{6, 3, 7}}, {}, XWSv20{{2, 0, 1}}, {MF::AirPrint}};
}

// The exception is stored, not thrown, so building or passing on this value succeeds; it surfaces
// when get() is called.
base::Deferred<int> failedInt() {
  return base::Deferred<int>::failed(std::make_exception_ptr(base::ConversionError()));
}

TEST(MFPFamily, TextFormsAreTheNames) {
  EXPECT_EQ(show(F::OrvoSBK_2nd), "OrvoSBK_2nd");
  EXPECT_EQ(show(F::UnknownTO), "UnknownTO");
  EXPECT_EQ(show(F::Unknown), "Unknown");
  EXPECT_EQ(show(F::Calvendy), "Calvendy");
  // Lists print with a comma and no space between elements.
  EXPECT_EQ(show(std::vector<F>{F::Ketla, F::Vorna}), "[Ketla,Vorna]");
  // Declaration order: 38 values, the names all distinct.
  std::vector<std::string> names;
  for (F f : allMFPFamilies) names.push_back(showMFPFamily(f));
  EXPECT_EQ(names.size(), 38u);
  // Positions 7 and 35 pin the declaration order, so these checks must come before the sort below,
  // which destroys it.
  EXPECT_EQ(names[7], "KetlaBK");
  EXPECT_EQ(names[35], "TalvoraMLK");
  // adjacent_find sees only equal neighbours, so the names are sorted first to bring duplicates
  // together.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(MFPFamily, ListsAndDeprecation) {
  struct Case {
    F family;
    bool supported, deprecated, serviceMode;
  };
  // Deprecated does not mean unsupported: Ketla is in all three lists, Talvora is supported only,
  // and VornaY is in none. isDeprecatedDevice must agree with the deprecated list for the device's
  // family.
  const std::vector<Case> cases = {
      {F::Ketla, true, true, true},       {F::KetlaBK, true, true, true},   {F::KetlaDS, true, true, true},
      {F::Ulvo, true, true, true},        {F::Vorna, true, true, true},     {F::Talvora, true, false, false},
      {F::TalvoraMLK, true, false, false}, {F::OrvoSBK_2nd, true, false, false}, {F::VornaY, false, false, false},
      {F::Calvendy, false, false, false}, {F::UnknownTO, false, false, false}, {F::Unknown, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.family));
    EXPECT_EQ(familyIn(c.family, supportedFamilies), c.supported);
    EXPECT_EQ(familyIn(c.family, deprecatedFamilies), c.deprecated);
    EXPECT_EQ(familyIn(c.family, xwsServiceModeFamilies), c.serviceMode);
    EXPECT_EQ(isDeprecatedDevice(deviceOf(c.family)), c.deprecated);
  }
  // This fixes both the content and the order of the supported list, which differs from the
  // declaration order; adding a family to the list means extending this text too.
  EXPECT_EQ(show(std::vector<F>(supportedFamilies.begin(), supportedFamilies.end())),
            "[Ulvo,Ketla,KetlaDS,KetlaBK,Vorna,Talvora,Orvo,OrvoBK,OrvoMLK,TalvoraBK,Pelaxo,Nyrra,Halvarin,"
            "OrvoS,Ostrel,TalvoraSBK,OrvoSZX0,NyrraMLK,OrvoSBK,PelaxoS,OrvoSBK_2nd,TalvoraMLK]");
  EXPECT_NE(F::Ketla, F::KetlaBK);
  EXPECT_NE(F::UnknownTO, F::Unknown);
}

TEST(SSLSupport, TextOrderAndOrdinal) {
  using enum SSLSupport;
  EXPECT_EQ(show(std::vector<SSLSupport>{SSLNone, SSLOnly, SSLAndPlain}), "[SSLNone,SSLOnly,SSLAndPlain]");
  EXPECT_EQ(show(std::vector<SSLSupport>{}), "[]");
  // Precedence 11 is that of a function argument, so a value printed with a constructor, such as
  // Just, gets parentheses.
  EXPECT_EQ(base::showsPrec(11, std::optional<SSLSupport>(SSLOnly)), "(Just SSLOnly)");
  // The order is SSLNone, SSLOnly, SSLAndPlain, the same as the ordinals 0, 1 and 2. Reordering
  // the values would change what a number converts to.
  EXPECT_EQ(std::max(SSLOnly, SSLAndPlain), SSLAndPlain);
  EXPECT_EQ(std::min(SSLNone, SSLOnly), SSLNone);
  EXPECT_EQ(SSLNone <=> SSLOnly, std::strong_ordering::less);
  EXPECT_EQ(sslSupportFromOrdinal(0), SSLNone);
  EXPECT_EQ(sslSupportFromOrdinal(1), SSLOnly);
  EXPECT_EQ(sslSupportFromOrdinal(2), SSLAndPlain);
  // Numbers just outside 0 to 2 are rejected on both sides instead of being cast to a value that
  // has no name.
  EXPECT_THROW(sslSupportFromOrdinal(3), base::ProgrammingError);
  EXPECT_THROW(sslSupportFromOrdinal(-1), base::ProgrammingError);
}

TEST(XWSSupport, DescriptionsAndVersionTexts) {
  const std::vector<std::pair<XWSSupport, std::string>> cases = {
      {XWSvUnknown{""}, "XWS may be supported with the correct ROM (v. )"},
      {XWSvUnknown{"3.x"}, "XWS may be supported with the correct ROM (v. 3.x)"},
      {XWSEnableViaService{}, "XWS needs to be enabled via Service Mode"},
      {XWSEnableViaControl{}, "XWS needs to be enabled via the MFP's Control Panel"},
      {XWSv11{{1, 1, 0}}, "1.1.0 (XWS v1.1 or compatible)"},
      {XWSv12{{1, 2, 3}}, "1.2.3 (XWS v1.2 or compatible)"},
      {XWSv20{{2, 5, 3}}, "2.5.3 (XWS v2.0 or compatible)"},
  };
  for (const auto& [value, text] : cases) {
    // An unknown version text is inserted as it stands, so an empty one leaves "(v. )". The known
    // lines print their three numbers followed by the line's name.
    EXPECT_EQ(describeXwsSupport(value), text);
    EXPECT_EQ(showsPrec(11, value), text);  // never parenthesised
  }
  // Negative parts are written with a bare minus sign and no parentheses, as in "10.0.-1".
  EXPECT_EQ(xwsVersionText({10, 0, -1}), "10.0.-1");
  EXPECT_EQ(xwsVersionText({1, -2, 0}), "1.-2.0");
  EXPECT_EQ(show(std::vector<XWSVersion>{{2, 0, 1}, {1, -2, 0}}), "[2.0.1,1.-2.0]");
  EXPECT_EQ(show(std::vector<XWSSupport>{XWSEnableViaService{}, XWSv11{{1, 1, 0}}}),
            "[XWS needs to be enabled via Service Mode,1.1.0 (XWS v1.1 or compatible)]");
}

TEST(XWSSupport, OrderAndEquality) {
  // Each value orders strictly before the next one; a second list made the
  // same way holds equal values.
  const auto values = [] {
    // The kind of support decides first, so XWSv11 with 9.9.9 still comes before XWSv12 with
    // 1.0.0. Within one kind, version numbers compare as numbers (2.0.1, 2.0.10, 2.5.0), and
    // unknown texts compare byte by byte as unsigned values: a prefix comes first, and the byte
    // 0xc3 sorts after the digits.
    return std::vector<XWSSupport>{
        XWSvUnknown{""},       XWSvUnknown{"2.0"},    XWSvUnknown{"2.0 "},  XWSvUnknown{"\xc3\xa9"},
        XWSEnableViaService{}, XWSEnableViaControl{}, XWSv11{{-1, 0, 0}},  XWSv11{{9, 9, 9}},
        XWSv12{{1, 0, 0}},     XWSv20{{2, 0, 1}},     XWSv20{{2, 0, 10}},  XWSv20{{2, 5, 0}},
    };
  };
  const std::vector<XWSSupport> ascending = values(), again = values();
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(ascending[i], ascending[i + 1]);
    EXPECT_NE(ascending[i], ascending[i + 1]);
    EXPECT_EQ(ascending[i], again[i]);
  }
  EXPECT_EQ(XWSSupport(XWSv20{{2, 0, 1}}), XWSSupport(XWSv20{{2, 0, 1}}));
  // The same three numbers under another line are a different value.
  EXPECT_NE(XWSSupport(XWSv20{{2, 0, 1}}), XWSSupport(XWSv12{{2, 0, 1}}));
}

TEST(XWSVersion, ANumberThatDidNotConvertFailsOnlyWhereRead) {
  // Only the third number fails, so the kind and the minor number stay readable. Building the
  // description needs all three numbers and therefore throws.
  const XWSSupport v = XWSv20{{2, 5, failedInt()}};
  EXPECT_TRUE(std::holds_alternative<XWSv20>(v));  // the line is known
  EXPECT_EQ(std::get<XWSv20>(v).version.xwsMinor.get(), 5);
  EXPECT_THROW(describeXwsSupport(v), base::ConversionError);
}

TEST(ModelFeatures, ParseCodes) {
  // Codes are matched as exact text, not as numbers: "9" is known, but "09", " 1" and "+1" are
  // not. Known codes run from 1 to 27, and whatever falls outside is kept with its original text
  // instead of being rejected.
  const std::vector<std::pair<std::string, MF>> cases = {
      {"1", MF::STAReadSettingExpansion}, {"9", MF::Function1Reserved},
      {"10", MF::AllowOnlyFaxOnManual},   {"14", MF::ProxySupportForOrbitAPI},
      {"25", MF::AirPrint},               {"27", MF::ScanSizeSettingForScanD},
      {"09", MF::otherUnknown("09")},     {"01", MF::otherUnknown("01")},
      {" 1", MF::otherUnknown(" 1")},     {"1 ", MF::otherUnknown("1 ")},
      {"+1", MF::otherUnknown("+1")},     {"28", MF::otherUnknown("28")},
      {"0", MF::otherUnknown("0")},       {"", MF::otherUnknown("")},
      {"100", MF::otherUnknown("100")},
  };
  for (const auto& [code, feature] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(parseFeatureCode(code), feature);
  }
}

TEST(ModelFeatures, Descriptions) {
  EXPECT_EQ(describeModelFeature(MF::STAReadSettingExpansion),
            "Read setting expansion during STA functions based on Web browser");
  EXPECT_EQ(describeModelFeature(MF::PublicLoginResponseDuringServerDown),
            "Public login response during Relay Authentication Server down (special ROM)");
  EXPECT_EQ(describeModelFeature(MF::ScanSizeSettingForScanD),
            "Support custom size for ScanSizeSetting of OrbitAPI Scan Type-D");
  // The stored text is appended unchanged, so the leading zero survives and an empty code leaves
  // the trailing space.
  EXPECT_EQ(describeModelFeature(parseFeatureCode("09")), "Unknown extension -- 09");
  EXPECT_EQ(describeModelFeature(parseFeatureCode("")), "Unknown extension -- ");
  EXPECT_EQ(show(std::vector<MF>{MF::AirPrint, MF::BlankPageSkip}), "[Support AirPrint,Support Blank Page Skip]");
  // Every code 1..27 has its own description.
  std::vector<std::string> texts;
  for (int code = 1; code <= 27; ++code) texts.push_back(describeModelFeature(parseFeatureCode(std::to_string(code))));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
}

TEST(ModelFeatures, Order) {
  // Named features come first in code order, here 1, 9, 10 and 27, and unknown ones follow. Those
  // compare as text, which puts "10" before "9" and "X" before "x".
  const std::vector<MF> ascending = {MF::STAReadSettingExpansion, MF::Function1Reserved, MF::AllowOnlyFaxOnManual,
                                     MF::ScanSizeSettingForScanD, MF::otherUnknown(""),  MF::otherUnknown("1"),
                                     MF::otherUnknown("10"),      MF::otherUnknown("9"), MF::otherUnknown("X"),
                                     MF::otherUnknown("x")};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(ascending[i], ascending[i + 1]);
  }
  EXPECT_NE(MF(MF::STAReadSettingExpansion), MF::Function1Reserved);
  // An unknown feature holding "1" is not the feature for code 1; the two meet only through
  // parseFeatureCode.
  EXPECT_NE(MF::otherUnknown("1"), MF::STAReadSettingExpansion);
  EXPECT_EQ(MF::otherUnknown("x"), MF::otherUnknown("x"));
  EXPECT_NE(MF::otherUnknown("x"), MF::otherUnknown("X"));
}

TEST(AppTypeNames, Lookup) {
  // Copying into a map drops repeated codes, so the size of 16 counts distinct ones.
  const std::map<int, std::string_view> names(appTypeNames.begin(), appTypeNames.end());
  EXPECT_EQ(names.size(), 16u);
  EXPECT_EQ(names.at(1), "STA Type D");
  EXPECT_EQ(names.at(13), "Link");
  EXPECT_EQ(names.at(110), "Unknown (110)");
  EXPECT_EQ(names.at(200), "Other A");
  // These codes lie next to used ranges or in the gaps between them, where a lookup must find
  // nothing.
  for (int missing : {14, 0, -1, 109, 121, 201}) EXPECT_FALSE(names.contains(missing)) << missing;
}

TEST(FunctionVersion, OrderIsNumeric) {
  // The application type is compared first, then major, then minor, so {1, 9, 9} is less than {6,
  // 0, 0}. The parts compare as numbers: minor 10 is above 9, which a text comparison would
  // reverse.
  EXPECT_TRUE(compareFunctionVersion({6, 3, 7}, {6, 4, 0}) < 0);
  EXPECT_TRUE(compareFunctionVersion({1, 9, 9}, {6, 0, 0}) < 0);
  EXPECT_TRUE(compareFunctionVersion({6, 3, 10}, {6, 3, 9}) > 0);
  EXPECT_TRUE(compareFunctionVersion({6, 3, 9}, {6, 3, 9}) == 0);
  EXPECT_LT(FunctionVersion(6, -1, 0), FunctionVersion(6, 0, 0));
  // The named versions are mixed in out of order, so the sorted result also proves their numbers,
  // for example {6, 2, 0} for functionVersion620.
  std::vector<FunctionVersion> fvs = {{6, 3, 10}, functionVersion620(), functionVersion130(), {6, 3, 9},
                                      functionVersion120(), functionVersion610()};
  std::sort(fvs.begin(), fvs.end());
  EXPECT_EQ(fvs, (std::vector<FunctionVersion>{{1, 2, 0}, {1, 3, 0}, {6, 1, 0}, {6, 2, 0}, {6, 3, 9}, {6, 3, 10}}));
  EXPECT_EQ(std::max(FunctionVersion{6, 1, 0}, FunctionVersion{6, 2, 0}), FunctionVersion(6, 2, 0));
  EXPECT_EQ(show(FunctionVersion{6, 3, -7}), "FunctionVersion {apptype = 6, major = 3, minor = -7}");
}

TEST(FunctionVersion, ANumberThatDidNotConvertFailsOnlyWhereRead) {
  const FunctionVersion fv{6, failedInt(), 7};
  EXPECT_EQ(fv.apptype.get(), 6);
  EXPECT_EQ(fv.minor.get(), 7);
  EXPECT_THROW((void)fv.major.get(), base::ConversionError);
  // Both application types are 6, so the comparison has to go on to major, and reading it throws
  // the stored error.
  EXPECT_THROW((void)compareFunctionVersion(fv, {6, 3, 0}), base::ConversionError);
}

TEST(DeviceRecords, Equality) {
  const MFPDevice a = deviceOf(F::Talvora);
  EXPECT_EQ(a, deviceOf(F::Talvora));
  MFPDevice b = a;
  // Both lists hold the same two versions, so only their order can make the devices differ.
  b.fvs = {{6, 3, 7}, {1, 3, 0}};
  MFPDevice c = a;
  c.fvs = {{1, 3, 0}, {6, 3, 7}};
  EXPECT_NE(b, c);  // same versions, other order
  MFPDevice d = a;
  d.comm.port = 443;
  EXPECT_NE(a, d);
  MFPDevice e = a;
  e.modelFeatures.push_back(MF::otherUnknown("28"));
  EXPECT_NE(a, e);

  // The alternative counts as well as its fields: a login and a lock do not become equal by
  // sharing the text "k". The same goes for the two service kinds below, which hold identical
  // values.
  EXPECT_NE(Login(UserLogin{"k", ""}), Login(Lock{"k"}));
  EXPECT_EQ(Login(NoLogin{}), Login(NoLogin{}));
  EXPECT_EQ(Login(Lock{"k"}), Login(Lock{"k"}));
  const ApiInfo info{{6, 3, 0}, Lock{"abc"}, ApiAuth{"u", "p"}};
  EXPECT_EQ(info, (ApiInfo{{6, 3, 0}, Lock{"abc"}, ApiAuth{"u", "p"}}));
  EXPECT_NE(info, (ApiInfo{{6, 3, 0}, Lock{"abc"}, std::nullopt}));
  EXPECT_NE(ServiceComm(DavComm{"u", "p", 80}), ServiceComm(WebAPIComm{"u", "p", 80}));
}

TEST(DeviceRecords, AlternativeFieldAccessors) {
  const Login login = UserLogin{"admin", "secret"};
  const Login lock = Lock{"K1"};
  EXPECT_EQ(username(login), "admin");
  EXPECT_EQ(password(login), "secret");
  EXPECT_EQ(key(lock), "K1");
  // An accessor throws when the held alternative lacks the field, so callers must know which one
  // they have: key fits a Lock, while username and password fit a UserLogin.
  EXPECT_THROW(key(login), base::FieldAccessError);
  EXPECT_THROW(username(Login(NoLogin{})), base::FieldAccessError);
  EXPECT_THROW(password(lock), base::FieldAccessError);

  // Name, password and port can be read from either service kind, but the SSL flag belongs to
  // DavComm alone.
  const ServiceComm dav = DavComm{"dav", "pw1", 8080, true};
  const ServiceComm web = WebAPIComm{"web", "pw2", 8091};
  EXPECT_EQ(svcUsername(dav), "dav");
  EXPECT_EQ(svcPassword(web), "pw2");
  EXPECT_EQ(svcPort(web), 8091);
  EXPECT_TRUE(svcUseSSL(dav));
  // The exception is caught by hand because its message, which names the selector, is checked too.
  try {
    (void)svcUseSSL(web);
    FAIL() << "svcUseSSL of a WebAPIComm";
  } catch (const base::FieldAccessError& e) {
    EXPECT_STREQ(e.what(), "No match in record selector svcUseSSL");
  }
}

TEST(DeviceRecords, ADeviceWhosePortDidNotConvertIsStillUsable) {
  MFPDevice d = deviceOf(F::Talvora);
  // Storing a failed number throws nothing and leaves the other fields readable; only the code
  // that needs the port meets the error.
  d.comm.port = failedInt();
  EXPECT_TRUE(d.comm.useSsl == false);
  EXPECT_EQ(d.mfpFamily, F::Talvora);
  EXPECT_THROW((void)d.comm.port.get(), base::ConversionError);
}

}  // namespace
}  // namespace zell
