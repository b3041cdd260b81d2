/*
 * Sends an administrator's address to the store and turns the JSON reply into a Verification.
 * verifyAdminEmail takes one snapshot of the state for both URL and proxy, sends the request, and
 * hands the body to readVerificationReply, which parses it and leaves the member checks to
 * verificationFromJson.
 */
#include "libdzb/Deskra/VerifyEmail.hpp"

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"

namespace dzb {
namespace {

const base::Logger logger("Deskra.VerifyEmail");

}  // namespace

std::string showsPrec(int prec, const Verification& v) {
  return base::RecordShow("Verification").field("validEmail", v.validEmail).field("accountExists", v.accountExists).str(prec);
}

std::optional<Verification> verificationFromJson(const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto valid = value.find("valid");
  // The types are strict: "true" as a string or 1 as a number is rejected. Additional members are
  // ignored.
  if (valid == value.end() || !valid->is_boolean()) return std::nullopt;
  const auto exists = value.find("exists");
  if (exists == value.end() || !exists->is_boolean()) return std::nullopt;
  return Verification{valid->get<bool>(), exists->get<bool>()};
}

std::optional<Verification> readVerificationReply(std::string_view body) {
  // With exceptions turned off, malformed text yields a discarded value, so a bad reply gives
  // nothing instead of raising.
  const base::Json doc = base::Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return verificationFromJson(doc);
}

std::optional<Verification> verifyAdminEmail(const AppStateCell& state, const std::string& address,
                                             const std::string& version) {
  const InstallerAppState snapshot = readAppState(state);
  logger.info("Verifying email " + address);
  // Method and authentication stay at their defaults, GET and on.
  StoreRequest request;
  request.url = siteBaseUrl(snapshot) + "api-1/installer/verify-email?email=" + zell::http::percentEncode(address);
  request.version = version;
  request.proxy = storeProxy(snapshot);
  const zell::http::Response reply = sendStoreRequest(request);
  // The body alone decides the result; the status is only logged.
  const std::optional<Verification> result = readVerificationReply(reply.body);
  logger.debug("Response from service: " + std::to_string(reply.status) + " " + base::show(result));
  return result;
}

}  // namespace dzb
