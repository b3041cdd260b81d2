#pragma once
// The records of the MFP's remote-setup settings (the answer to
// AppReqExtGetRemoteSetup) and of its web server certificates, with their text
// forms, equality and the enumeration of the web security mode.  The readers
// and the query itself are in Settings.hpp; this half holds no XML and no
// network, so the library's settings can name a CertificateDetail.
//
// Numbers, codes and dates read from a reply are base::Deferred: the record is
// built whatever the text held, and a text that does not convert raises its
// error where the field is first read (.get()), also when the record is
// compared or shown.
//
// CertificateSetting = std::variant<LegacyCertificateSetting,
// NewCertificateSetting>.  The type keeps the name CertificateSetting; its
// older-shape alternative (subject, validity period, strength, mode) is
// LegacyCertificateSetting, its newer-shape alternative (strength, mode and a
// list of device certificates) NewCertificateSetting.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace zell {

// --- Certificates -----------------------------------------------------------

// The subject or issuer of a certificate, six texts as the device sent them.
struct CertificateDetail {
  std::string organization;
  std::string organizationUnit;
  std::string locality;
  std::string state;
  std::string country;
  std::string email;
  friend bool operator==(const CertificateDetail&, const CertificateDetail&) = default;
};

// A calendar date of the proleptic Gregorian calendar.
struct LocalDate {
  std::int64_t year = 0;
  int month = 1;  // 1..12
  int day = 1;    // 1..length of the month
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

// A date and a time of day without time zone.  The date (year, month and day
// together), the hour, the minute and the second convert separately.
struct LocalTime {
  base::Deferred<LocalDate> date;
  base::Deferred<int> hour;
  base::Deferred<int> minute;
  base::Deferred<int> second;  // whole seconds
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// The web security mode; the device's codes "1", "2", "3" in this order.
enum class SecurityModeType : std::uint8_t { WebModeNoSSL, WebModeAdminOnly, WebModeUserAndAdmin };

struct ValidityPeriod {
  LocalTime startDate;
  LocalTime endDate;
  friend bool operator==(const ValidityPeriod&, const ValidityPeriod&) = default;
};

// The kind of a device certificate.  Unknown carries the code as a number,
// converted when read.
struct CertificateType {
  enum Kind : std::uint8_t {
    RootCertificate,
    IntermediateCertificate,
    TrustedEndEntityCertficate,
    UnauthorizedCertificate,
    UnknownCertificate,
  };
  Kind kind;
  base::Deferred<int> unknownCode = 0;  // UnknownCertificate only

  CertificateType(Kind k) : kind(k) {}  // NOLINT: a named kind converts implicitly
  static CertificateType unknown(base::Deferred<int> code) {
    CertificateType t(UnknownCertificate);
    t.unknownCode = std::move(code);
    return t;
  }
  // The same kind; for UnknownCertificate, the same number.
  friend bool operator==(const CertificateType& a, const CertificateType& b);
};

// The registration state of a device certificate; Unknown as above.
struct RegistrationState {
  enum Kind : std::uint8_t { RegStateOnlyRegistration, RegStateRequestingCertificate, RegStateUnknown };
  Kind kind;
  base::Deferred<int> unknownCode = 0;  // RegStateUnknown only

