#pragma once
// OrbitAPI messages: the request document, its rendering, the check of a
// reply and the guard of operations that need a locked panel.
//
// One OrbitAPI call, in order:
//
//     return requireLockedOperator(info, [&] {            // only where a lock is needed
//       return callOrbitApi(device, info, "AppReqExtRebootRemoteSetup",
//                           {functionVersionElement(info.fv), operGenerator(info.operator_), ...},
//                           [](const std::string& reply) { return readMyAnswer(reply); });
//     });
//
// callOrbitApi builds apiOperationElement(operation, children), wraps it with
// orbitApiEnvelope(info, ...), renders it (renderOrbitApiMessage), posts it
// (sendOrbitApiRequest) and checks the reply (checkOrbitApiReply).  A call
// that carries a file builds the text with orbitApiRequestText and sends it
// itself.

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// --- Request ----------------------------------------------------------------

// SOAP-ENV:Envelope (declaring SOAP-ENV, SOAP-ENC, xsi, xsd) holding
// SOAP-ENV:Header > apih:AppReqHeader (ApplicationID "0", UserName and
// Password of info.apiauth, empty without one, Version 101.0) and
// SOAP-ENV:Body holding body.  Only info.apiauth is read.
XmlElement orbitApiEnvelope(const ApiInfo& info, std::vector<XmlNode> body);

// "api:" + operation, with the single attribute xmlns:api = the service
// namespace (deviceSettings().orbitApiServiceNamespace), children in order.
XmlElement apiOperationElement(const std::string& operation, std::vector<XmlNode> children);

// OperatorInfo: UserName and UserPassword for a UserLogin, AuthKey alone for
// a Lock.  NoLogin has no operator block: base::ProgrammingError, before
// anything is built or sent.
XmlElement operGenerator(const Login& login);

// FunctionVersion: ApplicationType, Major, Minor (decimal) and an empty Special.
XmlElement functionVersionElement(const FunctionVersion& fv);

// The request text of one operation: orbitApiEnvelope(info,
// {apiOperationElement(operation, children)}) rendered.
std::string orbitApiRequestText(const ApiInfo& info, const std::string& operation, std::vector<XmlNode> children);

// The request text of an OrbitAPI document (normally one envelope element):
// one line, no XML declaration, escaped as XmlWriter says.  Raises
// base::UserError "Pattern match failure in do expression at
// Network\Deskra\API\MessageHelpers:127:5-9" when writing does not yield
// exactly one text; XmlWriteError for a character XML does not allow.
std::string renderOrbitApiMessage(const XmlForest& document);
std::string renderOrbitApiMessage(const XmlElement& document);

// --- Reply --------------------------------------------------------------------

// The three readers of a reply, over the document root.  Names are matched as
// written: "e:Fault", "detail", "ErrorDetails", "Result", "ResultInfo",
// "Code", "Description".
// The texts of ErrorDetails below detail below e:Fault.
std::vector<std::string> faultDetailsReader(pugi::xml_node root, std::size_t limit = maxReaderResults);
// The ResultInfo texts below Result, each converted when read.
std::vector<base::Deferred<int>> resultInfoReader(pugi::xml_node root, std::size_t limit = maxReaderResults);
// Per Result: (Code, Description) for every Code text and Description text
// below it, the code converted when read.
struct ResultError {
  base::Deferred<int> code;
  std::string description;
};
std::vector<ResultError> resultErrorReader(pugi::xml_node root, std::size_t limit = maxReaderResults);

// The failure texts of a reply that does not establish its result.
inline constexpr const char* noSingleResultFailure =
    "Pattern match failure in do expression at Network\\Deskra\\API\\MessageHelpers:114:13-20";
inline constexpr const char* noSingleResultErrorFailure =
    "Pattern match failure in do expression at Network\\Deskra\\API\\MessageHelpers:117:21-23";

// The verdict on a reply text: (500, first fault text) for a SOAP fault;
// (Code, Description) for a ResultInfo of 2; nothing for any other
// ResultInfo.  Raises base::UserError (noSingleResultFailure) without exactly
// one ResultInfo text, base::UserError (noSingleResultErrorFailure) for a
// ResultInfo of 2 without exactly one (Code, Description) pair, and
// base::ConversionError for a ResultInfo or Code that is not a whole number.
// The HTTP status plays no part.
std::optional<ErrorPair> orbitApiReplyError(const std::string& reply);

namespace detail {
template <typename T>
struct IsExpectedWithErrorPair : std::false_type {};
template <typename T>
struct IsExpectedWithErrorPair<std::expected<T, ErrorPair>> : std::true_type {};

// The outcome of an operation whose success step returns R: R itself when it
// is already a std::expected<_, ErrorPair>, else std::expected<R, ErrorPair>.
template <typename R>
using OrbitOutcome = std::conditional_t<IsExpectedWithErrorPair<R>::value, R, std::expected<R, ErrorPair>>;
}  // namespace detail

// The whole check: the device's error pair, or successStep(reply) (run at most
// once, its exceptions passing through) when the reply reports success.
template <typename Step>
auto checkOrbitApiReply(Step&& successStep, const std::string& reply)
    -> detail::OrbitOutcome<std::decay_t<std::invoke_result_t<Step&, const std::string&>>> {
  if (auto error = orbitApiReplyError(reply)) return std::unexpected(std::move(*error));
  return successStep(reply);
}

// Builds, renders and posts one operation (extra HTTP headers: the SOAP
// content headers and SOAPAction) and checks its reply with successStep.
template <typename Step>
auto callOrbitApi(const MFPDevice& device, const ApiInfo& info, const std::string& operation,
                  std::vector<XmlNode> children, Step&& successStep) {
  const std::string request = orbitApiRequestText(info, operation, std::move(children));
  return checkOrbitApiReply(std::forward<Step>(successStep), sendOrbitApiRequest(orbitApiHeaders(), device, request));
}

// --- Locked session guard --------------------------------------------------------

// The answer to an operation that needs a locked panel under a plain login.
inline ErrorPair notLockedError() { return ErrorPair{999, "MFP not locked."}; }

// Runs operation (returning std::expected<_, ErrorPair>) unless the caller
// holds a plain UserLogin, which gets notLockedError() and nothing is sent.
// Lock and NoLogin pass.
template <typename Operation>
auto requireLockedOperator(const ApiInfo& info, Operation&& operation) -> std::invoke_result_t<Operation&> {
  if (std::holds_alternative<UserLogin>(info.operator_)) return std::unexpected(notLockedError());
  return operation();
}

}  // namespace zell
