#pragma once
// The device data model: the records and enumerations that describe an MFP,
// the identity under which a device-API (OrbitAPI) request is made and the
// accounts of the MFP's service interfaces.
//
// Records are plain values compared field by field.  Numbers that a probe or a
// reply reader converts from device texts are base::Deferred<int>: a record is
// built whatever the text held, and a text that does not convert raises its
// error where the number is first read (.get()).  Every Deferred field also
// accepts a plain value, so FunctionVersion{6, 3, 0} just works.
//
// Text forms exist for the enumerations (their names or description texts)
// and for the records without secrets.  Login, ApiAuth, ApiInfo and
// ServiceComm hold passwords and have no text form at all.
//
// The fields major and minor of FunctionVersion share their names with
// glibc's function-like macros major(dev)/minor(dev) of <sys/sysmacros.h>;
// such a macro only expands before "(", so fv.major and .major = 3 are safe.
// Never call a function named major or minor.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/Deferred.hpp"

namespace zell {

// ---------------------------------------------------------------------------
// Device families

// Declaration order is fixed (it is the order of comparison).
enum class MFPFamily : std::uint8_t {
  Calvendy, OrvoBK, OrvoMLK, Orvo, TalvoraBK, Talvora, VornaY, KetlaBK, Morvane, Vorna,
  KetlaDS, Ketla, Ulvo, DuMerraM, DuMerra, PorvelM, Porvel, Varek, Quorel, Belno,
  Nyrra, Pelaxo, Fimbo, Wendrix, Halvarin, OrvoS, Ostrel, TalvoraSBK, OrvoSZX0, CalvendyM,
  FimboE, NyrraMLK, OrvoSBK, PelaxoS, OrvoSBK_2nd, TalvoraMLK,
  UnknownTO,  // the maker's device, product code in no family
  Unknown,    // not the maker's product identifier
};

// Every family, in declaration order.
extern const std::array<MFPFamily, 38> allMFPFamilies;

// The families for which the store can be set up at all.
extern const std::array<MFPFamily, 22> supportedFamilies;
// The older platform generation, whose support has ended.
extern const std::array<MFPFamily, 5> deprecatedFamilies;
// The families on which XWS is switched on in the MFP's service mode.
extern const std::array<MFPFamily, 5> xwsServiceModeFamilies;

// The family's name, bare ("OrvoSBK_2nd").
std::string showMFPFamily(MFPFamily family);
std::string showsPrec(int prec, MFPFamily family);

// Membership in one of the family lists above.
bool familyIn(MFPFamily family, std::span<const MFPFamily> families);

// ---------------------------------------------------------------------------
// Connection security and web platform support

enum class SSLSupport : std::uint8_t { SSLNone, SSLOnly, SSLAndPlain };

// "SSLNone", "SSLOnly", "SSLAndPlain"; never in parentheses.
std::string showSSLSupport(SSLSupport value);
std::string showsPrec(int prec, SSLSupport value);
// The value at ordinal 0..2; any other ordinal is a base::ProgrammingError.
SSLSupport sslSupportFromOrdinal(int ordinal);

// The platform version, three numbers (2.0.1), each converted when first read.
struct XWSVersion {
  base::Deferred<int> xwsMajor;
  base::Deferred<int> xwsMinor;
  base::Deferred<int> xwsPatch;

