/*
 * Builds the SOAP text of a device call and turns the reply into a verdict. On the way out, the
 * operation element wraps its children, the envelope adds the account header, and rendering makes
 * one string of it. On the way back, the reply is parsed once and searched for a fault, then for
 * the result number, then, if that number reports an error, for its code and description. Numbers
 * in the reply stay unconverted until the verdict needs them, so bad text fails there and not in
 * the readers.
 */
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/Settings.hpp"

namespace zell {

// --- Request ----------------------------------------------------------------

XmlElement orbitApiEnvelope(const ApiInfo& info, std::vector<XmlNode> body) {
  // Without an account, UserName and Password stay, without content.
  const XmlElement user = info.apiauth ? xmlTextElement("UserName", info.apiauth->apiuser) : xmlElement("UserName");
  const XmlElement pass = info.apiauth ? xmlTextElement("Password", info.apiauth->apipass) : xmlElement("Password");
  XmlElement header = xmlElement(
      "apih:AppReqHeader", {{"xmlns:apih", deviceSettings().orbitApiHeaderNamespace}},
      {xmlTextElement("ApplicationID", "0"), user, pass,
       xmlElement("Version", {xmlTextElement("Major", "101"), xmlTextElement("Minor", "0")})});
  // SOAP 1.1 wants Header, when present, to be the first child of Envelope, so the order of these
  // two matters.
  return xmlElement("SOAP-ENV:Envelope",
                    {{"xmlns:SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/"},
                     {"xmlns:SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/"},
                     {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
                     {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"}},
                    {xmlElement("SOAP-ENV:Header", {std::move(header)}), xmlElement("SOAP-ENV:Body", std::move(body))});
}

// The api prefix is declared on the element itself, because the envelope does not declare it.
XmlElement apiOperationElement(const std::string& operation, std::vector<XmlNode> children) {
  return xmlElement("api:" + operation, {{"xmlns:api", deviceSettings().orbitApiServiceNamespace}},
                    std::move(children));
}

XmlElement operGenerator(const Login& login) {
  if (const auto* user = std::get_if<UserLogin>(&login))
    return xmlElement("OperatorInfo",
                      {xmlTextElement("UserName", user->username), xmlTextElement("UserPassword", user->password)});
  if (const auto* lock = std::get_if<Lock>(&login))
    return xmlElement("OperatorInfo", {xmlTextElement("AuthKey", lock->key)});
  // Reached when the login is neither of the two kinds above. Callers that let NoLogin through
  // requireLockedOperator end here if they ask for an operator block.
  throw base::ProgrammingError("operGenerator: NoLogin has no operator block");
}

XmlElement functionVersionElement(const FunctionVersion& fv) {
  return xmlElement("FunctionVersion",
                    {xmlTextElement("ApplicationType", std::to_string(fv.apptype.get())),
                     xmlTextElement("Major", std::to_string(fv.major.get())),
                     xmlTextElement("Minor", std::to_string(fv.minor.get())), xmlElement("Special")});
}

std::string orbitApiRequestText(const ApiInfo& info, const std::string& operation, std::vector<XmlNode> children) {
  return renderOrbitApiMessage(orbitApiEnvelope(info, {apiOperationElement(operation, std::move(children))}));
}

std::string renderOrbitApiMessage(const XmlForest& document) {
  return renderXmlDocument(document, "Pattern match failure in do expression at Network\\Deskra\\API\\MessageHelpers:127:5-9");
}

std::string renderOrbitApiMessage(const XmlElement& document) { return renderOrbitApiMessage(XmlForest{document}); }

// --- Reply --------------------------------------------------------------------

std::vector<std::string> faultDetailsReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "e:Fault"),
      [&](pugi::xml_node fault) {
        return thenEach(
            elementsNamed(fault, "detail"),
            [&](pugi::xml_node detail) { return elementTexts(detail, "ErrorDetails", limit); }, limit);
      },
      limit);
}

// Text that is not a number still counts as a result here; it raises only when get() is called on
// it.
std::vector<base::Deferred<int>> resultInfoReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "Result"),
      [&](pugi::xml_node result) { return mapValues(elementTexts(result, "ResultInfo", limit), deferredIntText); },
      limit);
}

std::vector<ResultError> resultErrorReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "Result"),
      [&](pugi::xml_node result) {
        // Pairs are made within one Result, so a code is not matched with another Result's
        // description. Two codes and one description below the same Result give two errors.
        return eachCombination(
            [](const std::string& code, const std::string& text) { return ResultError{deferredIntText(code), text}; },
            elementTexts(result, "Code", limit), elementTexts(result, "Description", limit));
      },
      limit);
}

std::optional<ErrorPair> orbitApiReplyError(const std::string& reply) {
  // One parse serves the three readers; none of them changes the tree.
  const pugi::xml_document doc = parseXmlReply(reply);
  // Only a handle into doc, so doc has to outlive the readers. What they return holds its own
  // strings.
  const pugi::xml_node root = doc;
  // Faults come first because a fault reply without a ResultInfo would otherwise raise
  // noSingleResultFailure. A fault that yields no ErrorDetails text falls through to the result
  // check.
  if (auto faults = faultDetailsReader(root, 1); !faults.empty()) return ErrorPair{500, faults.front()};
  // A limit of 2 is enough to tell one from several.  The count comes first,
  // then the conversion.
  const int result = exactlyOne(resultInfoReader(root, 2), noSingleResultFailure).get();
  // Only 2 leads on to Code and Description; with 1, for example, they are not looked at, even if
  // present.
  if (result != 2) return std::nullopt;
  const ResultError error = exactlyOne(resultErrorReader(root, 2), noSingleResultErrorFailure);
  // With ResultInfo 2, Code "5" and Description "Busy", the answer is (5, "Busy").
  return ErrorPair{error.code.get(), error.description};
}

}  // namespace zell
