#pragma once
// Extended device information: the OrbitAPI request AppReqExtGetDeviceInfo,
// the readers of its reply, the record they fill, its text forms and the
// "Extended Device Information" report.
//
// Every section of the reply is searched from the document root, so a section
// may stand anywhere in the reply.  Names compare as written (an element
// written ns:HDD is not HDD).  Codes compare as exact whole texts; an
// unexpected code reads as false or as the unknown value, never as an error.
//
// Number fields are base::Deferred<int>: the record is built whatever the
// text held, and a text that is not a whole number raises its
// base::ConversionError where the field is read (report, text form,
// comparison).  The other fields, serialno above all, stay usable.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

// Show.hpp first: the text form of a Deferred<int> needs its int overload.
#include "base/Show.hpp"
#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// A pair of numbers as the device sends them, X first.
using SizePair = std::pair<base::Deferred<int>, base::Deferred<int>>;

// The operation panel.
struct Panel {
  SizePair physicalsize;
  SizePair logicalsize;
  bool color = false;  // a colour panel
  base::Deferred<int> depth;
  friend bool operator==(const Panel&, const Panel&) = default;
};

// The device functions the MFP offers.
struct Functions {
  bool scan = false;
  bool printer = false;
  bool copy = false;
  bool fax = false;
  bool fax2 = false;
  bool sipfax = false;
  bool ifax = false;
  bool ipaddressfax = false;
  bool usbhostboard = false;
  friend bool operator==(const Functions&, const Functions&) = default;
};

// The MFP's authentication method.  The method "none" is None_: a bare None
// is a macro of the X11 headers.
enum class AuthMethod : std::uint8_t { None_, External, MFP, API, Unknown };

struct AuthInformation {
  AuthMethod authSetting = AuthMethod::Unknown;
  base::Deferred<int> trackSetting;
  std::optional<base::Deferred<int>> renewalFlag;  // the reply's "RenewalFlug"
  std::optional<bool> publicSetting;
  std::optional<bool> boxAdmin;
  friend bool operator==(const AuthInformation&, const AuthInformation&) = default;
};

// One print interpreter; the texts as received.
struct IntrepreterInfo {
  std::string description;
  std::string version;
  std::string langFamily;
  std::string langLevel;
  friend bool operator==(const IntrepreterInfo&, const IntrepreterInfo&) = default;
};

// A scan file type.  UnknownFT carries the code text that matched none of the
// others.  Use FileType::PDF for a known type and FileType::unknown("11") for
// an unknown code.
struct FileType {
  enum Kind : std::uint8_t { PDF, CompactPDF, Jpeg, Tiff, TiffS, TiffF, TiffJ, PPTX, DOCX, XLSX, UnknownFT };

  Kind kind;
  std::string unknownText;  // the code text of UnknownFT; empty otherwise

  FileType(Kind k) : kind(k) {}  // NOLINT: a known type converts implicitly
  static FileType unknown(std::string text) {
    FileType f(UnknownFT);
    f.unknownText = std::move(text);
    return f;
  }
  friend bool operator==(const FileType&, const FileType&) = default;
};

struct DeviceInformation {
  std::string serialno;  // empty when the reply has none
  bool hashdd = false;   // a hard disk is installed
  Panel panel;
  Functions functions;
  AuthInformation authInformation;
  std::vector<IntrepreterInfo> intrepreters;
  std::vector<FileType> scanFileTypes;
  friend bool operator==(const DeviceInformation&, const DeviceInformation&) = default;
};

// True when the device authenticates through the device API (AuthMethod::API).
bool isApiAuthentication(const DeviceInformation& info);

// --- Codes ------------------------------------------------------------------

// "1".."4" exactly: None_, External, MFP, API; any other text, Unknown.
AuthMethod authSettingFromText(std::string_view text);
// "1".."10" exactly: PDF .. XLSX; any other text (empty included), UnknownFT.
FileType fileTypeFromText(std::string_view text);

// --- Reading rules ------------------------------------------------------------
// The searches, element texts and orDefault are the shared reader kit
// (XmlReply.hpp).

