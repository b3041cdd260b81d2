/*
 * Supplies what the settings records need beyond their data: equality for the two code types,
 * access to fields of either certificate form, stepping through the security modes, and text
 * output. The showsPrec overloads are the entry to the text side. Some lead to hand-laid report
 * texts built from printfToString lines, the others to the field-by-field form of
 * base::RecordShow. Writing a report gets Deferred values, so a text that could not be converted
 * can raise there, except for the code of an unknown kind or state.
 */
#include "libzell/Network/Deskra/API/Ryx/SettingsRecords.hpp"

#include <cstdlib>

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace zell {

// --- Certificates -----------------------------------------------------------

bool operator==(const CertificateType& a, const CertificateType& b) {
  // Differing kinds are settled before any code is looked at, and codes are compared only when
  // both sides are unknown. So unknown 7 differs from unknown 8, and named kinds do not touch
  // unknownCode. Getting a code that was no number fails, so comparing two unknown values can
  // raise.
  if (a.kind != b.kind) return false;
  return a.kind != CertificateType::UnknownCertificate || a.unknownCode.get() == b.unknownCode.get();
}

bool operator==(const RegistrationState& a, const RegistrationState& b) {
  if (a.kind != b.kind) return false;
  return a.kind != RegistrationState::RegStateUnknown || a.unknownCode.get() == b.unknownCode.get();
}

namespace {

template <typename Alternative>
const Alternative& form(const CertificateSetting& setting, const char* field) {
  // Testing by pointer lets a wrong form raise FieldAccessError with the field's name in place of
  // the variant's own exception. The returned reference points into setting and is valid only
  // while that object lives and keeps its form.
  if (const auto* a = std::get_if<Alternative>(&setting)) return *a;
  throw base::FieldAccessError(field);
}

}  // namespace

const base::Deferred<int>& encryptionStrength(const CertificateSetting& setting) {
  // The return type is spelled out because a lambda would otherwise return a copy, leaving the
  // caller with a reference to a dead temporary. Both forms must have a member of this name.
  return std::visit([](const auto& s) -> const base::Deferred<int>& { return s.encryptionStrength; }, setting);
}
const base::Deferred<SecurityModeType>& securityMode(const CertificateSetting& setting) {
  return std::visit([](const auto& s) -> const base::Deferred<SecurityModeType>& { return s.securityMode; }, setting);
}
// This and validityPeriod exist only in the older form; the accessors after them, from
// deviceCertificates on, exist only in the newer one. Asking the wrong form raises, so test the
// form first when it is not known.
const CertificateDetail& certificateDetail(const CertificateSetting& setting) {
  return form<LegacyCertificateSetting>(setting, "certificateDetail").certificateDetail;
}
const ValidityPeriod& validityPeriod(const CertificateSetting& setting) {
  return form<LegacyCertificateSetting>(setting, "validityPeriod").validityPeriod;
}
const std::vector<ExtendedCertificateDetail>& deviceCertificates(const CertificateSetting& setting) {
  return form<NewCertificateSetting>(setting, "deviceCertificates").deviceCertificates;
}
const base::Deferred<int>& currentDeviceCert(const CertificateSetting& setting) {
  return form<NewCertificateSetting>(setting, "currentDeviceCert").currentDeviceCert;
}
const std::optional<std::string>& protocolCerts(const CertificateSetting& setting) {
  return form<NewCertificateSetting>(setting, "protocolCerts").protocolCerts;
}
const std::vector<ExtendedCertificateDetail>& externalCertificates(const CertificateSetting& setting) {
  return form<NewCertificateSetting>(setting, "externalCertificates").externalCertificates;
}

// --- Enumeration of SecurityModeType ------------------------------------------

namespace {
// Must equal the index of WebModeUserAndAdmin. The range check, the successor and its error text
// depend on it, so a new mode at the end means changing it along with securityModesFrom and
// securityModesFromThen, which name the last mode themselves.
constexpr int lastSecurityMode = 2;
}

int securityModeIndex(SecurityModeType mode) { return static_cast<int>(mode); }

SecurityModeType securityModeFromIndex(int index) {
  // The check comes before the cast because a cast would accept any number and yield a mode
  // without a name. Index 3, for example, raises with the range (0,2) in its text.
  if (index < 0 || index > lastSecurityMode)
    throw base::ProgrammingError("toEnum{SecurityModeType}: tag (" + std::to_string(index) +
                                 ") is outside of enumeration's range (0," + std::to_string(lastSecurityMode) + ")");
  return static_cast<SecurityModeType>(index);
}

SecurityModeType succSecurityMode(SecurityModeType mode) {
  // Tested here so that the last mode raises its own message; otherwise the range error of
  // securityModeFromIndex would appear for index 3.
  if (securityModeIndex(mode) == lastSecurityMode)
    throw base::ProgrammingError("succ{SecurityModeType}: tried to take `succ' of last tag in enumeration");
  return securityModeFromIndex(securityModeIndex(mode) + 1);
}

SecurityModeType predSecurityMode(SecurityModeType mode) {
  if (securityModeIndex(mode) == 0)
    throw base::ProgrammingError("pred{SecurityModeType}: tried to take `pred' of first tag in enumeration");
  return securityModeFromIndex(securityModeIndex(mode) - 1);
}

std::vector<SecurityModeType> securityModesFrom(SecurityModeType from) {
  return securityModesFromTo(from, SecurityModeType::WebModeUserAndAdmin);
}

std::vector<SecurityModeType> securityModesFromTo(SecurityModeType from, SecurityModeType to) {
  std::vector<SecurityModeType> out;
  // Both ends are included. From index 1 to index 2 gives two modes, equal ends give one, and a
  // start after the end gives an empty list.
  for (int i = securityModeIndex(from); i <= securityModeIndex(to); ++i) out.push_back(securityModeFromIndex(i));
  return out;
}

std::vector<SecurityModeType> securityModesFromThenTo(SecurityModeType from, SecurityModeType then,
                                                      SecurityModeType to) {
  const int a = securityModeIndex(from);
  const int step = securityModeIndex(then) - a;
  const int bound = securityModeIndex(to);
  // A zero step would repeat the same mode until memory ran out, so it is refused even when from
  // already lies beyond to.
  if (step == 0) throw base::ProgrammingError("enumFromThenTo{SecurityModeType}: a step of zero has no end");
  std::vector<SecurityModeType> out;
  // The sign of the step chooses the comparison, and the bound is included. Indices 0, 2 with
  // bound 2 give 0 and 2; indices 2, 1 with bound 0 give 2, 1, 0. Indices stay in range because
  // the start and the bound are both valid modes.
  for (int i = a; step > 0 ? i <= bound : i >= bound; i += step) out.push_back(securityModeFromIndex(i));
  return out;
}

std::vector<SecurityModeType> securityModesFromThen(SecurityModeType from, SecurityModeType then) {
  // The direction picks which end of the enumeration is the bound. Equal modes count as upward and
  // then meet the zero-step error in securityModesFromThenTo.
  const bool up = securityModeIndex(then) >= securityModeIndex(from);
  return securityModesFromThenTo(from, then, up ? SecurityModeType::WebModeUserAndAdmin : SecurityModeType::WebModeNoSSL);
}

// --- printfToString -------------------------------------------------------------

std::string printfToString(const std::string& format, const std::vector<PrintfArg>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // The leading zero is only noted here, not skipped: the width loop reads it as a digit that
    // adds nothing, so "%05d" has zeros set and width 5.
    const bool zeros = j < format.size() && format[j] == '0';
    std::size_t width = 0;
    for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
      width = width * 10 + static_cast<std::size_t>(format[j] - '0');
    // The end of the text is tested first so that format[j] is not examined there. A lone % at the
    // end and a conversion letter other than s or d both stop here.
    if (j >= format.size() || (format[j] != 's' && format[j] != 'd') || next >= args.size())
      throw base::ProgrammingError("printfToString: the format " + format + " does not fit its arguments");
    std::string value;
    bool negative = false;
    if (format[j] == 's') {
      const auto* s = std::get_if<std::string>(&args[next]);
      if (!s) throw base::ProgrammingError("printfToString: %s needs a text");
      value = *s;
    } else {
      const auto* n = std::get_if<std::int64_t>(&args[next]);
      if (!n) throw base::ProgrammingError("printfToString: %d needs an integer");
      negative = *n < 0;
      value = std::to_string(*n);
      // The sign is cut from the text instead of negating the number, because the smallest 64-bit
      // value has no positive counterpart.
      if (negative) value.erase(0, 1);
    }
    ++next;
    // The sign counts towards the width. For -42, "%05d" has length 3 and fill 2 and writes
    // "-0042", with the sign before the zeros, while "%5d" writes two spaces and then "-42". A
    // value longer than the width is written whole.
    const std::size_t length = value.size() + (negative ? 1 : 0);
    const std::size_t fill = width > length ? width - length : 0;
    // Zero filling applies to numbers only; a %s with a leading zero in its width is still filled
    // with spaces.
    if (zeros && format[j] == 'd') {
      out += negative ? "-" : "";
      out.append(fill, '0');
    } else {
      out.append(fill, ' ');
      out += negative ? "-" : "";
    }
    out += value;
    // Leaves i on the conversion letter, and the loop's own increment then steps past it.
    i = j;
  }
  return out;
}

