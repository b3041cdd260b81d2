/*
 * Converts the values of the device model to text and back, orders version numbers, tests family
 * membership and reads fields out of the login and account variants. The functions keep no state;
 * the name tables for families and features are indexed by enumerator value, so table and
 * enumeration must change together. A feature code that matches nothing is kept as data, while a
 * bad enumerator value or the wrong variant alternative throws. Version comparisons and texts call
 * .get(), so a deferred conversion error can surface there.
 */
#include "libzell/Network/Deskra/Types.hpp"

#include <algorithm>

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace zell {

// ---------------------------------------------------------------------------
// Device families

namespace {

using F = MFPFamily;

// Indexed by the numeric value of MFPFamily, so the order must match the enumerators: Ketla has
// the value 11 and stands at index 11. A name left out would shift the later ones and still
// compile.
constexpr std::array<std::string_view, 38> familyNames = {
    "Calvendy",  "OrvoBK",     "OrvoMLK",  "Orvo",      "TalvoraBK",  "Talvora",   "VornaY",   "KetlaBK",
    "Morvane",   "Vorna",      "KetlaDS",  "Ketla",     "Ulvo",       "DuMerraM",  "DuMerra",  "PorvelM",
    "Porvel",    "Varek",      "Quorel",   "Belno",     "Nyrra",      "Pelaxo",    "Fimbo",    "Wendrix",
    "Halvarin",  "OrvoS",      "Ostrel",   "TalvoraSBK", "OrvoSZX0",  "CalvendyM", "FimboE",   "NyrraMLK",
    "OrvoSBK",   "PelaxoS",    "OrvoSBK_2nd", "TalvoraMLK", "UnknownTO", "Unknown"};

}  // namespace

// Built by casting 0 to 37, which relies on consecutive enumerators starting at zero. A new family
// needs the size raised here, in the header and in familyNames; otherwise the last value is
// missing here and showMFPFamily throws for it.
const std::array<MFPFamily, 38> allMFPFamilies = [] {
  std::array<MFPFamily, 38> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<MFPFamily>(i);
  return all;
}();

// Contains all five deprecatedFamilies as well, so a device can be supported and still make
// isDeprecatedDevice true. Neither UnknownTO nor Unknown is in the list.
const std::array<MFPFamily, 22> supportedFamilies = {
    F::Ulvo,    F::Ketla,    F::KetlaDS,    F::KetlaBK,  F::Vorna,    F::Talvora,  F::Orvo,     F::OrvoBK,
    F::OrvoMLK, F::TalvoraBK, F::Pelaxo,    F::Nyrra,    F::Halvarin, F::OrvoS,    F::Ostrel,   F::TalvoraSBK,
    F::OrvoSZX0, F::NyrraMLK, F::OrvoSBK,   F::PelaxoS,  F::OrvoSBK_2nd, F::TalvoraMLK};

const std::array<MFPFamily, 5> deprecatedFamilies = {F::Ketla, F::KetlaBK, F::KetlaDS, F::Ulvo, F::Vorna};

const std::array<MFPFamily, 5> xwsServiceModeFamilies = {F::Ulvo, F::Ketla, F::KetlaDS, F::KetlaBK, F::Vorna};

std::string showMFPFamily(MFPFamily family) {
  const auto i = static_cast<std::size_t>(family);
  if (i >= familyNames.size()) throw base::ProgrammingError("MFPFamily out of range");
  return std::string(familyNames[i]);
}

std::string showsPrec(int, MFPFamily family) { return showMFPFamily(family); }

bool familyIn(MFPFamily family, std::span<const MFPFamily> families) {
  return std::find(families.begin(), families.end(), family) != families.end();
}

// ---------------------------------------------------------------------------
// Connection security and web platform support

std::string showSSLSupport(SSLSupport value) {
  switch (value) {
    case SSLSupport::SSLNone: return "SSLNone";
    case SSLSupport::SSLOnly: return "SSLOnly";
    case SSLSupport::SSLAndPlain: return "SSLAndPlain";
  }
  throw base::ProgrammingError("SSLSupport out of range");
}

std::string showsPrec(int, SSLSupport value) { return showSSLSupport(value); }

SSLSupport sslSupportFromOrdinal(int ordinal) {
  // The check must precede the cast: the enumeration is stored in eight bits, so 256 would wrap to
  // 0 and pass for SSLNone. The bound 2 is the ordinal of SSLAndPlain and has to grow with the
  // enumeration.
  if (ordinal < 0 || ordinal > 2)
    throw base::ProgrammingError("SSLSupport has no value at ordinal " + std::to_string(ordinal));
  return static_cast<SSLSupport>(ordinal);
}

std::strong_ordering operator<=>(const XWSVersion& a, const XWSVersion& b) {
  // Each part is read only if the parts before it are equal. 2.0.1 against 1.9.9 is settled by the
  // major numbers, so an unconvertible minor or patch text raises no error in that case.
  if (auto c = a.xwsMajor.get() <=> b.xwsMajor.get(); c != 0) return c;
  if (auto c = a.xwsMinor.get() <=> b.xwsMinor.get(); c != 0) return c;
  return a.xwsPatch.get() <=> b.xwsPatch.get();
}

std::string xwsVersionText(const XWSVersion& v) {
  return std::to_string(v.xwsMajor.get()) + "." + std::to_string(v.xwsMinor.get()) + "." +
         std::to_string(v.xwsPatch.get());
}

std::string showsPrec(int, const XWSVersion& version) { return xwsVersionText(version); }

std::string describeXwsSupport(const XWSSupport& support) {
  // Needs one overload for each alternative of XWSSupport; an alternative without one does not
  // compile. The three version alternatives convert their numbers here and can raise a conversion
  // error, while XWSvUnknown inserts its text as it is.
  struct Describe {
    std::string operator()(const XWSvUnknown& s) const {
      return "XWS may be supported with the correct ROM (v. " + s.version + ")";
    }
    std::string operator()(const XWSEnableViaService&) const { return "XWS needs to be enabled via Service Mode"; }
    std::string operator()(const XWSEnableViaControl&) const {
      return "XWS needs to be enabled via the MFP's Control Panel";
    }
    std::string operator()(const XWSv11& s) const { return xwsVersionText(s.version) + " (XWS v1.1 or compatible)"; }
    std::string operator()(const XWSv12& s) const { return xwsVersionText(s.version) + " (XWS v1.2 or compatible)"; }
    std::string operator()(const XWSv20& s) const { return xwsVersionText(s.version) + " (XWS v2.0 or compatible)"; }
  };
  return std::visit(Describe{}, support);
}

std::string showsPrec(int, const XWSSupport& support) { return describeXwsSupport(support); }

// ---------------------------------------------------------------------------
// Model features and application types

namespace {

// The position is the feature code less one, because codes start at 1: AirPrint has code 25 and
// its text is at index 24.
constexpr std::array<std::string_view, 27> featureDescriptions = {
    "Read setting expansion during STA functions based on Web browser",
    "Address input omission of STA Type-S",
    "Updates of Custom Setting screen",
    "Notification of DNS support availability",
    "Addition of page information in control file",
    "Reserved, not supported in A4",
    "Non-display of status bar during browser functions",
    "Enable/disable Offhook and quick memory transmission during AccountMap",
    "Function1 occurs in future",
    "Allow only Fax/SIP Fax on Manual Destination Input",
    "Public login response during Relay Authentication Server down (special ROM)",
    "TimeOut Setting (for Browser Launcher)",
    "Status acquisition of Input Device",
    "Supported proxy for OrbitAPI Linkage",
    "Supported Density Setting",
    "Failover function for PullPrint/STA",
    "Enhanced failover function for Authentication",
    "Installation status notification of HardKey on the panel",
    "Append Separate Scan and Duplex Settings to Scan Setting for Scan TypeD",
    "Append Separate Scan and Duplex Settings to Scan Setting for Scan TypeD for little MFP",
    "Support for Scan with 1200DPI",
    "Control of Omnivar print settings",
    "Support for page settings and duplex for Browser-based Scan app",
    "Support for OriginalTypeSetting for Scan Type-D",
    "Support AirPrint",
    "Support Blank Page Skip",
    "Support custom size for ScanSizeSetting of OrbitAPI Scan Type-D",
};

}  // namespace

ModelDependantFeatures parseFeatureCode(std::string_view code) {
  // Exactly the texts "1".."27": no sign, no blanks, no leading zero.
  const bool digits = !code.empty() && code.size() <= 2 && code.front() != '0' &&
                      std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    int n = 0;
    // At most two digits get this far, so n stays below 100 and cannot overflow: "27" gives 2,
    // then 2 * 10 + 7 = 27.
    for (char c : code) n = n * 10 + (c - '0');
    // Codes 28 to 99 fall through to keep their text. Casting 28 would give OtherUnknown with an
    // empty otherText and lose the code.
    if (n >= 1 && n <= 27) return static_cast<ModelDependantFeatures::Kind>(n);
  }
  return ModelDependantFeatures::otherUnknown(std::string(code));
}

