/*
 * Fetches the MFP's device information, reads it into one record and renders that record as text.
 * getDeviceInformation sends the request and runs deviceInformationReader, which combines the
 * results of the section readers; a required section that yields nothing leaves no record, and
 * that becomes an IOError. Optional parts get a default so that their absence does not have this
 * effect. Numbers are held as deferred conversions, so bad digits pass the reading and raise only
 * where get() is called, such as in printDeviceInformation. The showsPrec overloads give the
 * record form, separate from the printed report.
 */
#include "libzell/Network/Deskra/API/Setup/DeviceInformation.hpp"

#include <array>
#include <iostream>

#include "base/Errors.hpp"
#include "base/TextPad.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"

namespace zell {

bool isApiAuthentication(const DeviceInformation& info) { return info.authInformation.authSetting == AuthMethod::API; }

// --- Codes ------------------------------------------------------------------

AuthMethod authSettingFromText(std::string_view text) {
  // The comparison is on the exact text, so "04" or " 4" gives Unknown rather than API; unlisted
  // codes are no error.
  if (text == "1") return AuthMethod::None_;
  if (text == "2") return AuthMethod::External;
  if (text == "3") return AuthMethod::MFP;
  if (text == "4") return AuthMethod::API;
  return AuthMethod::Unknown;
}

FileType fileTypeFromText(std::string_view text) {
  static constexpr std::array<std::string_view, 10> codes = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  // The position in codes becomes the Kind, and fileTypeText uses the Kind as index into its
  // names, so both arrays and the enumerators must keep one order. Code "3" is at index 2, which
  // fileTypeText shows as "Jpg".
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (text == codes[i]) return FileType(static_cast<FileType::Kind>(i));
  return FileType::unknown(std::string(text));
}

// --- Reading rules ------------------------------------------------------------

int readIntPrefix(std::string_view text) { return readIntText(text.substr(0, text.find('.'))); }

namespace {

// Only the part before the first point is read: "152.4" gives 152, and text without a point is
// read whole, since substr accepts npos as length. A failed conversion is held back until get().
base::Deferred<int> deferredIntPrefix(const std::string& text) {
  return base::Deferred<int>::from([&] { return readIntPrefix(text); });
}

bool isCode(const std::string& text, std::string_view code) { return text == code; }

}  // namespace

std::vector<SizePair> readSize(pugi::xml_node element, std::size_t limit) {
  return eachCombinationUpTo(
      limit, [](const std::string& x, const std::string& y) { return SizePair{deferredIntPrefix(x), deferredIntPrefix(y)}; },
      elementTexts(element, "X"), elementTexts(element, "Y"));
}

// --- Section readers ------------------------------------------------------------

std::vector<Panel> readPanel(pugi::xml_node panelInformation, std::size_t limit) {
  const auto sizes = [&](const char* name) {
    return thenEach(elementsNamed(panelInformation, name), [&](pugi::xml_node e) { return readSize(e, limit); }, limit);
  };
  return eachCombinationUpTo(
      limit,
      [](const SizePair& physical, const SizePair& logical, const std::string& color, const std::string& depth) {
        // Colour is flagged by "1", whereas disk and functions use "2" for present.
        return Panel{physical, logical, isCode(color, "1"), deferredIntText(depth)};
      },
      sizes("PhysicalSize"), sizes("LogicalSize"), elementTexts(panelInformation, "Color"),
      elementTexts(panelInformation, "Depth"));
}

std::vector<bool> readHdd(pugi::xml_node hdd) {
  std::vector<bool> flags;
  for (const auto& text : elementTexts(hdd, "Installed")) flags.push_back(isCode(text, "2"));
  return flags;
}

std::vector<Functions> readFunctions(pugi::xml_node supportFunction, std::size_t limit) {
  const auto texts = [&](const char* name) { return elementTexts(supportFunction, name); };
  // SipFax alone may be absent: its default "1" is not "2" and so reads as unsupported. Without
  // one of the other eight texts the section yields nothing, and no device record can be formed
  // from it.
  return eachCombinationUpTo(
      limit,
      [](const std::string& scan, const std::string& print, const std::string& copy, const std::string& fax,
         const std::string& fax2, const std::string& sipfax, const std::string& ifax, const std::string& ipfax,
         const std::string& usb) {
        // The nine values fill Functions by position, so the lambda parameters, this list and the
        // searches below must keep the same order; a swap would compile unnoticed.
        return Functions{isCode(scan, "2"), isCode(print, "2"),  isCode(copy, "2"),
                         isCode(fax, "2"),  isCode(fax2, "2"),   isCode(sipfax, "2"),
                         isCode(ifax, "2"), isCode(ipfax, "2"),  isCode(usb, "2")};
      },
      texts("Scan"), texts("Print"), texts("Copy"), texts("Fax"), texts("Fax2"),
      orDefault(texts("SipFax"), std::string("1")), texts("IFax"), texts("IpAddressFax"), texts("UsbHostBoard"));
}

std::vector<AuthInformation> authInformationReader(pugi::xml_node authenticationInformation, std::size_t limit) {
  const auto texts = [&](const char* name) { return elementTexts(authenticationInformation, name); };
  using OptInt = std::optional<base::Deferred<int>>;
  using OptFlag = std::optional<bool>;
  // Present with "1" is true, present with other text is false, and an absent element stays an
  // empty optional through orDefault. The report shows these as "Allowed", "Not Allowed" and "Not
  // Supported".
  const auto flag = [](const std::string& t) { return OptFlag(isCode(t, "1")); };
  // The first two settings are required; the other three default to an empty optional, so a device
  // that leaves them out still gives a record.
  return eachCombinationUpTo(
      limit,
      [](const std::string& auth, const std::string& track, const OptInt& renewal, const OptFlag& publicUser,
         const OptFlag& boxAdmin) {
        return AuthInformation{authSettingFromText(auth), deferredIntText(track), renewal, publicUser, boxAdmin};
      },
      texts("AuthSetting"), texts("TrackSetting"),
      orDefault(mapValues(texts("RenewalFlug"), [](const std::string& t) { return OptInt(deferredIntText(t)); }),
                OptInt()),
      orDefault(mapValues(texts("PublicSetting"), flag), OptFlag()),
      orDefault(mapValues(texts("BoxAdmin"), flag), OptFlag()));
}

std::vector<IntrepreterInfo> interpreterInfoReader(pugi::xml_node interpreterInfo) {
  const auto texts = [&](const char* name) { return elementTexts(interpreterInfo, name); };
  // Level is searched before family, but the record takes family before level; the lambda does the
  // exchange, so change both sides together.
  return eachCombination(
      [](const std::string& description, const std::string& version, const std::string& level,
         const std::string& family) { return IntrepreterInfo{description, version, family, level}; },
      texts("LangDescription"), texts("LangVersion"), texts("LangLevel"), texts("LangFamily"));
}

std::vector<std::vector<IntrepreterInfo>> interpretersReader(pugi::xml_node root) {
  // Wrapping in an outer vector gives exactly one list, possibly empty, so a device without
  // interpreters still yields a record in the combination.
  return {thenEach(elementsNamed(root, "InterpreterInfo"), interpreterInfoReader)};
}

std::vector<FileType> fileTypeReader(pugi::xml_node fileTypeList) {
  return mapValues(elementTexts(fileTypeList, "FileType"), [](const std::string& t) { return fileTypeFromText(t); });
}

std::vector<std::vector<FileType>> scanFileTypesReader(pugi::xml_node root) {
  // File types of different scan sections and lists are joined into one list, again wrapped so
  // that an empty one does not remove the record.
  return {thenEach(elementsNamed(root, "ScanFunctionInformation"), [](pugi::xml_node scan) {
    return thenEach(elementsNamed(scan, "FileTypeList"), fileTypeReader);
  })};
}

std::vector<DeviceInformation> deviceInformationReader(pugi::xml_node root, std::size_t perSection) {
  // A DeviceInformation element without SerialNo counts as an empty serial number; with no such
  // element at all there is no serial and hence no record.
  const auto serials = thenEach(
      elementsNamed(root, "DeviceInformation"),
      [](pugi::xml_node info) { return orDefault(elementTexts(info, "SerialNo"), std::string()); }, perSection);
  std::vector<bool> disks;
  for (const auto hdd : elementsNamed(root, "HDD"))
    for (const bool installed : readHdd(hdd)) {
      // The break leaves the inner loop only, but the test runs again for the next HDD, so no
      // further flag is added after the cap.
      if (disks.size() >= perSection) break;
      disks.push_back(installed);
    }
  const auto each = [&](const char* name, auto reader) {
    return thenEach(elementsNamed(root, name), [&](pugi::xml_node e) { return reader(e, perSection); }, perSection);
  };
  // Records are the product of the seven lists: two serials and two panels with one of the rest
  // give four records, and one empty list gives none. The cap keeps repeated sections from
  // multiplying. The searches follow the parameter order, while the record takes hashdd before
  // panel.
  return eachCombination(
      [](const std::string& serialno, const Panel& panel, bool hashdd, const Functions& functions,
         const AuthInformation& auth, const std::vector<IntrepreterInfo>& interpreters,
         const std::vector<FileType>& fileTypes) {
        return DeviceInformation{serialno, hashdd, panel, functions, auth, interpreters, fileTypes};
      },
      serials, each("PanelInformation", readPanel), disks, each("SupportFunction", readFunctions),
      each("AuthenticationInformation", authInformationReader), interpretersReader(root), scanFileTypesReader(root));
}

// --- Request ----------------------------------------------------------------------

XmlElement deviceInformationRequest(const ApiInfo& info) {
  // This operation holds the function version alone, without an operator block, and
  // getDeviceInformation makes no login check before sending it.
  return orbitApiEnvelope(info, {apiOperationElement("AppReqExtGetDeviceInfo", {functionVersionElement(info.fv)})});
}

DeviceInformation getDeviceInformation(const MFPDevice& device, const ApiInfo& api) {
  const std::string reply =
      sendOrbitApiRequest(orbitApiHeaders(), device, renderOrbitApiMessage(deviceInformationRequest(api)));
  // One result per section is enough, since only the first record is used.
  auto records = runXmlReader([](pugi::xml_node root) { return deviceInformationReader(root, 1); }, reply);
  if (records.empty()) throw base::IOError("The MFP's reply holds no device information.");
  return std::move(records.front());
}

// --- Texts ---------------------------------------------------------------------------

std::string fileTypeText(const FileType& type) {
  static constexpr std::array<std::string_view, 10> names = {"PDF",    "CompactPDF", "Jpg",  "Tiff", "Tiff-S",
                                                             "Tiff-F", "Tiff-J",     "PPTX", "DOCX", "XLSX"};
  // Must come before the lookup, because names covers only the ten known kinds.
  if (type.kind == FileType::UnknownFT) return "Unknown Format -- " + type.unknownText;
  return std::string(names[type.kind]);
}

std::string authMethodText(AuthMethod method) {
  // There is no default case, so a compiler can warn when a new AuthMethod is not handled here.
  switch (method) {
    case AuthMethod::None_: return "None";
    case AuthMethod::External: return "External";
    case AuthMethod::MFP: return "MFP";
    case AuthMethod::API: return "API";
    case AuthMethod::Unknown: break;
  }
  return "Unknown";
}

std::string showsPrec(int prec, const Panel& panel) {
  return base::RecordShow("Panel")
      .field("physicalsize", panel.physicalsize)
      .field("logicalsize", panel.logicalsize)
      .field("color", panel.color)
      .field("depth", panel.depth)
      .str(prec);
}

std::string showsPrec(int prec, const Functions& f) {
  return base::RecordShow("Functions")
      .field("scan", f.scan)
      .field("printer", f.printer)
      .field("copy", f.copy)
      .field("fax", f.fax)
      .field("fax2", f.fax2)
      .field("sipfax", f.sipfax)
      .field("ifax", f.ifax)
      .field("ipaddressfax", f.ipaddressfax)
      .field("usbhostboard", f.usbhostboard)
      .str(prec);
}

std::string showsPrec(int, AuthMethod method) { return authMethodText(method); }

std::string showsPrec(int prec, const AuthInformation& auth) {
  return base::RecordShow("AuthInformation")
      .field("authSetting", auth.authSetting)
      .field("trackSetting", auth.trackSetting)
      .field("renewalFlag", auth.renewalFlag)
      .field("publicSetting", auth.publicSetting)
      .field("boxAdmin", auth.boxAdmin)
      .str(prec);
}

std::string showsPrec(int prec, const IntrepreterInfo& interpreter) {
  return base::RecordShow("IntrepreterInfo")
      .field("description", interpreter.description)
      .field("version", interpreter.version)
      .field("langFamily", interpreter.langFamily)
      .field("langLevel", interpreter.langLevel)
      .str(prec);
}

std::string showsPrec(int, const FileType& type) { return fileTypeText(type); }

std::string showsPrec(int prec, const DeviceInformation& info) {
  return base::RecordShow("DeviceInformation")
      .field("serialno", info.serialno)
      .field("hashdd", info.hashdd)
      .field("panel", info.panel)
      .field("functions", info.functions)
      .field("authInformation", info.authInformation)
      .field("intrepreters", info.intrepreters)
      .field("scanFileTypes", info.scanFileTypes)
      .str(prec);
}

// --- Report ------------------------------------------------------------------------------

namespace {

std::string pairText(const SizePair& size) {
  return "(" + std::to_string(size.first.get()) + "," + std::to_string(size.second.get()) + ")";
}

std::string trackText(int setting) {
  switch (setting) {
    case 1: return "Not enabled";
    case 2: return "Account and Password";
    case 3: return "Password";
    case 4: return "Linked with user authentication";
    default: return "Unknown (" + std::to_string(setting) + ")";
  }
}

std::string permissionText(const std::optional<bool>& setting) {
  if (!setting) return "Not Supported";
  return *setting ? "Allowed" : "Not Allowed";
}

std::string functionLine(const Functions& f) {
  const std::pair<bool, const char*> rows[] = {
      {f.scan, "Scan"}, {f.printer, "Printer"}, {f.copy, "Copy"}, {f.fax, "Fax"}, {f.sipfax, "SIP Fax"},
      {f.ifax, "IFax"}, {f.ipaddressfax, "IP Address Fax"}, {f.usbhostboard, "USB Host Board"}};
  std::string line;
  // Active names are added with a leading ", ", and the cut at the first space drops the first
  // comma but keeps the indent: ", Scan, Copy" becomes " Scan, Copy". With nothing active there is
  // no space and the line is empty; the check also keeps npos away from substr, which would throw.
  for (const auto& [on, name] : rows)
    if (on) line += std::string(", ") + name;
  const auto space = line.find(' ');
  return space == std::string::npos ? std::string() : line.substr(space);
}

std::string interpreterRow(std::string_view description, std::string_view version, std::string_view family,
                           std::string_view level) {
  // The widths 17, 5, 5 and 5 match the dashed rule in the report, so change them together.
  return " " + base::padLeft(description, 17) + " " + base::padLeft(version, 5) + " " + base::padLeft(family, 5) +
         " " + base::padLeft(level, 5);
}

}  // namespace

void printDeviceInformation(const DeviceInformation& info, std::ostream& out) {
  // The text is complete before this lambda runs, so a get() that raises leaves no half line, but
  // the lines before it are already written and flushed.
  const auto line = [&](const std::string& text) { out << text << '\n' << std::flush; };
  out << "\nExtended Device Information\n" << std::flush;
  line(" Serial Number: " + info.serialno);
  line(std::string(" HDD Installed: ") + (info.hashdd ? "Yes" : "No"));
  line("Panel Information:");
  line(" Physical    : " + pairText(info.panel.physicalsize) + ", Logical " + pairText(info.panel.logicalsize));
  line(std::string(" Color       : ") + (info.panel.color ? "Yes" : "No "));
  line(" Color Depth : " + std::to_string(info.panel.depth.get()));
  line("Supported Functions:");
  line(functionLine(info.functions));
  const AuthInformation& auth = info.authInformation;
  line("Authentication Status:");
  line(" Authentication   : " + authMethodText(auth.authSetting));
  line(" Renewal Flug     : " + (auth.renewalFlag ? std::to_string(auth.renewalFlag->get()) : "Not Supported"));
  line(" Account Tracking : " + trackText(auth.trackSetting.get()));
  line(" Public User      : " + permissionText(auth.publicSetting));
  line(" Box Admin        : " + permissionText(auth.boxAdmin));
  line("");
  line("Print Intrepreters:");
  line(interpreterRow("File Type", "Ver", "family", "level"));
  line(" ----------------- ----- ----- -----");
  for (const auto& i : info.intrepreters) line(interpreterRow(i.description, i.version, i.langFamily, i.langLevel));
  line("");
  line("Supported Scan Filetypes:");
  line("-------------------------");
  for (const auto& type : info.scanFileTypes) line(fileTypeText(type));
}

void printDeviceInformation(const DeviceInformation& info) { printDeviceInformation(info, std::cout); }

}  // namespace zell