// --- Report texts ---------------------------------------------------------------

namespace {

// The two overloads choose the argument type, so a %s format needs the text one and a %d format
// the integer one; a mismatch raises in printfToString.
std::string line(const char* format, const std::string& value) { return printfToString(format, {value}); }
std::string line(const char* format, std::int64_t value) { return printfToString(format, {value}); }

// At least width digits, zero-filled; a minus sign comes before them.
std::string padded(std::int64_t value, std::size_t width) {
  // The width counts digits only, unlike in printfToString: -5 with width 2 gives "-05" here but
  // "-5" from "%02d". Longer numbers are not cut.
  std::string digits = std::to_string(value);
  const bool negative = value < 0;
  if (negative) digits.erase(0, 1);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return (negative ? "-" : "") + digits;
}

// A line feed ends a line and does not open another: "a\n" gives one line, "a\n\nb" gives three
// with an empty one in the middle, and an empty text gives none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

// Puts line feeds between lines only, so a caller that appends more text has to end the last line
// itself.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// An unknown kind or state: "Reserved " and its number.  A code text that was
// no number leaves nothing after "Reserved ": the name never fails, so the
// rest of a certificate's text is still written.
std::string reserved(const base::Deferred<int>& code) {
  return "Reserved " + (code.ok() ? std::to_string(code.get()) : std::string());
}

}  // namespace