std::string describeModelFeature(const ModelDependantFeatures& feature) {
  if (feature.kind == ModelDependantFeatures::OtherUnknown) return "Unknown extension -- " + feature.otherText;
  const auto i = static_cast<std::size_t>(feature.kind);
  // The lower bound is needed too: for a kind of 0 the unsigned i - 1 would wrap round to a huge
  // index.
  if (i < 1 || i > featureDescriptions.size()) throw base::ProgrammingError("ModelDependantFeatures out of range");
  return std::string(featureDescriptions[i - 1]);
}

std::string showsPrec(int, const ModelDependantFeatures& feature) { return describeModelFeature(feature); }

// Stored as pairs because the numbers jump from 13 to 110, 120 and 200. Search by the first
// member, not by position: number 1 is at index 0.
const std::array<std::pair<int, std::string_view>, 16> appTypeNames = {{
    {1, "STA Type D"},
    {2, "STA Type S"},
    {3, "Pull Print"},
    {4, "Job Management"},
    {5, "Authentication"},
    {6, "Setup"},
    {7, "Browser Auth"},
    {8, "Browser STA"},
    {9, "Browser Pull Print"},
    {10, "ScreenSaver"},
    {11, "Browser Launcher"},
    {12, "General Browser"},
    {13, "Link"},
    {110, "Unknown (110)"},
    {120, "Unknown (120)"},
    {200, "Other A"},
}};

