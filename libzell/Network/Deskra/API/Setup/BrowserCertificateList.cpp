/*
 * Asks the MFP for its browser certificates of one type and turns the XML reply into records. The
 * query passes the login check, the request text is sent, and the reply check hands an accepted
 * reply to the readers, which nest: list, then entry, then names and validity. The readers return
 * vectors, where an empty vector means that a part was missing and removes the enclosing entry
 * from the result. Certificate IDs stay deferred until something calls get().
 */
#include "libzell/Network/Deskra/API/Setup/BrowserCertificateList.hpp"

#include "base/Show.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

namespace zell {

std::string showsPrec(int prec, const DN& dn) {
  return base::RecordShow("DN")
      .field("commonName", dn.commonName)
      .field("orgUnit", dn.orgUnit)
      .field("org", dn.org)
      .field("country", dn.country)
      .str(prec);
}

// The issuer and the enabled flag are left out of the listing. The ID is converted here, so an
// entry whose ID text is no number is read without complaint and raises its error at this get().
std::string showsPrec(int, const Certificate& c) {
  const std::string crlf = "\r\n";
  return " Certificate ID " + std::to_string(c.certificateId.get()) + ":" + crlf + "  Subject:" + crlf +
         "   Common Name       : " + c.certificateSubject.commonName + crlf +
         "   Organization Unit : " + c.certificateSubject.orgUnit + crlf +
         "   Organization      : " + c.certificateSubject.org + crlf +
         "   Country           : " + c.certificateSubject.country + crlf + "  Serial Number: " + c.certificateSerial +
         crlf + "  Valid until  : " + c.certificateValidity + crlf;
}

// The four searches must stay in the member order of DN, because the texts fill it by position and
// a swap of two strings would still compile.
std::vector<DN> readDN(pugi::xml_node elem) {
  return eachCombination([](const auto&... texts) { return DN{texts...}; }, elementTexts(elem, "CommonName"),
                         elementTexts(elem, "OrganizationalUnit"), elementTexts(elem, "Organization"),
                         elementTexts(elem, "Country"));
}

std::vector<std::string> readValidity(pugi::xml_node elem) {
  return eachCombination(
      [](const std::string& y, const std::string& mo, const std::string& d, const std::string& h,
         const std::string& mi, const std::string& s) { return y + "-" + mo + "-" + d + " " + h + ":" + mi + ":" + s; },
      elementTexts(elem, "Year"), elementTexts(elem, "Month"), elementTexts(elem, "Day"), elementTexts(elem, "Hour"),
      elementTexts(elem, "Minute"), elementTexts(elem, "Second"));
}

std::vector<Certificate> readCertificate(pugi::xml_node elem) {
  return eachCombination(
      [](const std::string& id, const std::string& enable, const DN& issuer, const DN& subject,
         const std::string& serial, const std::string& validity) {
        // Exactly "2" means enabled; other text, even "02", counts as not enabled.
        return Certificate{deferredIntText(id), enable == "2", issuer, subject, serial, validity};
      },
      elementTexts(elem, "CertificateID"), elementTexts(elem, "Enable"),
      thenEach(elementsNamed(elem, "IssuerDN"), readDN), thenEach(elementsNamed(elem, "SubjectDN"), readDN),
      elementTexts(elem, "SerialNumber"), thenEach(elementsNamed(elem, "Validity"), readValidity));
}

std::vector<std::vector<Certificate>> readBrowserCertificateList(pugi::xml_node root) {
  // The outer braces wrap the entries in one more vector, so a reply without entries gives one
  // empty list rather than no result, and exactlyOne in the query accepts it.
  return {thenEach(elementsNamed(root, "BrowserCertificateDetails"), readCertificate)};
}

std::string browserCertificateListRequest(const ApiInfo& info, int certificateType) {
  return orbitApiRequestText(info, "AppReqExtGetBrowserCertificateList",
                             {functionVersionElement(info.fv), operGenerator(info.operator_),
                              xmlTextElement("CertificateType", std::to_string(certificateType))});
}

std::expected<std::vector<Certificate>, ErrorPair> getBrowserCertificateList(const MFPDevice& device,
                                                                             const ApiInfo& info, int certificateType) {
  return requireLockedOperator(info, [&]() -> std::expected<std::vector<Certificate>, ErrorPair> {
    const std::string request = browserCertificateListRequest(info, certificateType);
    return checkOrbitApiReply(
        [](const std::string& reply) {
          return exactlyOne(runXmlReader(readBrowserCertificateList, reply), browserCertificateListFailure);
        },
        sendOrbitApiRequest(orbitApiHeaders(), device, request));
  });
}

}  // namespace zell
