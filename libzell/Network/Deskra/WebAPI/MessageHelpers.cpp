/*
 * Builds and renders the SOAP envelope of a request and reads the verdict out of a reply.
 * webApiReplyError parses the reply once and runs the three readers over it in turn: a fault text
 * decides first, then the result code, and only a failing code leads to the search for its detail
 * text.
 */
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

#include "libzell/Network/Deskra/Settings.hpp"

namespace zell {

namespace {

const std::string failurePrefix = "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\MessageHelpers";

}  // namespace

XmlElement webApiEnvelope(std::vector<XmlNode> body) {
  return xmlElement("SOAP-ENV:Envelope", {{"xmlns:SOAP-ENV", soapEnvelopeNamespace}},
                    {xmlElement("SOAP-ENV:Body", std::move(body))});
}

XmlElement webApiOperationElement(const std::string& operation, std::vector<XmlNode> children) {
  return xmlElement(operation, {{"xmlns", deviceSettings().webApiNamespace}}, std::move(children));
}

std::string renderWebApiMessage(const XmlForest& document) {
  return renderXmlDocument(document, failurePrefix + ":71:5-9");
}

std::string renderWebApiMessage(const XmlElement& document) { return renderWebApiMessage(XmlForest{document}); }

// The limit goes to each nesting level, so that a single detail element with many texts is cut
// short as well.
std::vector<std::string> webApiFaultReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "e:Fault"),
      [&](pugi::xml_node fault) {
        return thenEach(
            elementsNamed(fault, "detail"), [&](pugi::xml_node detail) { return elementTexts(detail, "ErrorDetails", limit); },
            limit);
      },
      limit);
}

std::vector<base::Deferred<int>> webApiCodeReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "Result"),
      [&](pugi::xml_node result) {
        // Conversion waits until the value is read, so the number of codes is judged first: two
        // codes raise the "exactly one" error even if one of them is no number.
        return mapValues(elementTexts(result, "ResultCode", limit),
                         [](const std::string& text) { return deferredIntText(text); });
      },
      limit);
}

std::vector<ErrorPair> webApiErrorReader(pugi::xml_node root, std::size_t limit) {
  return thenEach(
      elementsNamed(root, "Result"),
      [&](pugi::xml_node result) {
        return eachCombination([](const std::string& code, const std::string& text) { return ErrorPair{readIntText(code), text}; },
                               elementTexts(result, "ResultCode", limit), elementTexts(result, "ErrDetails", limit));
      },
      limit);
}

std::optional<ErrorPair> webApiReplyError(const std::string& reply) {
  const pugi::xml_document doc = parseXmlReply(reply);
  const pugi::xml_node root = doc;
  // A limit of 2 is enough to tell one from several.
  if (auto faults = webApiFaultReader(root, 1); !faults.empty()) return ErrorPair{500, faults.front()};
  const auto code = exactlyOne(webApiCodeReader(root, 2), failurePrefix + ":58:13-20");
  // For a code such as 7 the second search pairs it with its ErrDetails text as {7, text}. A
  // Result without that text gives no pair, and exactlyOne raises.
  if (code.get() == 1) return std::nullopt;
  return exactlyOne(webApiErrorReader(root, 2),
                    failurePrefix + ":61:21-23");
}

std::string showApiError(const std::string& operation, const ErrorPair& error) {
  return operation + " - Code " + std::to_string(error.code) + "; message: " + error.text;
}

}  // namespace zell