// ---------------------------------------------------------------------------
// Device records

std::strong_ordering compareFunctionVersion(const FunctionVersion& a, const FunctionVersion& b) {
  // The application type decides first, so {1, 3, 0} sorts before {6, 1, 0} although its version
  // is higher. The result means older or newer only between versions of the same application type.
  if (auto c = a.apptype.get() <=> b.apptype.get(); c != 0) return c;
  if (auto c = a.major.get() <=> b.major.get(); c != 0) return c;
  return a.minor.get() <=> b.minor.get();
}

std::strong_ordering operator<=>(const FunctionVersion& a, const FunctionVersion& b) {
  return compareFunctionVersion(a, b);
}

FunctionVersion functionVersion130() { return {1, 3, 0}; }
FunctionVersion functionVersion120() { return {1, 2, 0}; }
FunctionVersion functionVersion620() { return {6, 2, 0}; }
FunctionVersion functionVersion610() { return {6, 1, 0}; }

bool isDeprecatedDevice(const MFPDevice& device) { return familyIn(device.mfpFamily, deprecatedFamilies); }

const std::string& username(const Login& login) {
  // The returned reference points into login and is valid only while that object lives and still
  // holds a UserLogin. Lock and NoLogin raise the error instead of giving an empty text, so test
  // the alternative first.
  if (const auto* l = std::get_if<UserLogin>(&login)) return l->username;
  throw base::FieldAccessError("username");
}

const std::string& password(const Login& login) {
  if (const auto* l = std::get_if<UserLogin>(&login)) return l->password;
  throw base::FieldAccessError("password");
}

const std::string& key(const Login& login) {
  if (const auto* l = std::get_if<Lock>(&login)) return l->key;
  throw base::FieldAccessError("key");
}

const std::string& svcUsername(const ServiceComm& account) {
  // The explicit return type keeps the result a reference into account. Without it the lambda
  // would return a copy, and the caller would receive a reference to a destroyed temporary.
  return std::visit([](const auto& a) -> const std::string& { return a.svcUsername; }, account);
}

const std::string& svcPassword(const ServiceComm& account) {
  return std::visit([](const auto& a) -> const std::string& { return a.svcPassword; }, account);
}

int svcPort(const ServiceComm& account) {
  return std::visit([](const auto& a) { return a.svcPort; }, account);
}

bool svcUseSSL(const ServiceComm& account) {
  if (const auto* d = std::get_if<DavComm>(&account)) return d->svcUseSSL;
  throw base::FieldAccessError("svcUseSSL");
}

std::string showsPrec(int prec, const Color& color) {
  return base::RecordShow("Color").field("scanner", color.scanner).field("printer", color.printer).str(prec);
}

std::string showsPrec(int prec, const Comm& comm) {
  return base::RecordShow("Comm")
      .field("enabled", comm.enabled)
      .field("useSsl", comm.useSsl)
      .field("port", comm.port)
      .field("sslAdvanced", comm.sslAdvanced)
      .str(prec);
}

std::string showsPrec(int prec, const FunctionVersion& fv) {
  return base::RecordShow("FunctionVersion")
      .field("apptype", fv.apptype)
      .field("major", fv.major)
      .field("minor", fv.minor)
      .str(prec);
}

std::string showsPrec(int prec, const CardReader& reader) {
  return base::RecordShow("CardReader")
      .field("cardReaderProductName", reader.cardReaderProductName)
      .field("cardReaderManufacturer", reader.cardReaderManufacturer)
      .field("cardReaderSerial", reader.cardReaderSerial)
      .field("cardReaderFirmware", reader.cardReaderFirmware)
      .str(prec);
}

std::string showsPrec(int prec, const App& app) {
  return base::RecordShow("App").field("appname", app.appname).field("appno", app.appno).field("appfv", app.appfv).str(prec);
}

std::string showsPrec(int prec, const MFPDevice& d) {
  // The fields are listed by hand in declaration order. One added to MFPDevice joins the defaulted
  // comparison by itself, but appears in this text only if it is added here too.
  return base::RecordShow("MFPDevice")
      .field("mfpName", d.mfpName)
      .field("mfpFamily", d.mfpFamily)
      .field("snmpId", d.snmpId)
      .field("address", d.address)
      .field("mac", d.mac)
      .field("color", d.color)
      .field("comm", d.comm)
      .field("fvs", d.fvs)
      .field("cardReaders", d.cardReaders)
      .field("xwsVersion", d.xwsVersion)
      .field("modelFeatures", d.modelFeatures)
      .str(prec);
}

}  // namespace zell