std::string showSecurityMode(SecurityModeType mode) {
  // There is no default label. A mode added without its own case would drop out of the switch and
  // be shown as "User and Admin".
  switch (mode) {
    case SecurityModeType::WebModeNoSSL: return "No SSL";
    case SecurityModeType::WebModeAdminOnly: return "Admin Only";
    case SecurityModeType::WebModeUserAndAdmin: break;
  }
  return "User and Admin";
}

std::string showCertificateType(const CertificateType& type) {
  switch (type.kind) {
    case CertificateType::RootCertificate: return "Root Certificate of Internet CA";
    case CertificateType::IntermediateCertificate: return "Intermediate Certificate of trusted CA";
    case CertificateType::TrustedEndEntityCertficate: return "Trusted EE (End Entity)";
    case CertificateType::UnauthorizedCertificate: return "Unauthorized Certificate";
    // Leaves the switch for the numbered text, so an unknown kind with code 7 is shown as
    // "Reserved 7".
    case CertificateType::UnknownCertificate: break;
  }
  return reserved(type.unknownCode);
}

std::string showRegistrationState(const RegistrationState& state) {
  switch (state.kind) {
    case RegistrationState::RegStateOnlyRegistration: return "Only Registration";
    case RegistrationState::RegStateRequestingCertificate: return "Requesting Certificate";
    case RegistrationState::RegStateUnknown: break;
  }
  return reserved(state.unknownCode);
}