  friend bool operator==(const XWSVersion&, const XWSVersion&) = default;
  // By xwsMajor, then xwsMinor, then xwsPatch.
  friend std::strong_ordering operator<=>(const XWSVersion& a, const XWSVersion& b);
};

// "2.0.1"; a negative number keeps its sign ("1.-2.0").
std::string xwsVersionText(const XWSVersion& version);
std::string showsPrec(int prec, const XWSVersion& version);

// The alternatives of XWSSupport.  Ordered by alternative (the order of the
// variant below), then by payload.
struct XWSvUnknown {  // a platform version text that is not recognised
  std::string version;
  friend auto operator<=>(const XWSvUnknown&, const XWSvUnknown&) = default;
};
struct XWSEnableViaService {  // switched on in the MFP's service mode
  friend auto operator<=>(const XWSEnableViaService&, const XWSEnableViaService&) = default;
};
struct XWSEnableViaControl {  // switched on from the MFP's control panel
  friend auto operator<=>(const XWSEnableViaControl&, const XWSEnableViaControl&) = default;
};
struct XWSv11 {  // compatible with 1.1; the payload is the exact version
  XWSVersion version;
  friend bool operator==(const XWSv11&, const XWSv11&) = default;
  friend auto operator<=>(const XWSv11&, const XWSv11&) = default;
};
struct XWSv12 {
  XWSVersion version;
  friend bool operator==(const XWSv12&, const XWSv12&) = default;
  friend auto operator<=>(const XWSv12&, const XWSv12&) = default;
};
struct XWSv20 {
  XWSVersion version;
  friend bool operator==(const XWSv20&, const XWSv20&) = default;
  friend auto operator<=>(const XWSv20&, const XWSv20&) = default;
};

using XWSSupport = std::variant<XWSvUnknown, XWSEnableViaService, XWSEnableViaControl, XWSv11, XWSv12, XWSv20>;

// The user-facing text of an XWSSupport value; also its text form.
std::string describeXwsSupport(const XWSSupport& support);
std::string showsPrec(int prec, const XWSSupport& support);

// ---------------------------------------------------------------------------
// Model features and application types

// A model-dependent feature that the MFP reports by its numeric code.  The
// 27 named features have the codes 1 to 27 (the enumerator's value);
// OtherUnknown carries the code text that matched none of them.
// Use ModelDependantFeatures::AirPrint for a named feature and
// ModelDependantFeatures::otherUnknown("28") for an unknown code.
// Ordered by code, OtherUnknown last, two OtherUnknown values by their texts.
struct ModelDependantFeatures {
  enum Kind : std::uint8_t {
    STAReadSettingExpansion = 1,
    STASAddressInputOmission,
    UpdatesOfCustomSettingScreen,
    NotificationOfDnsSupport,
    AdditionOfPageInformationInControlFile,
    Reserved,
    HideStatusBarInWebApps,
    OffhookAndMemory,
    Function1Reserved,
    AllowOnlyFaxOnManual,
    PublicLoginResponseDuringServerDown,
    TimeoutSettingForBrowserLauncher,
    StatusAcquisitionOfInput,
    ProxySupportForOrbitAPI,
    SupportedDensitySetting,
    FailoverScanPP,
    EnhancedAuthFailover,
    HardKeyInstallStatus,
    ScanTypeDSupportsSeparateScanAndDuplex,
    ScanTypeDSupportsSeparateScanAndDuplexOnSmallMFP,
    TwelveHundredDPI,
    ControlOfOmnivarPrintSettings,
    BrowserScanDuplexPageSettings,
    OriginalTypeSettingForScanD,
    AirPrint,
    BlankPageSkip,
    ScanSizeSettingForScanD,
    OtherUnknown,
  };

  Kind kind;
  std::string otherText;  // the code text of OtherUnknown; empty otherwise

  ModelDependantFeatures(Kind k) : kind(k) {}  // NOLINT: a named feature converts implicitly
  static ModelDependantFeatures otherUnknown(std::string text) {
    ModelDependantFeatures f(OtherUnknown);
    f.otherText = std::move(text);
    return f;
  }

