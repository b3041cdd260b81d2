/*
 * Turns the reply to a remote-setup request into one settings record and answers small questions
 * about that record. Under readRyxSettings, section readers return lists of candidate values, and
 * the lists are combined so that an empty list from a required section leaves no record. Optional
 * sections put one absent or default value in their list instead, which keeps the combination
 * alive. The query path builds the request, sends it, and accepts the reply only when exactly one
 * record comes out. Values held as Deferred report a bad text when they are got, so a conversion
 * error can first appear in the query functions at the end.
 */
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"

#include <algorithm>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

namespace zell {

namespace {

// Compares the whole text and converts nothing, so "1", "02" and an empty text are all false and
// an odd flag cannot make a reader fail.
bool flag(const std::string& text) { return text == "2"; }

template <typename T>
std::vector<T> capped(std::vector<T> xs, std::size_t limit) {
  // The test matters because resize would also lengthen a list, filling it with default values.
  // With a limit of 2, three values keep their first two and one value stays one.
  if (xs.size() > limit) xs.resize(limit);
  return xs;
}

// For each element found by name below node, reader's values, at most limit.
template <typename Reader>
auto eachSection(pugi::xml_node node, const char* name, Reader reader, std::size_t limit) {
  // The limit goes to each reader call as well as to the joined list, so a single section with
  // many combinations stops early instead of building values that would be dropped.
  return thenEach(elementsNamed(node, name), [&](pugi::xml_node s) { return reader(s, limit); }, limit);
}

// Keeps an optional element from emptying a combination: no texts become one absent value. A text
// that is no number still counts as present, and its failure shows when the value is got.
std::vector<std::optional<base::Deferred<int>>> optionalInts(const std::vector<std::string>& texts) {
  std::vector<std::optional<base::Deferred<int>>> out;
  for (const auto& t : texts) out.emplace_back(deferredIntText(t));
  if (out.empty()) out.emplace_back(std::nullopt);
  return out;
}

// The month must already lie in 1 to 12, because it indexes the table directly. The century rule
// gives February 29 days in 2000 and 2024 but 28 in 1900 and 2023.
int monthLength(std::int64_t year, int month) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : lengths[month - 1];
}

// The year and month are settled before the day because the day's upper bound depends on both. The
// texts "2023", "2", "31" give 28 February, month "13" becomes 12 and day "0" becomes 1. The year
// itself is not limited. Clamping the month also keeps the table lookup in monthLength within
// bounds.
LocalDate clampedDate(const std::string& year, const std::string& month, const std::string& day) {
  LocalDate d;
  d.year = readIntegerText(year);
  d.month = std::clamp(readIntText(month), 1, 12);
  d.day = std::clamp(readIntText(day), 1, monthLength(d.year, d.month));
  return d;
}

}  // namespace

// --- Shared steps -------------------------------------------------------------

std::vector<std::string> textOrEmpty(std::vector<std::string> texts) { return orDefault(std::move(texts), std::string()); }

SecurityModeType getSecurityMode(const std::string& text) {
  if (text == "1") return SecurityModeType::WebModeNoSSL;
  if (text == "2") return SecurityModeType::WebModeAdminOnly;
  if (text == "3") return SecurityModeType::WebModeUserAndAdmin;
  throw base::ConversionError("getSecurityMode: no security mode code");
}

SSLSupport getMode(const std::string& text) {
  if (text == "1") return SSLSupport::SSLNone;
  if (text == "2") return SSLSupport::SSLOnly;
  if (text == "3") return SSLSupport::SSLAndPlain;
  throw base::ConversionError(
      "Network\\Deskra\\API\\Ryx\\Settings:(332,9)-(334,33): Non-exhaustive patterns in function getMode\n");
}