// The text before its first "." as a whole number (readIntText); "1024.0"
// gives 1024, ".5" fails.  Throws base::ConversionError.
int readIntPrefix(std::string_view text);

// (X, Y) for every X text and Y text found in element (X varying slowest),
// each read with readIntPrefix when first used.  The section readers below
// stop after limit values.
std::vector<SizePair> readSize(pugi::xml_node element, std::size_t limit = maxReaderResults);

// --- Section readers ------------------------------------------------------------

// One PanelInformation element: a Panel per combination of its PhysicalSize,
// LogicalSize, Color and Depth values.
std::vector<Panel> readPanel(pugi::xml_node panelInformation, std::size_t limit = maxReaderResults);
// One HDD element: a flag per Installed text ("2" is true).
std::vector<bool> readHdd(pugi::xml_node hdd);
// One SupportFunction element: a Functions per combination of its nine
// element texts (SipFax defaults to "1").
std::vector<Functions> readFunctions(pugi::xml_node supportFunction, std::size_t limit = maxReaderResults);
// One AuthenticationInformation element.
std::vector<AuthInformation> authInformationReader(pugi::xml_node authenticationInformation,
                                                   std::size_t limit = maxReaderResults);
// One InterpreterInfo element.
std::vector<IntrepreterInfo> interpreterInfoReader(pugi::xml_node interpreterInfo);
// From the document root: exactly one value, every interpreter in order.
std::vector<std::vector<IntrepreterInfo>> interpretersReader(pugi::xml_node root);
// One FileTypeList element: a FileType per text of each FileType element.
std::vector<FileType> fileTypeReader(pugi::xml_node fileTypeList);
// From the document root: exactly one value, the file types of every
// FileTypeList inside every ScanFunctionInformation, in order.
std::vector<std::vector<FileType>> scanFileTypesReader(pugi::xml_node root);

// From the document root of an AppReqExtGetDeviceInfo reply: one record per
// combination of the section values (serial number slowest).  perSection
// caps the values taken of each section; 1 gives at most the first record,
// made of the first value of every section.
std::vector<DeviceInformation> deviceInformationReader(pugi::xml_node root,
                                                       std::size_t perSection = maxReaderResults);

// --- Request ----------------------------------------------------------------------

// The request document: api:AppReqExtGetDeviceInfo holding the FunctionVersion
// of info.fv and nothing else (no operator).
XmlElement deviceInformationRequest(const ApiInfo& info);

// Asks the device for its extended device information and returns the first
// record of the reply.  The operator plays no part.  A reply without device
// information (a fault, an error page, no XML, a missing section) raises
// base::IOError; transport failures pass through.
DeviceInformation getDeviceInformation(const MFPDevice& device, const ApiInfo& api);

// --- Texts ---------------------------------------------------------------------------

// "PDF", "CompactPDF", "Jpg", "Tiff", "Tiff-S", ..., "Unknown Format -- " + text.
std::string fileTypeText(const FileType& type);
// "None", "External", "MFP", "API", "Unknown".
std::string authMethodText(AuthMethod method);

// Text forms: records as Name {field = value, ...} (parenthesised at
// precedence 11 or more); FileType as its display text and AuthMethod as its
// name, never parenthesised.  A field holding a conversion failure raises it.
std::string showsPrec(int prec, const Panel& panel);
std::string showsPrec(int prec, const Functions& functions);
std::string showsPrec(int prec, AuthMethod method);
std::string showsPrec(int prec, const AuthInformation& auth);
std::string showsPrec(int prec, const IntrepreterInfo& interpreter);
std::string showsPrec(int prec, const FileType& type);
std::string showsPrec(int prec, const DeviceInformation& info);

// The "Extended Device Information" report, line by line, to out (standard
// output in the program).  A field holding a conversion failure stops the
// report there with that failure; the lines before it stay written.
void printDeviceInformation(const DeviceInformation& info, std::ostream& out);
void printDeviceInformation(const DeviceInformation& info);

}  // namespace zell