  friend bool operator==(const ModelDependantFeatures&, const ModelDependantFeatures&) = default;
  friend auto operator<=>(const ModelDependantFeatures&, const ModelDependantFeatures&) = default;
};

// "1".."27" (exactly) give the named features; any other text, OtherUnknown.
ModelDependantFeatures parseFeatureCode(std::string_view code);
// The fixed English description; also the text form.
std::string describeModelFeature(const ModelDependantFeatures& feature);
std::string showsPrec(int prec, const ModelDependantFeatures& feature);

// Display names of the OrbitAPI application types, ascending by number.
extern const std::array<std::pair<int, std::string_view>, 16> appTypeNames;

// ---------------------------------------------------------------------------
// Device records

struct Color {
  bool scanner = false;  // the scanner works in colour
  bool printer = false;  // the printer prints in colour
  friend bool operator==(const Color&, const Color&) = default;
};

// How the device API (OrbitAPI) is reached.
struct Comm {
  bool enabled;
  bool useSsl;  // https (true) or http (false)
  base::Deferred<int> port;
  SSLSupport sslAdvanced;
  friend bool operator==(const Comm&, const Comm&) = default;
};

// One OrbitAPI function version: the application type and its version.
// Ordered by apptype, then major, then minor (compareFunctionVersion).
struct FunctionVersion {
  base::Deferred<int> apptype;
  base::Deferred<int> major;
  base::Deferred<int> minor;
  friend bool operator==(const FunctionVersion&, const FunctionVersion&) = default;
  friend std::strong_ordering operator<=>(const FunctionVersion& a, const FunctionVersion& b);
};

std::strong_ordering compareFunctionVersion(const FunctionVersion& a, const FunctionVersion& b);

// Predefined function versions.
FunctionVersion functionVersion130();  // (1, 3, 0)
FunctionVersion functionVersion120();  // (1, 2, 0)
FunctionVersion functionVersion620();  // (6, 2, 0)
FunctionVersion functionVersion610();  // (6, 1, 0)

// One card reader (authentication device) attached to the MFP.
struct CardReader {
  std::string cardReaderProductName;
  std::string cardReaderManufacturer;
  std::string cardReaderSerial;
  std::string cardReaderFirmware;
  friend bool operator==(const CardReader&, const CardReader&) = default;
};

// One MFP as the device library knows it.
struct MFPDevice {
  std::string mfpName;
  MFPFamily mfpFamily;
  std::string snmpId;  // the product identifier (dotted numeric OID)
  std::string address;  // host name or IP address the installer reaches it at
  base::Deferred<std::string> mac;
  Color color;
  Comm comm;
  std::vector<FunctionVersion> fvs;
  std::vector<CardReader> cardReaders;
  XWSSupport xwsVersion;
  std::vector<ModelDependantFeatures> modelFeatures;
  friend bool operator==(const MFPDevice&, const MFPDevice&) = default;
};

// True when the device belongs to the older platform generation.
bool isDeprecatedDevice(const MFPDevice& device);

// ---------------------------------------------------------------------------
// Identity of a device-API request

// Login = std::variant<UserLogin, Lock, NoLogin>.  The type keeps the name
// Login; its alternative "a plain login with user name and password" is
// UserLogin.
struct UserLogin {
  std::string username;
  std::string password;
  friend bool operator==(const UserLogin&, const UserLogin&) = default;
};
// The session key that a login which locked the MFP's panel returned.
struct Lock {
  std::string key;
  friend bool operator==(const Lock&, const Lock&) = default;
};
// A request made without an operator.
struct NoLogin {
  friend bool operator==(const NoLogin&, const NoLogin&) = default;
};
using Login = std::variant<UserLogin, Lock, NoLogin>;

// Field accessors of single alternatives: base::FieldAccessError("username")
// and so on for another alternative.
const std::string& username(const Login& login);
const std::string& password(const Login& login);
const std::string& key(const Login& login);

// A device-API account carried in the request header.
struct ApiAuth {
  std::string apiuser;
  std::string apipass;
  friend bool operator==(const ApiAuth&, const ApiAuth&) = default;
};

struct ApiInfo {
  FunctionVersion fv;
  Login operator_;
  std::optional<ApiAuth> apiauth;
  friend bool operator==(const ApiInfo&, const ApiInfo&) = default;
};

// One application registered in the device API.
struct App {
  std::string appname;
  base::Deferred<int> appno;
  FunctionVersion appfv;
  friend bool operator==(const App&, const App&) = default;
};

// ServiceComm = std::variant<DavComm, WebAPIComm>: the account of the MFP's
// WebDAV store or of its XWS web service.
struct DavComm {
  std::string svcUsername;
  std::string svcPassword;
  int svcPort = 0;
  bool svcUseSSL = false;
  friend bool operator==(const DavComm&, const DavComm&) = default;
};
struct WebAPIComm {
  std::string svcUsername;
  std::string svcPassword;
  int svcPort = 0;
  friend bool operator==(const WebAPIComm&, const WebAPIComm&) = default;
};
using ServiceComm = std::variant<DavComm, WebAPIComm>;

const std::string& svcUsername(const ServiceComm& account);
const std::string& svcPassword(const ServiceComm& account);
int svcPort(const ServiceComm& account);
// Only a DavComm has it: base::FieldAccessError("svcUseSSL") otherwise.
bool svcUseSSL(const ServiceComm& account);

// Text forms of the records without secrets (record form with field names).
std::string showsPrec(int prec, const Color& color);
std::string showsPrec(int prec, const Comm& comm);
std::string showsPrec(int prec, const FunctionVersion& fv);
std::string showsPrec(int prec, const CardReader& reader);
std::string showsPrec(int prec, const App& app);
std::string showsPrec(int prec, const MFPDevice& device);

}  // namespace zell
