#pragma once
// XWS web-service messages: the SOAP envelope of a request, its rendering,
// the check of a reply and the text of a failed request.
//
// An operation builds webApiEnvelope({webApiOperationElement("GetAppList",
// {...})}), renders it with renderWebApiMessage, posts it and hands the
// reply text to checkWebApiReply with its own success step.

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <pugixml.hpp>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

inline constexpr const char* soapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// SOAP-ENV:Envelope (declaring only xmlns:SOAP-ENV) > SOAP-ENV:Body > body.
XmlElement webApiEnvelope(std::vector<XmlNode> body);

// The operation element, unprefixed, with the single attribute xmlns = the
// web-API namespace (deviceSettings().webApiNamespace) and children in order.
XmlElement webApiOperationElement(const std::string& operation, std::vector<XmlNode> children);

// The request text: as renderOrbitApiMessage, with its own failure text.
std::string renderWebApiMessage(const XmlForest& document);
std::string renderWebApiMessage(const XmlElement& document);

// The three searches of a reply, each over the document root.  Names are
// matched as written: "e:Fault", "detail", "ErrorDetails", "Result",
// "ResultCode", "ErrDetails".
// The texts of ErrorDetails inside detail inside e:Fault.
std::vector<std::string> webApiFaultReader(pugi::xml_node root, std::size_t limit = maxReaderResults);
// The ResultCode texts inside Result, each converted as readIntText (the
// failure kept until the value is read).
std::vector<base::Deferred<int>> webApiCodeReader(pugi::xml_node root, std::size_t limit = maxReaderResults);
// Per Result: (ResultCode, ErrDetails) for every code text and detail text.
std::vector<ErrorPair> webApiErrorReader(pugi::xml_node root, std::size_t limit = maxReaderResults);

// The verdict on a reply: an ErrorPair for a fault (500, fault text) or a
// result code other than 1 (code, ErrDetails text); nothing for success.
// Raises base::UserError when the reply holds no single ResultCode, or no
// single ErrDetails for a failing code, and base::ConversionError for a
// ResultCode that is not an integer.
std::optional<ErrorPair> webApiReplyError(const std::string& reply);

// The whole check: the error pair, or successStep(reply) (whose exceptions
// pass through) when the reply holds no fault and result code 1.
template <typename Step>
auto checkWebApiReply(Step&& successStep, const std::string& reply)
    -> std::expected<std::decay_t<std::invoke_result_t<Step&, const std::string&>>, ErrorPair> {
  if (auto error = webApiReplyError(reply)) return std::unexpected(std::move(*error));
  return successStep(reply);
}

// "<operation> - Code <code>; message: <text>"
std::string showApiError(const std::string& operation, const ErrorPair& error);

}  // namespace zell