std::string showLocalTime(const LocalTime& time) {
  // An unreadable date, hour, minute or second raises here and ends the report being written. The
  // result looks like "2024-03-05 07:09:00".
  const LocalDate& d = time.date.get();
  return padded(d.year, 4) + "-" + padded(d.month, 2) + "-" + padded(d.day, 2) + " " + padded(time.hour.get(), 2) +
         ":" + padded(time.minute.get(), 2) + ":" + padded(time.second.get(), 2);
}

std::string showCertificateDetail(const CertificateDetail& detail) {
  return joinLines({line("  Organization       : %s", detail.organization),
                    line("  Organization Unit  : %s", detail.organizationUnit),
                    line("  City               : %s", detail.locality), line("  State              : %s", detail.state),
                    line("  Country            : %s", detail.country), line("  Email              : %s", detail.email)});
}

std::string showDeviceCertificate(const ExtendedCertificateDetail& cert) {
  const std::string bar = "  |";
  const std::string rule = bar + "-------------------------+\n";
  std::string out = rule;
  // The number is right-aligned in five places so that the closing bar lines up with the box edge;
  // a longer id pushes the bar to the right.
  out += bar + line("  Certificate     : %5d|", cert.certId.get()) + "\n";
  out += rule;
  // Only one of the two is written, and the type wins when both are present.
  if (cert.certType) out += bar + line("  CertType           : %s", showCertificateType(*cert.certType)) + "\n";
  else if (cert.regState) out += bar + line("  RegType            : %s", showRegistrationState(*cert.regState)) + "\n";
  else out += bar + "  No CertType or RegType\n";
  out += bar + line("  Start Date         : %s", showLocalTime(cert.certStartDate)) + "\n";
  out += bar + line("  End Date           : %s", showLocalTime(cert.certEndDate)) + "\n";
  // Appends to out directly, so the calls below must stay after the date lines. The edge is drawn
  // from the title's length: nine dashes for "Issuer DN". The detail is split again because each
  // of its lines needs the double bar in front.
  auto box = [&](const std::string& title, const CertificateDetail& detail) {
    const std::string edge = bar + "  +" + std::string(title.size(), '-') + "+\n";
    out += edge + bar + "  |" + title + "|\n" + edge;
    for (const std::string& l : splitLines(showCertificateDetail(detail))) out += bar + bar + l + "\n";
  };
  box("Issuer DN", cert.certIssuer);
  box("Subject DN", cert.certSubject);
  return out;
}

std::string showCertificateSettings(const CertificateSetting& setting) {
  // The older form's text ends without a line feed, whereas the newer form's ends with one. In
  // both, an unreadable strength or mode raises and no text is returned.
  if (const auto* s = std::get_if<LegacyCertificateSetting>(&setting)) {
    return joinLines({showCertificateDetail(s->certificateDetail),
                      line("  Start Date         : %s", showLocalTime(s->validityPeriod.startDate)),
                      line("  End Date           : %s", showLocalTime(s->validityPeriod.endDate)),
                      line("  Encryption Strength: %d", s->encryptionStrength.get()),
                      line("  VPWC Security Mode : %s", showSecurityMode(s->securityMode.get()))});
  }
  // Any setting that reaches this point has the newer form, so std::get does not throw. The
  // protocol and external certificates are not part of the text.
  const auto& s = std::get<NewCertificateSetting>(setting);
  std::string out = joinLines({line("  Encryption Strength: %d", s.encryptionStrength.get()),
                               line("  VPWC Security Mode : %s", showSecurityMode(s.securityMode.get())),
                               line("  Current Device Certificate : %d", s.currentDeviceCert.get()),
                               "  Device Certificates", "  -------------------"});
  out += '\n';
  for (std::size_t i = 0; i < s.deviceCertificates.size(); ++i) {
    // A certificate's text already ends with a line feed, so the extra one makes an empty line
    // between two certificates but none before the first or after the last.
    if (i > 0) out += '\n';
    out += showDeviceCertificate(s.deviceCertificates[i]);
  }
  return out;
}