// An unlisted code is not an error here, unlike in the two mode functions above. Text "7" gives
// the unknown kind carrying 7, and a text that is no number gives the unknown kind with a code
// that fails when got.
CertificateType certificateTypeFromText(const std::string& text) {
  if (text == "1") return CertificateType::RootCertificate;
  if (text == "2") return CertificateType::IntermediateCertificate;
  if (text == "3") return CertificateType::TrustedEndEntityCertficate;
  if (text == "4") return CertificateType::UnauthorizedCertificate;
  return CertificateType::unknown(deferredIntText(text));
}

RegistrationState registrationStateFromText(const std::string& text) {
  if (text == "1") return RegistrationState::RegStateOnlyRegistration;
  if (text == "2") return RegistrationState::RegStateRequestingCertificate;
  return RegistrationState::unknown(deferredIntText(text));
}

std::vector<CertificateDetail> readCertificateDetail(pugi::xml_node elem) {
  auto field = [&](const char* name) { return textOrEmpty(childElementText(elem, name)); };
  // The texts fill CertificateDetail by position, so the order of these six lists must match the
  // order of its members. Since textOrEmpty leaves no list empty, there is at least one record;
  // two Organization children with single other fields give two.
  return eachCombination(
      [](const auto&... texts) { return CertificateDetail{texts...}; }, field("Organization"),
      field("OrganizationUnit"), field("Locality"), field("State"), field("Country"), field("Email"));
}

std::vector<LocalTime> readLocalTime(pugi::xml_node elem) {
  return eachCombination(
      [](const std::string& y, const std::string& mo, const std::string& d, const std::string& h,
         const std::string& mi, const std::string& s) {
        // Year, month and day share one Deferred because the day cannot be checked without the
        // other two, so one bad text among them spoils the whole date. Hour, minute and second
        // fail separately and are not clamped.
        return LocalTime{base::Deferred<LocalDate>::from([&] { return clampedDate(y, mo, d); }), deferredIntText(h),
                         deferredIntText(mi), deferredIntText(s)};
      },
      childElementText(elem, "Year"), childElementText(elem, "Month"), childElementText(elem, "Day"),
      childElementText(elem, "Hour"), childElementText(elem, "Minute"), childElementText(elem, "Second"));
}

// --- Certificate section ---------------------------------------------------------

std::vector<ValidityPeriod> readValidityPeriod(pugi::xml_node elem) {
  // Each start is paired with each end, so two StartDate children and one EndDate give two
  // periods. A date element lacking, say, its Second child reads as no time at all and leaves no
  // period.
  return eachCombination([](const LocalTime& s, const LocalTime& e) { return ValidityPeriod{s, e}; },
                         thenEach(childElements(elem, "StartDate"), readLocalTime),
                         thenEach(childElements(elem, "EndDate"), readLocalTime));
}

std::vector<ExtendedCertificateDetail> readDeviceCertificateDetail(pugi::xml_node elem) {
  // The kind and the state may be missing, so each list gets one absent entry when its element is
  // not there. The other fields of the record have no such fallback.
  std::vector<std::optional<CertificateType>> kinds;
  for (const auto& t : childElementText(elem, "CertificateType")) kinds.emplace_back(certificateTypeFromText(t));
  if (kinds.empty()) kinds.emplace_back(std::nullopt);
  std::vector<std::optional<RegistrationState>> states;
  for (const auto& t : childElementText(elem, "RegistrationState")) states.emplace_back(registrationStateFromText(t));
  if (states.empty()) states.emplace_back(std::nullopt);
  // An IssuerDN or SubjectDN element without children still counts, as a detail of empty texts,
  // whereas a missing element empties its list and drops the certificate. The same holds for a
  // missing CertificateID or date.
  return eachCombination(
      [](const std::string& id, const std::optional<CertificateType>& kind,
         const std::optional<RegistrationState>& state, const CertificateDetail& issuer,
         const CertificateDetail& subject, const LocalTime& start, const LocalTime& end) {
        return ExtendedCertificateDetail{deferredIntText(id), kind, state, issuer, subject, start, end};
      },
      childElementText(elem, "CertificateID"), kinds, states,
      thenEach(childElements(elem, "IssuerDN"), readCertificateDetail),
      thenEach(childElements(elem, "SubjectDN"), readCertificateDetail),
      thenEach(childElements(elem, "StartDate"), readLocalTime), thenEach(childElements(elem, "EndDate"), readLocalTime));
}

