#pragma once
// The MFP's remote-setup settings: the query AppReqExtGetRemoteSetup, the
// readers of its reply sections, and small queries on the settings record.
// The records themselves are in SettingsRecords.hpp.
//
// Every reader takes one node of the parsed reply and returns every value it
// finds (XmlReply.hpp's vocabulary): a record built from several fields is
// returned once per combination of its fields' texts, so a missing field gives
// no record and a repeated one several.  Names are compared as written,
// prefix included.  Flags are true exactly for the text "2"; numbers, codes
// and dates convert when the field is first read.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "libzell/Network/Deskra/API/Ryx/SettingsRecords.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"

namespace zell {

// --- Shared steps -------------------------------------------------------------

// The texts of elem's direct children named name, or one empty text when
// there is none.
std::vector<std::string> textOrEmpty(std::vector<std::string> texts);

// "1", "2", "3" (exactly) give the three modes; any other text raises
// base::ConversionError.
SecurityModeType getSecurityMode(const std::string& text);
// "1", "2", "3" (exactly) give SSLNone, SSLOnly, SSLAndPlain; any other text
// raises base::ConversionError with the getMode text.
SSLSupport getMode(const std::string& text);
// "1".."4" the named kinds; any other text Unknown with the text's number.
CertificateType certificateTypeFromText(const std::string& text);
// "1", "2" the named states; any other text Unknown with the text's number.
RegistrationState registrationStateFromText(const std::string& text);

// Organization, OrganizationUnit, Locality, State, Country, Email children;
// a missing one is the empty text.  At least one record.
std::vector<CertificateDetail> readCertificateDetail(pugi::xml_node elem);
// Year, Month, Day, Hour, Minute, Second children; none when one is missing.
// The month and day are brought into range.
std::vector<LocalTime> readLocalTime(pugi::xml_node elem);

// --- Certificate section ---------------------------------------------------------

std::vector<ValidityPeriod> readValidityPeriod(pugi::xml_node elem);
std::vector<ExtendedCertificateDetail> readDeviceCertificateDetail(pugi::xml_node elem);
// One CertificateSetting element, either shape (a direct CertificateDetail
// child selects the older shape); at most limit values.
std::vector<CertificateSetting> readCertificateSetting(pugi::xml_node elem, std::size_t limit = maxReaderResults);
// Exactly one value: every certificate setting of the reply, in order, at
// most limit from each CertificateSetting element.
std::vector<std::vector<CertificateSetting>> readCertificateSettings(pugi::xml_node root,
                                                                     std::size_t limit = maxReaderResults);

// --- Other sections ---------------------------------------------------------------
// The section readers search from the node they are given; each returns at
// most limit values.

std::vector<TCPSocketsSetting> readTcpSocketsSetting(pugi::xml_node root, std::size_t limit = maxReaderResults);
// One absent value when no section reads.
std::vector<std::optional<WebDavSetting>> readWebDavSetting(pugi::xml_node root, std::size_t limit = maxReaderResults);
std::vector<AutoResetSetting> readAutoResetSetting(pugi::xml_node section, std::size_t limit = maxReaderResults);
std::vector<MFPDateTime> readMFPDateTime(pugi::xml_node section, std::size_t limit = maxReaderResults);
// At least one text ("1" when the reply has none).
std::vector<std::string> readSoundSetting(pugi::xml_node root, std::size_t limit = maxReaderResults);
std::vector<XWSSetting> readXwsSection(pugi::xml_node section, std::size_t limit = maxReaderResults);
std::vector<KioskSetting> readKioskSection(pugi::xml_node section, std::size_t limit = maxReaderResults);
std::vector<WebBrowserEnableSetting> readWebBrowserSection(pugi::xml_node section,
                                                           std::size_t limit = maxReaderResults);

// One RyxSettings per combination of the section candidates (at most limit;
// none, without reading the rest, when the TCP socket, auto-reset or date
// section reads nothing).
std::vector<RyxSettings> readRyxSettings(pugi::xml_node root, std::size_t limit = maxReaderResults);

// --- The query ----------------------------------------------------------------------

inline constexpr const char* ryxSettingsFailure =
    "Pattern match failure in do expression at Network\\Deskra\\API\\Ryx\\Settings:406:5-14";

// The request text of AppReqExtGetRemoteSetup (FunctionVersion, OperatorInfo).
std::string getRemoteSetupRequest(const ApiInfo& info);

// The success step: the one RyxSettings of a reply; base::UserError
// (ryxSettingsFailure) for none or several.
RyxSettings readRemoteSetupReply(const std::string& reply);

// Asks the MFP for all its remote-setup settings.  A plain UserLogin gets
// (999, "MFP not locked.") and nothing is sent; NoLogin raises from the
// operator block; the device's fault and error result come back as pairs.
std::expected<RyxSettings, ErrorPair> getRyxSettings(const MFPDevice& device, const ApiInfo& info);

// --- Queries ---------------------------------------------------------------------------

// The security mode is not WebModeNoSSL (either form).
bool certificateUsesSsl(const CertificateSetting& setting);
// At least one certificate setting, and every one uses SSL.
bool settingsUseSsl(const RyxSettings& settings);
// A WebDAV section whose mode is not SSLNone.
bool davUsesSsl(const RyxSettings& settings);
std::optional<bool> xwsClientSocketEnabled(const RyxSettings& settings);
// The reported reset screen, else 3 for the deprecated families, else 2.
int resetScreenOrDefault(const MFPDevice& device, const RyxSettings& settings);
std::optional<bool> deviceXwsEnabled(const RyxSettings& settings);
bool hasCertificateSettings(const RyxSettings& settings);
std::optional<base::Deferred<int>> xwsWebApiPort(const RyxSettings& settings);
std::optional<base::Deferred<int>> kioskApplicationIfEnabled(const RyxSettings& settings);

}  // namespace zell