// --- Text forms -------------------------------------------------------------------

std::string showsPrec(int, SecurityModeType mode) { return showSecurityMode(mode); }
std::string showsPrec(int, const CertificateType& type) { return showCertificateType(type); }
std::string showsPrec(int, const RegistrationState& state) { return showRegistrationState(state); }
std::string showsPrec(int, const LocalTime& time) { return showLocalTime(time); }
std::string showsPrec(int, const CertificateDetail& detail) { return showCertificateDetail(detail); }
std::string showsPrec(int, const ExtendedCertificateDetail& cert) { return showDeviceCertificate(cert); }
std::string showsPrec(int, const CertificateSetting& setting) { return showCertificateSettings(setting); }

std::string showsPrec(int prec, const ValidityPeriod& p) {
  // The precedence goes to str, which finishes the text. The quoted names are what gets written,
  // so renaming a member does not change the output unless its string changes too. The same holds
  // for the records below.
  return base::RecordShow("ValidityPeriod").field("startDate", p.startDate).field("endDate", p.endDate).str(prec);
}

std::string showsPrec(int prec, const TCPSocketsSetting& s) {
  return base::RecordShow("TCPSocketsSetting")
      .field("socketsEnabled", s.socketsEnabled)
      .field("socketsSSL", s.socketsSSL)
      .field("socketsPort", s.socketsPort)
      .field("socketsSSLPort", s.socketsSSLPort)
      .str(prec);
}

std::string showsPrec(int prec, const WebDavSetting& s) {
  // The mode is handed over as the Deferred itself, not as a value got here.
  return base::RecordShow("WebDavSetting").field("davEnabled", s.davEnabled).field("davSSL", s.davSSL).str(prec);
}

std::string showsPrec(int prec, const AutoResetSetting& s) {
  return base::RecordShow("AutoResetSetting")
      .field("resetEnabled", s.resetEnabled)
      .field("resetTimeout", s.resetTimeout)
      .field("resetScreen", s.resetScreen)
      .str(prec);
}

std::string showsPrec(int prec, const MFPDateTime& s) {
  return base::RecordShow("MFPDateTime")
      .field("year", s.year)
      .field("month", s.month)
      .field("day", s.day)
      .field("hour", s.hour)
      .field("minute", s.minute)
      .field("tzHour", s.tzHour)
      .field("tzMinute", s.tzMinute)
      .str(prec);
}

std::string showsPrec(int prec, const XWSSetting& s) {
  return base::RecordShow("XWSSetting")
      .field("xwsEnabled", s.xwsEnabled)
      .field("webServerPortNo", s.webServerPortNo)
      .field("clientSocketEnabled", s.clientSocketEnabled)
      .field("webAPIPortNo", s.webAPIPortNo)
      .str(prec);
}

std::string showsPrec(int prec, const KioskSetting& s) {
  return base::RecordShow("KioskSetting")
      .field("kioskEnabled", s.kioskEnabled)
      .field("kioskApplication", s.kioskApplication)
      .field("kioskAllowMFPFunctions", s.kioskAllowMFPFunctions)
      .str(prec);
}

std::string showsPrec(int prec, const WebBrowserEnableSetting& s) {
  return base::RecordShow("WebBrowserEnableSetting").field("webBrowserEnabled", s.webBrowserEnabled).str(prec);
}

std::string showsPrec(int prec, const RyxSettings& s) {
  // The order of the calls is the order of the fields in the text, so keep it when adding a
  // section. The certificate settings are passed as one list, which may be empty.
  return base::RecordShow("RyxSettings")
      .field("tcpSockets", s.tcpSockets)
      .field("certificateSettings", s.certificateSettings)
      .field("davSetting", s.davSetting)
      .field("autoResetSetting", s.autoResetSetting)
      .field("soundEnabled", s.soundEnabled)
      .field("mfpDateTime", s.mfpDateTime)
      .field("xwsSettings", s.xwsSettings)
      .field("kioskSettings", s.kioskSettings)
      .field("webBrowserEnableSet", s.webBrowserEnableSet)
      .str(prec);
}

}  // namespace zell
