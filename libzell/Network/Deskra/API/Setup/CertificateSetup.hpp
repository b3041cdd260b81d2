#pragma once
// AppReqExtSetCertificate: the MFP's certificate setting and web security
// mode.  Every request has the same frame; the MFP answers with a reboot
// indication.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "libzell/Network/Deskra/API/Ryx/SettingsRecords.hpp"
#include "platform/Clock.hpp"
#include "libzell/Network/Deskra/API/Ryx/Types.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// api:AppReqExtSetCertificate: FunctionVersion (fv), OperatorInfo (the
// operator block of operator_; NoLogin raises base::ProgrammingError),
// CertificationSettingType, the middle elements in order, SecurityModeType "2".
XmlElement certificateRequestFrame(const FunctionVersion& fv, const Login& operator_, const std::string& settingType,
                                   std::vector<XmlNode> middle);

// CertificateDetail with Organization, OrganizationUnit, Locality, State,
// Country and Email, in this order.
XmlElement certificateDetailElement(const CertificateDetail& detail);
// StartDate: the UTC calendar date of now (Year, Month, Day without leading
// zeros) and "00" for Hour, Minute and Second.
XmlElement startDateElement(std::chrono::system_clock::time_point now);

// The request texts.
std::string adminOnlySecurityModeRequest(const ApiInfo& info);
std::string createDeviceCertificateRequest(const ApiInfo& info, const CertificateDetail& subject,
                                           std::chrono::system_clock::time_point now);

// Sets the web security mode to admin only (setting type "7").  A plain
// UserLogin gets (999, "MFP not locked.") and nothing is sent.
std::expected<RebootType, ErrorPair> setAdminOnlySecurityMode(const MFPDevice& device, const ApiInfo& info);

// Asks the MFP to create its own device certificate (setting type "1") with
// the subject deviceSettings().deviceCertificateSubject, valid from the UTC
// date of now for 3650 days.  While the MFP is still creating one it answers
// (59, "CertificateCreating").
std::expected<RebootType, ErrorPair> createDeviceCertificate(const MFPDevice& device, const ApiInfo& info,
                                                             std::chrono::system_clock::time_point now);
// The same with the subject given by the embedding program.
std::expected<RebootType, ErrorPair> createDeviceCertificate(const MFPDevice& device, const ApiInfo& info,
                                                             const CertificateDetail& subject,
                                                             std::chrono::system_clock::time_point now);

// The answer of a settings query while the MFP is still creating its
// certificate.
inline constexpr int certificateCreatingCode = 59;
inline constexpr const char* certificateCreatingText = "CertificateCreating";

// Reads the remote-setup settings (getRyxSettings) until the MFP no longer
// answers (59, "CertificateCreating"), pausing between queries through
// clock; after timeLimit (measured on clock) the last answer is given as it
// is.  Other answers and raised errors end the wait at once.
std::expected<RyxSettings, ErrorPair> waitWhileCertificateCreating(const MFPDevice& device, const ApiInfo& info,
                                                                   platform::Clock& clock,
                                                                   std::chrono::microseconds pause,
                                                                   std::chrono::microseconds timeLimit);

}  // namespace zell
