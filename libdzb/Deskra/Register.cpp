/*
 * Registers one device with the cloud service and reads back the store key issued for it.
 * registerMfps takes a snapshot of the application state, builds the record and its JSON body,
 * posts it and passes the reply body to readRegistrationReply; findStoreKey then searches that
 * result. Replies fail in two ways: most unreadable bodies become an empty MFPRegFailure, while
 * certain wrong shapes raise ReplyFormatError, so callers must handle both. No state is changed
 * here.
 */
#include "libdzb/Deskra/Register.hpp"

#include <cmath>
#include <limits>

#include "base/Log.hpp"
#include "base/Redact.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"

namespace dzb {
namespace {

const base::Logger logger("Deskra.Register");

base::Json optionalText(const std::optional<std::string>& text) {
  return text ? base::Json(*text) : base::Json(nullptr);
}

// Used for error texts only. Signed, unsigned and floating-point values are separate types in the
// library and all fall to the default.
std::string kindName(const base::Json& v) {
  switch (v.type()) {
    case base::Json::value_t::null: return "Null";
    case base::Json::value_t::boolean: return "Bool";
    case base::Json::value_t::string: return "String";
    case base::Json::value_t::array: return "Array";
    case base::Json::value_t::object: return "Object";
    default: return "Number";
  }
}

// A member holding null is present but of the wrong type. {"serial": 7} gives: parsing "serial"
// failed, expected String, but encountered Number.
std::expected<std::string, std::string> textMember(const base::Json& object, const std::string& key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected("key \"" + key + "\" not present");
  if (!it->is_string())
    return std::unexpected("parsing \"" + key + "\" failed, expected String, but encountered " + kindName(*it));
  return it->get<std::string>();
}

std::int32_t errorCodeOf(double id) {
  // Rounds down rather than towards zero: 2.7 gives 2 and -2.5 gives -3. The limits are tested
  // before the cast because converting an out-of-range double is undefined behaviour; 3e9 gives
  // 2147483647.
  const double floored = std::floor(id);
  if (floored < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (floored > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(floored);
}

// All or nothing: one message value that is not a string discards the id as well. {"id": 12,
// "message": {"email": "bad"}} gives code 12 with one entry, and an empty message object gives the
// code with no entries.
std::optional<MFPRegFailure> readFailure(const base::Json& error) {
  if (!error.is_object()) return std::nullopt;
  const auto id = error.find("id");
  const auto message = error.find("message");
  if (id == error.end() || !id->is_number() || message == error.end() || !message->is_object()) return std::nullopt;
  MFPRegFailure failure;
  failure.errorCode = errorCodeOf(id->get<double>());
  for (const auto& [key, value] : message->items()) {
    if (!value.is_string()) return std::nullopt;
    failure.errors[key] = value.get<std::string>();
  }
  return failure;
}

}  // namespace

std::string showsPrec(int prec, const MFPReg& reg) {
  // The mask is put in place of the key, which is never handed to the builder. registerMfps logs
  // results in this form, so using field for dzbKey would write the key to the log.
  return base::RecordShow("MFPReg")
      .field("macAdd", reg.macAdd)
      .field("serial", reg.serial)
      .shown("dzbKey", base::redactedText)
      .str(prec);
}
std::string showsPrec(int prec, const MFPRegSuccess& r) {
  return base::RecordShow("MFPRegSuccess").field("linkedMFPs", r.linkedMFPs).str(prec);
}
std::string showsPrec(int prec, const MFPRegFailure& r) {
  return base::RecordShow("MFPRegFailure").field("errorCode", r.errorCode).field("errors", r.errors).str(prec);
}
std::string showsPrec(int prec, const MFPRegResult& r) {
  return std::visit([&](const auto& v) { return showsPrec(prec, v); }, r);
}

// Absent optional values are written as null, so all seven keys are present in every record.
base::Json registrationInfoToJson(const MFPRegistrationInfo& info) {
  base::Json o = base::Json::object();
  o["mac_addr"] = info.infoMacAddress;
  o["serial"] = info.infoSerial;
  o["device_name"] = info.infoDeviceName;
  o["bazar_ver"] = optionalText(info.infoStoreVersion);
  o["xws_ver"] = optionalText(info.infoXwsVersion);
  o["snmp_id"] = optionalText(info.infoSnmpId);
  o["family"] = optionalText(info.infoFamily);
  return o;
}

base::Json registrationToJson(const MFPRegistration& registration) {
  base::Json o = base::Json::object();
  base::Json mfps = base::Json::array();
  for (const auto& info : registration.regMfps) mfps.push_back(registrationInfoToJson(info));
  o["mfps"] = std::move(mfps);
  o["site_url"] = optionalText(registration.regSiteUrl);
  o["admin_email"] = optionalText(registration.regAdminEmail);
  o["clean_install"] = registration.regCleanInstall ? base::Json(*registration.regCleanInstall) : base::Json(nullptr);
  return o;
}

// Members are read in a fixed order and the first failure is the one reported, so an entry lacking
// both serial and key names only the serial.
std::expected<MFPReg, std::string> mfpRegFromJson(const base::Json& value) {
  if (!value.is_object())
    throw ReplyFormatError("register-mfps reply: an entry of \"mfps\" is " + kindName(value) + ", not an object");
  MFPReg reg;
  auto mac = textMember(value, "mac_addr");
  if (!mac) return std::unexpected(mac.error());
  auto serial = textMember(value, "serial");
  if (!serial) return std::unexpected(serial.error());
  auto key = textMember(value, "dzb_key");
  if (!key) return std::unexpected(key.error());
  return MFPReg{std::move(*mac), std::move(*serial), std::move(*key)};
}

MFPRegResult readRegistrationReply(std::string_view body) {
  const base::Json doc = base::Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return MFPRegFailure{};
  if (doc.is_array()) throw ReplyFormatError("register-mfps reply: an array where an object was expected");
  if (!doc.is_object()) return MFPRegFailure{};
  // The mere presence of "error" decides, whatever its value, and "mfps" is then not looked at. An
  // error that readFailure cannot read becomes code 0 with no texts.
  if (const auto error = doc.find("error"); error != doc.end()) return readFailure(*error).value_or(MFPRegFailure{});
  const auto mfps = doc.find("mfps");
  if (mfps == doc.end() || !mfps->is_array()) return MFPRegFailure{};
  MFPRegSuccess success;
  // Order matters for bad entries: [{}, 5] returns a failure at the first one, while [5, {}]
  // raises. An empty array is a success with no linked devices.
  for (const auto& entry : *mfps) {
    auto reg = mfpRegFromJson(entry);  // raises for an entry that is not an object
    if (!reg) return MFPRegFailure{};  // the first refused entry ends the reading
    success.linkedMFPs.push_back(std::move(*reg));
  }
  return success;
}

// Components count from 0, so those from index 10 on are kept, with a dot before all but the first
// of them. "1.2.3.4.5.6.7.8.9.10.11.12" gives "11.12"; ten components or fewer give an empty
// string.
std::string snmpIdTail(std::string_view snmpId) {
  std::string out;
  std::size_t component = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = snmpId.find('.', start);
    const std::string_view part = snmpId.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (component >= 10) {
      if (component > 10) out += '.';
      out += part;
    }
    ++component;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

MFPRegistrationInfo registrationInfoFor(const zell::MFPDevice& device, const std::string& serialno,
                                        const std::optional<std::string>& storeVersion) {
  MFPRegistrationInfo info;
  info.infoMacAddress = device.mac.get();
  info.infoSerial = serialno;
  info.infoDeviceName = device.mfpName;
  info.infoStoreVersion = storeVersion;
  // If neither version type is held, infoXwsVersion stays absent and is sent as null.
  if (const auto* v11 = std::get_if<zell::XWSv11>(&device.xwsVersion)) info.infoXwsVersion = zell::xwsVersionText(v11->version);
  if (const auto* v20 = std::get_if<zell::XWSv20>(&device.xwsVersion)) info.infoXwsVersion = zell::xwsVersionText(v20->version);
  info.infoSnmpId = snmpIdTail(device.snmpId);
  info.infoFamily = zell::showMFPFamily(device.mfpFamily);
  return info;
}

MFPRegResult registerMfps(const AppStateCell& state, const zell::MFPDevice& device, const std::string& serialno,
                          const std::string& adminEmail, const std::string& version,
                          const std::optional<std::string>& storeVersion) {
  // One copy serves the whole call, so the site URL, clean-install flag, base URL and proxy all
  // come from the same moment even if the state changes meanwhile.
  const InstallerAppState snapshot = readAppState(state);
  logger.info("Registering MFP " + serialno + " to " + adminEmail);
  MFPRegistration registration;
  registration.regMfps = {registrationInfoFor(device, serialno, storeVersion)};
  registration.regSiteUrl = snapshot.localServer;
  registration.regAdminEmail = adminEmail;
  registration.regCleanInstall = snapshot.cleanInstall;
  const std::string body = base::writeJson(registrationToJson(registration));
  logger.debug("Request for registration is " + body);

  StoreRequest request;
  request.method = "POST";
  // No separator is added between the two parts, so the base URL has to end with its own slash.
  request.url = siteBaseUrl(snapshot) + "api-1/installer/register-mfps";
  request.version = version;
  request.body = body;
  request.proxy = storeProxy(snapshot);
  const zell::http::Response reply = sendStoreRequest(request);
  // The body alone decides the outcome; the HTTP status is only logged below.
  const MFPRegResult result = readRegistrationReply(reply.body);
  // Logs the parsed result, not the raw body, which would contain the issued keys unmasked.
  logger.debug("Response from service: " + std::to_string(reply.status) + " " + base::show(result));
  return result;
}

std::optional<std::string> findStoreKey(const MFPRegResult& result, const std::string& mac, const std::string& serial) {
  const auto* success = std::get_if<MFPRegSuccess>(&result);
  if (success == nullptr) return std::nullopt;
  // The comparison is exact, so "aa:bb" does not match "AA:BB", and the first of several matches
  // wins. The returned text carries quotes and escapes, so it differs from the dzbKey field
  // itself.
  for (const auto& reg : success->linkedMFPs)
    if (reg.macAdd == mac && reg.serial == serial) return base::showStringLiteral(reg.dzbKey);
  return std::nullopt;
}

}  // namespace dzb