namespace {

// The elements named name strictly below elem (elem itself not counted).
std::vector<pugi::xml_node> below(pugi::xml_node elem, const char* name) {
  // The search starts at the children, since starting at elem would let elem match its own name.
  return thenEach(std::vector<pugi::xml_node>(elem.children().begin(), elem.children().end()),
                  [&](pugi::xml_node child) { return elementsNamed(child, name); });
}

std::vector<std::string> textsBelow(pugi::xml_node elem, const char* name) {
  return thenEach(below(elem, name), elementText);
}

// Wraps the conversion so that an unlisted mode does not stop the reading of the setting; the
// ConversionError comes when the mode is got.
base::Deferred<SecurityModeType> deferredSecurityMode(const std::string& text) {
  return base::Deferred<SecurityModeType>::from([&] { return getSecurityMode(text); });
}

std::vector<CertificateSetting> readLegacyShape(pugi::xml_node elem, std::size_t limit) {
  // The CertificateDetail must be a direct child, but the period, strength and mode are looked for
  // at any depth below elem. Finding none of any one of the four gives no setting.
  return eachCombinationUpTo(
      limit,
      [](const CertificateDetail& subject, const ValidityPeriod& period, const std::string& strength,
         const std::string& mode) -> CertificateSetting {
        return LegacyCertificateSetting{subject, period, deferredIntText(strength), deferredSecurityMode(mode)};
      },
      thenEach(childElements(elem, "CertificateDetail"), readCertificateDetail),
      thenEach(below(elem, "ValidityPeriod"), readValidityPeriod), textsBelow(elem, "EncryptionStrengthType"),
      textsBelow(elem, "SecurityModeType"));
}

std::vector<CertificateSetting> readNewShape(pugi::xml_node elem, std::size_t limit) {
  // The certificate list is one value that every combination copies: at most
  // limit copies, within the reader's budget.
  const std::vector<std::vector<ExtendedCertificateDetail>> certificates{
      thenEach(below(elem, "DeviceCertificateDetail"), readDeviceCertificateDetail)};
  // The strength, mode and CertificateID are taken from direct children only. That keeps the
  // setting's own CertificateID, the current certificate, apart from the ids inside the
  // DeviceCertificateDetail elements. The certificates list has exactly one entry, so a setting
  // without device certificates is still returned, with an empty inner list.
  return eachCombinationUpTo(
      limit,
      [](const std::string& strength, const std::string& mode, const std::vector<ExtendedCertificateDetail>& certs,
         const std::string& current) -> CertificateSetting {
        return NewCertificateSetting{deferredIntText(strength), deferredSecurityMode(mode), certs,
                                     deferredIntText(current), std::nullopt, {}};
      },
      childElementText(elem, "EncryptionStrengthType"), childElementText(elem, "SecurityModeType"), certificates,
      childElementText(elem, "CertificateID"));
}

}  // namespace

std::vector<CertificateSetting> readCertificateSetting(pugi::xml_node elem, std::size_t limit) {
  // One match is enough to choose the shape, hence the limit of 1. The choice is final: when the
  // older shape then lacks a field, the newer reader is not tried.
  if (!childElements(elem, "CertificateDetail", 1).empty()) return readLegacyShape(elem, limit);
  return readNewShape(elem, limit);
}

std::vector<std::vector<CertificateSetting>> readCertificateSettings(pugi::xml_node root, std::size_t limit) {
  // The outer braces make a list of one, so a reply without certificate settings contributes an
  // empty inner list and does not remove the whole record. The limit counts per element: with
  // limit 2, three elements can give six settings.
  return {thenEach(elementsNamed(root, "CertificateSetting"),
                   [&](pugi::xml_node e) { return readCertificateSetting(e, limit); })};
}