  RegistrationState(Kind k) : kind(k) {}  // NOLINT: a named state converts implicitly
  static RegistrationState unknown(base::Deferred<int> code) {
    RegistrationState s(RegStateUnknown);
    s.unknownCode = std::move(code);
    return s;
  }
  friend bool operator==(const RegistrationState& a, const RegistrationState& b);
};

// One device certificate of the newer shape.
struct ExtendedCertificateDetail {
  base::Deferred<int> certId;
  std::optional<CertificateType> certType;
  std::optional<RegistrationState> regState;
  CertificateDetail certIssuer;
  CertificateDetail certSubject;
  LocalTime certStartDate;
  LocalTime certEndDate;
  friend bool operator==(const ExtendedCertificateDetail&, const ExtendedCertificateDetail&) = default;
};

struct LegacyCertificateSetting {
  CertificateDetail certificateDetail;
  ValidityPeriod validityPeriod;
  base::Deferred<int> encryptionStrength;
  base::Deferred<SecurityModeType> securityMode;
  friend bool operator==(const LegacyCertificateSetting&, const LegacyCertificateSetting&) = default;
};

struct NewCertificateSetting {
  base::Deferred<int> encryptionStrength;
  base::Deferred<SecurityModeType> securityMode;
  std::vector<ExtendedCertificateDetail> deviceCertificates;
  base::Deferred<int> currentDeviceCert;
  std::optional<std::string> protocolCerts;                      // always absent as read
  std::vector<ExtendedCertificateDetail> externalCertificates;  // always empty as read
  friend bool operator==(const NewCertificateSetting&, const NewCertificateSetting&) = default;
};

using CertificateSetting = std::variant<LegacyCertificateSetting, NewCertificateSetting>;

// Field accessors of the alternatives.  The form-specific ones raise
// base::FieldAccessError naming the field on the other form.
const base::Deferred<int>& encryptionStrength(const CertificateSetting& setting);
const base::Deferred<SecurityModeType>& securityMode(const CertificateSetting& setting);
const CertificateDetail& certificateDetail(const CertificateSetting& setting);
const ValidityPeriod& validityPeriod(const CertificateSetting& setting);
const std::vector<ExtendedCertificateDetail>& deviceCertificates(const CertificateSetting& setting);
const base::Deferred<int>& currentDeviceCert(const CertificateSetting& setting);
const std::optional<std::string>& protocolCerts(const CertificateSetting& setting);
const std::vector<ExtendedCertificateDetail>& externalCertificates(const CertificateSetting& setting);

// --- The other sections -----------------------------------------------------

struct TCPSocketsSetting {
  bool socketsEnabled = false;
  bool socketsSSL = false;
  base::Deferred<int> socketsPort = 0;
  base::Deferred<int> socketsSSLPort = 0;
  friend bool operator==(const TCPSocketsSetting&, const TCPSocketsSetting&) = default;
};

struct WebDavSetting {
  bool davEnabled = false;
  base::Deferred<SSLSupport> davSSL = SSLSupport::SSLNone;
  friend bool operator==(const WebDavSetting&, const WebDavSetting&) = default;
};

struct AutoResetSetting {
  bool resetEnabled = false;
  base::Deferred<int> resetTimeout = 0;
  std::optional<base::Deferred<int>> resetScreen;
  friend bool operator==(const AutoResetSetting&, const AutoResetSetting&) = default;
};

struct MFPDateTime {
  base::Deferred<int> year = 0;
  base::Deferred<int> month = 0;
  base::Deferred<int> day = 0;
  base::Deferred<int> hour = 0;
  base::Deferred<int> minute = 0;
  base::Deferred<int> tzHour = 0;
  base::Deferred<int> tzMinute = 0;
  friend bool operator==(const MFPDateTime&, const MFPDateTime&) = default;
};

struct XWSSetting {
  bool xwsEnabled = false;
  base::Deferred<int> webServerPortNo = 0;
  bool clientSocketEnabled = false;
  std::optional<base::Deferred<int>> webAPIPortNo;
  friend bool operator==(const XWSSetting&, const XWSSetting&) = default;
};

struct KioskSetting {
  bool kioskEnabled = false;
  std::optional<base::Deferred<int>> kioskApplication;
  std::optional<bool> kioskAllowMFPFunctions;
  friend bool operator==(const KioskSetting&, const KioskSetting&) = default;
};

struct WebBrowserEnableSetting {
  bool webBrowserEnabled = false;
  friend bool operator==(const WebBrowserEnableSetting&, const WebBrowserEnableSetting&) = default;
};

// All remote-setup settings of one MFP.
struct RyxSettings {
  TCPSocketsSetting tcpSockets;
  std::vector<CertificateSetting> certificateSettings;
  std::optional<WebDavSetting> davSetting;
  AutoResetSetting autoResetSetting;
  bool soundEnabled = false;
  MFPDateTime mfpDateTime;
  std::optional<XWSSetting> xwsSettings;
  std::optional<KioskSetting> kioskSettings;
  std::optional<WebBrowserEnableSetting> webBrowserEnableSet;
  friend bool operator==(const RyxSettings&, const RyxSettings&) = default;
};

// --- Enumeration of SecurityModeType ------------------------------------------
// Numbers 0, 1, 2.  Out-of-range steps raise base::ProgrammingError with the
// enumeration's messages ("succ{SecurityModeType}: tried to take `succ' of
// last tag in enumeration", "pred{...}", "toEnum{SecurityModeType}: tag (n)
// is outside of enumeration's range (0,2)").

int securityModeIndex(SecurityModeType mode);
SecurityModeType securityModeFromIndex(int index);
SecurityModeType succSecurityMode(SecurityModeType mode);
SecurityModeType predSecurityMode(SecurityModeType mode);
std::vector<SecurityModeType> securityModesFrom(SecurityModeType from);
std::vector<SecurityModeType> securityModesFromTo(SecurityModeType from, SecurityModeType to);
// Arithmetic sequences; a zero step (from == then) raises base::ProgrammingError.
std::vector<SecurityModeType> securityModesFromThen(SecurityModeType from, SecurityModeType then);
std::vector<SecurityModeType> securityModesFromThenTo(SecurityModeType from, SecurityModeType then,
                                                      SecurityModeType to);

// --- Report texts ---------------------------------------------------------------
// Lines are joined with LF alone.

// printf-style formatting with %s (a text), %d (an integer) and a width
// ("%5d", "%02d": spaces, or zeros after any minus sign); "%%" is a percent
// sign.  A longer value is written whole.  A conversion without a matching
// argument, or of the wrong kind, raises base::ProgrammingError.
using PrintfArg = std::variant<std::string, std::int64_t>;
std::string printfToString(const std::string& format, const std::vector<PrintfArg>& args);

std::string showSecurityMode(SecurityModeType mode);        // "No SSL", "Admin Only", "User and Admin"
// The unknown kind and state give "Reserved " and the number, or "Reserved "
// alone when the code text was no number; these names never fail.
std::string showCertificateType(const CertificateType& type);
std::string showRegistrationState(const RegistrationState& state);
// "YYYY-MM-DD hh:mm:ss", the year zero-padded to four digits.
std::string showLocalTime(const LocalTime& time);
// Six label lines, no LF after the last.
std::string showCertificateDetail(const CertificateDetail& detail);
// The boxed block of one device certificate, every line ending in LF.
std::string showDeviceCertificate(const ExtendedCertificateDetail& cert);
// The report text of one certificate setting, either form.
std::string showCertificateSettings(const CertificateSetting& setting);

// --- Text forms (base/Show.hpp) ---------------------------------------------------
// The certificate records show their report texts, never in parentheses; the
// other records their record form.

std::string showsPrec(int prec, SecurityModeType mode);
std::string showsPrec(int prec, const CertificateType& type);
std::string showsPrec(int prec, const RegistrationState& state);
std::string showsPrec(int prec, const LocalTime& time);
std::string showsPrec(int prec, const CertificateDetail& detail);
std::string showsPrec(int prec, const ExtendedCertificateDetail& cert);
std::string showsPrec(int prec, const CertificateSetting& setting);
std::string showsPrec(int prec, const ValidityPeriod& period);
std::string showsPrec(int prec, const TCPSocketsSetting& s);
std::string showsPrec(int prec, const WebDavSetting& s);
std::string showsPrec(int prec, const AutoResetSetting& s);
std::string showsPrec(int prec, const MFPDateTime& s);
std::string showsPrec(int prec, const XWSSetting& s);
std::string showsPrec(int prec, const KioskSetting& s);
std::string showsPrec(int prec, const WebBrowserEnableSetting& s);
std::string showsPrec(int prec, const RyxSettings& s);

}  // namespace zell
