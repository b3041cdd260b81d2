/*
 * Builds and sends the two certificate setting requests and waits for the MFP to finish creating a
 * certificate. Both requests share certificateRequestFrame and differ in setting type and middle
 * elements; after the login check they go through one helper that reads the reboot indication.
 * Creation and waiting are separate calls: createDeviceCertificate does not wait, so a caller that
 * needs the finished certificate follows it with waitWhileCertificateCreating, which polls the
 * settings query.
 */
#include "libzell/Network/Deskra/API/Setup/CertificateSetup.hpp"

#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/API/Ryx/Settings.hpp"
#include "libzell/Network/Deskra/Settings.hpp"

namespace zell {

XmlElement certificateRequestFrame(const FunctionVersion& fv, const Login& operator_, const std::string& settingType,
                                   std::vector<XmlNode> middle) {
  std::vector<XmlNode> children{functionVersionElement(fv), operGenerator(operator_),
                                xmlTextElement("CertificationSettingType", settingType)};
  // With an empty middle, as for type "7", the security mode follows the setting type directly.
  // The nodes can be moved out because middle is this function's own copy.
  for (auto& m : middle) children.push_back(std::move(m));
  // Sent in both requests, so creating a certificate also carries this security mode.
  children.push_back(xmlTextElement("SecurityModeType", "2"));
  return apiOperationElement("AppReqExtSetCertificate", std::move(children));
}

XmlElement certificateDetailElement(const CertificateDetail& detail) {
  return xmlElement("CertificateDetail",
                    {xmlTextElement("Organization", detail.organization),
                     xmlTextElement("OrganizationUnit", detail.organizationUnit),
                     xmlTextElement("Locality", detail.locality), xmlTextElement("State", detail.state),
                     xmlTextElement("Country", detail.country), xmlTextElement("Email", detail.email)});
}

XmlElement startDateElement(std::chrono::system_clock::time_point now) {
  // system_clock counts in UTC, so the floor to days gives the UTC date, which can differ from the
  // local one: at 23:30 UTC a zone two hours ahead is already on the next day.
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
  return xmlElement("StartDate", {xmlTextElement("Year", std::to_string(static_cast<int>(date.year()))),
                                  xmlTextElement("Month", std::to_string(static_cast<unsigned>(date.month()))),
                                  xmlTextElement("Day", std::to_string(static_cast<unsigned>(date.day()))),
                                  xmlTextElement("Hour", "00"), xmlTextElement("Minute", "00"),
                                  xmlTextElement("Second", "00")});
}

std::string adminOnlySecurityModeRequest(const ApiInfo& info) {
  return renderOrbitApiMessage(orbitApiEnvelope(info, {certificateRequestFrame(info.fv, info.operator_, "7", {})}));
}

std::string createDeviceCertificateRequest(const ApiInfo& info, const CertificateDetail& subject,
                                           std::chrono::system_clock::time_point now) {
  return renderOrbitApiMessage(orbitApiEnvelope(
      info, {certificateRequestFrame(info.fv, info.operator_, "1",
                                     {certificateDetailElement(subject), startDateElement(now),
                                      xmlTextElement("ValidityPeriod", "3650"),
                                      xmlTextElement("EncryptionStrengthType", "2")})}));
}

namespace {

std::expected<RebootType, ErrorPair> sendCertificateRequest(const MFPDevice& device, const std::string& request) {
  return readRebootType(sendOrbitApiRequest(orbitApiHeaders(), device, request));
}

}  // namespace

std::expected<RebootType, ErrorPair> setAdminOnlySecurityMode(const MFPDevice& device, const ApiInfo& info) {
  return requireLockedOperator(info, [&] { return sendCertificateRequest(device, adminOnlySecurityModeRequest(info)); });
}

std::expected<RebootType, ErrorPair> createDeviceCertificate(const MFPDevice& device, const ApiInfo& info,
                                                             std::chrono::system_clock::time_point now) {
  // The configured subject is fetched before the login check, which runs in the overload called
  // here.
  return createDeviceCertificate(device, info, deviceSettings().deviceCertificateSubject, now);
}

std::expected<RebootType, ErrorPair> createDeviceCertificate(const MFPDevice& device, const ApiInfo& info,
                                                             const CertificateDetail& subject,
                                                             std::chrono::system_clock::time_point now) {
  return requireLockedOperator(
      info, [&] { return sendCertificateRequest(device, createDeviceCertificateRequest(info, subject, now)); });
}

std::expected<RyxSettings, ErrorPair> waitWhileCertificateCreating(const MFPDevice& device, const ApiInfo& info,
                                                                   platform::Clock& clock,
                                                                   std::chrono::microseconds pause,
                                                                   std::chrono::microseconds timeLimit) {
  const auto start = clock.now();
  for (;;) {
    auto settings = getRyxSettings(device, info);
    // Code and text must both match; 59 with another text ends the wait. Testing !settings first
    // matters, since error() may not be read while a value is held.
    const bool creating = !settings && settings.error() == ErrorPair{certificateCreatingCode, certificateCreatingText};
    // The limit is tested after the query, so there is at least one query even with a limit of
    // zero, and the wait can overrun. With a pause of 5 s, a limit of 12 s and instant answers,
    // queries run at 0, 5, 10 and 15 s, and the last answer is returned.
    if (!creating || clock.now() - start >= timeLimit) return settings;
    clock.sleepFor(pause);
  }
}

}  // namespace zell