// --- Other sections ---------------------------------------------------------------

std::vector<TCPSocketsSetting> readTcpSocketsSetting(pugi::xml_node root, std::size_t limit) {
  auto one = [](pugi::xml_node s, std::size_t most) {
    // Only the SSL port has a fallback, the text "0". A section without Enable, UseSsl or PortNo
    // yields nothing, and through readRyxSettings that means no record.
    return eachCombinationUpTo(
        most,
        [](const std::string& enable, const std::string& ssl, const std::string& port, const std::string& sslPort) {
          return TCPSocketsSetting{flag(enable), flag(ssl), deferredIntText(port), deferredIntText(sslPort)};
        },
        elementTexts(s, "Enable"), elementTexts(s, "UseSsl"), elementTexts(s, "PortNo"),
        orDefault(elementTexts(s, "SslPortNo"), std::string("0")));
  };
  return eachSection(root, "TcpSocketSetting", one, limit);
}

std::vector<std::optional<WebDavSetting>> readWebDavSetting(pugi::xml_node root, std::size_t limit) {
  auto one = [](pugi::xml_node s, std::size_t most) {
    return eachCombinationUpTo(
        most, [](const std::string& enable, const std::string& mode) -> std::optional<WebDavSetting> {
          return WebDavSetting{flag(enable), base::Deferred<SSLSupport>::from([&] { return getMode(mode); })};
        },
        elementTexts(s, "Enable"), elementTexts(s, "UseSslSettingType"));
  };
  // A section missing either text yields nothing, just like a reply with no section, and both end
  // as the one absent value. The lambda above returns an optional so that its results and this
  // default share a type.
  return orDefault(eachSection(root, "WebDAVSetting", one, limit), std::optional<WebDavSetting>());
}

std::vector<AutoResetSetting> readAutoResetSetting(pugi::xml_node section, std::size_t limit) {
  const auto resets = childElements(section, "AutoReset");
  // The enable and time texts are gathered separately from all AutoReset children, so two such
  // children with both fields give four combinations, not two. The lambda takes the screen first
  // because its list comes first, although it is the last member of the record.
  return eachCombinationUpTo(
      limit,
      [](const std::optional<base::Deferred<int>>& screen, const std::string& enable, const std::string& time) {
        return AutoResetSetting{flag(enable), deferredIntText(time), screen};
      },
      optionalInts(childElementText(section, "PriorityFunction")),
      thenEach(resets, [](pugi::xml_node r) { return childElementText(r, "Enable"); }),
      thenEach(resets, [](pugi::xml_node r) { return childElementText(r, "Time"); }));
}

std::vector<MFPDateTime> readMFPDateTime(pugi::xml_node section, std::size_t limit) {
  const auto zones = childElements(section, "TimeZone");
  // The seven texts go into MFPDateTime by position, so a list added or moved here shifts the
  // fields after it. Looking only at direct children keeps the clock's Hour and Minute apart from
  // those inside TimeZone.
  return eachCombinationUpTo(
      limit, [](const auto&... texts) { return MFPDateTime{deferredIntText(texts)...}; },
      childElementText(section, "Year"), childElementText(section, "Month"), childElementText(section, "Day"),
      childElementText(section, "Hour"), childElementText(section, "Minute"),
      thenEach(zones, [](pugi::xml_node z) { return childElementText(z, "Hour"); }),
      thenEach(zones, [](pugi::xml_node z) { return childElementText(z, "Minute"); }));
}

std::vector<std::string> readSoundSetting(pugi::xml_node root, std::size_t limit) {
  // The default "1" is not the flag text for true, so a reply that says nothing about sound ends
  // up with sound off in readRyxSettings.
  return orDefault(thenEach(elementsNamed(root, "SoundSetting"),
                            [&](pugi::xml_node s) { return thenEach(below(s, "Enable"), elementText, limit); }, limit),
                   std::string("1"));
}

std::vector<XWSSetting> readXwsSection(pugi::xml_node section, std::size_t limit) {
  return eachCombinationUpTo(
      limit,
      [](const std::string& enable, const std::string& port, const std::string& client,
         const std::optional<base::Deferred<int>>& apiPort) {
        return XWSSetting{flag(enable), deferredIntText(port), flag(client), apiPort};
      },
      childElementText(section, "SettingEnable"), childElementText(section, "WebServerPortNo"),
      childElementText(section, "ClientSocketEnable"), optionalInts(childElementText(section, "ApplicationPortNo")));
}

std::vector<KioskSetting> readKioskSection(pugi::xml_node section, std::size_t limit) {
  // Three outcomes are kept apart: true, false, and absent when no MfpBasicFunction child has an
  // Enable text.
  std::vector<std::optional<bool>> allow;
  for (pugi::xml_node f : childElements(section, "MfpBasicFunction"))
    for (const auto& t : childElementText(f, "Enable")) allow.emplace_back(flag(t));
  if (allow.empty()) allow.emplace_back(std::nullopt);
  return eachCombinationUpTo(
      limit,
      [](const std::string& enable, const std::optional<base::Deferred<int>>& app, const std::optional<bool>& mfp) {
        return KioskSetting{flag(enable), app, mfp};
      },
      childElementText(section, "Enable"), optionalInts(childElementText(section, "BootApplicationNo")), allow);
}

std::vector<WebBrowserEnableSetting> readWebBrowserSection(pugi::xml_node section, std::size_t limit) {
  // With a single field there is nothing to combine, so the limit is applied afterwards by cutting
  // the list.
  return capped(mapValues(childElementText(section, "Enable"),
                          [](const std::string& t) { return WebBrowserEnableSetting{flag(t)}; }),
                limit);
}

namespace {

// Present values of a section, or one absent value when none reads.
template <typename T>
std::vector<std::optional<T>> optionalSection(const std::vector<T>& values) {
  // Without the absent entry, one unreported optional section would empty the combination and lose
  // the whole record. A section that is present but incomplete looks the same as a missing one.
  std::vector<std::optional<T>> out(values.begin(), values.end());
  if (out.empty()) out.emplace_back(std::nullopt);
  return out;
}

}  // namespace

std::vector<RyxSettings> readRyxSettings(pugi::xml_node root, std::size_t limit) {
  // The sections that may read nothing come first: then there is no record,
  // and the other sections (the certificate settings above all) are not read.
  const auto tcp = readTcpSocketsSetting(root, limit);
  if (tcp.empty()) return {};
  const auto resets = eachSection(root, "SystemAutoResetSetting", readAutoResetSetting, limit);
  if (resets.empty()) return {};
  const auto clocks = eachSection(root, "DateTimeSetting", readMFPDateTime, limit);
  if (clocks.empty()) return {};
  return eachCombinationUpTo(
      limit,
      [](const TCPSocketsSetting& tcp, const std::optional<WebDavSetting>& dav,
         const std::vector<CertificateSetting>& certs, const AutoResetSetting& reset, const std::string& sound,
         const MFPDateTime& clock, const std::optional<XWSSetting>& xws, const std::optional<KioskSetting>& kiosk,
         const std::optional<WebBrowserEnableSetting>& browser) {
        // The candidates arrive with the WebDAV setting before the certificates, but the record
        // takes the certificates first; check both orders when adding a section.
        return RyxSettings{tcp, certs, dav, reset, flag(sound), clock, xws, kiosk, browser};
      },
      tcp, readWebDavSetting(root, limit), readCertificateSettings(root, limit), resets, readSoundSetting(root, limit),
      clocks, optionalSection(eachSection(root, "XWSSetting", readXwsSection, limit)),
      optionalSection(eachSection(root, "SpecifiedApplicationMode", readKioskSection, limit)),
      optionalSection(eachSection(root, "WebBrowserEnableSetting", readWebBrowserSection, limit)));
}

// --- The query ----------------------------------------------------------------------

std::string getRemoteSetupRequest(const ApiInfo& info) {
  return orbitApiRequestText(info, "AppReqExtGetRemoteSetup",
                             {functionVersionElement(info.fv), operGenerator(info.operator_)});
}

// Repeated elements can therefore make a reply fail: a second PortNo in the socket section gives
// two candidates and so two records. Several CertificateSetting elements do not, because they are
// gathered into one list.
RyxSettings readRemoteSetupReply(const std::string& reply) {
  // A limit of 2 per section tells one from several.
  return exactlyOne(runXmlReader([](pugi::xml_node root) { return readRyxSettings(root, 2); }, reply),
                    ryxSettingsFailure);
}

std::expected<RyxSettings, ErrorPair> getRyxSettings(const MFPDevice& device, const ApiInfo& info) {
  // The request is built inside the callback, so an operator refused by the lock check causes
  // neither a request text nor any traffic.
  return requireLockedOperator(info, [&]() -> std::expected<RyxSettings, ErrorPair> {
    const std::string request = getRemoteSetupRequest(info);
    return checkOrbitApiReply(readRemoteSetupReply, sendOrbitApiRequest(orbitApiHeaders(), device, request));
  });
}

// --- Queries ---------------------------------------------------------------------------

bool certificateUsesSsl(const CertificateSetting& setting) {
  return securityMode(setting).get() != SecurityModeType::WebModeNoSSL;
}

bool settingsUseSsl(const RyxSettings& settings) {
  // The emptiness test is needed because all_of is true for an empty range. The scan stops at the
  // first setting without SSL, so a bad mode after it is not converted and raises nothing.
  return !settings.certificateSettings.empty() &&
         std::all_of(settings.certificateSettings.begin(), settings.certificateSettings.end(), certificateUsesSsl);
}

bool davUsesSsl(const RyxSettings& settings) {
  // Looks at the mode alone; davEnabled plays no part. The section must be tested first, as davSSL
  // exists only inside it.
  return settings.davSetting && settings.davSetting->davSSL.get() != SSLSupport::SSLNone;
}

std::optional<bool> xwsClientSocketEnabled(const RyxSettings& settings) {
  // An absent result means the section was not reported, which callers can tell from a reported
  // false.
  if (!settings.xwsSettings) return std::nullopt;
  return settings.xwsSettings->clientSocketEnabled;
}

int resetScreenOrDefault(const MFPDevice& device, const RyxSettings& settings) {
  // The default below covers a missing screen only. A reported text that is no number fails in get
  // and does not fall through to it.
  if (settings.autoResetSetting.resetScreen) return settings.autoResetSetting.resetScreen->get();
  return familyIn(device.mfpFamily, deprecatedFamilies) ? 3 : 2;
}

std::optional<bool> deviceXwsEnabled(const RyxSettings& settings) {
  if (!settings.xwsSettings) return std::nullopt;
  return settings.xwsSettings->xwsEnabled;
}

bool hasCertificateSettings(const RyxSettings& settings) { return !settings.certificateSettings.empty(); }

std::optional<base::Deferred<int>> xwsWebApiPort(const RyxSettings& settings) {
  // The result is absent in two cases: no section at all, or a section without an
  // ApplicationPortNo.
  if (!settings.xwsSettings) return std::nullopt;
  return settings.xwsSettings->webAPIPortNo;
}

std::optional<base::Deferred<int>> kioskApplicationIfEnabled(const RyxSettings& settings) {
  // A disabled kiosk hides its application number even when the device reported one.
  if (!settings.kioskSettings || !settings.kioskSettings->kioskEnabled) return std::nullopt;
  return settings.kioskSettings->kioskApplication;
}

}  // namespace zell
