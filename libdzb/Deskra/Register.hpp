#pragma once
// Linking an MFP to the administrator's account at the cloud service
// ("api-1/installer/register-mfps"): the records that travel with the call,
// their JSON forms, the reply reader, the call and the store-key lookup.
//
// MFPRegResult = std::variant<MFPRegSuccess, MFPRegFailure>.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Json.hpp"
#include "libdzb/Deskra/AppState.hpp"
#include "libzell/Network/Deskra/Types.hpp"

namespace dzb {

// One MFP as the service is told about it.
struct MFPRegistrationInfo {
  std::string infoMacAddress;                   // "mac_addr"
  std::string infoSerial;                       // "serial"
  std::string infoDeviceName;                   // "device_name"
  std::optional<std::string> infoStoreVersion;  // "bazar_ver"
  std::optional<std::string> infoXwsVersion;    // "xws_ver"
  std::optional<std::string> infoSnmpId;        // "snmp_id"
  std::optional<std::string> infoFamily;        // "family"
  friend bool operator==(const MFPRegistrationInfo&, const MFPRegistrationInfo&) = default;
};

// The request body.
struct MFPRegistration {
  std::vector<MFPRegistrationInfo> regMfps;  // "mfps"
  std::optional<std::string> regSiteUrl;     // "site_url"
  std::optional<std::string> regAdminEmail;  // "admin_email"
  std::optional<bool> regCleanInstall;       // "clean_install"
  friend bool operator==(const MFPRegistration&, const MFPRegistration&) = default;
};

// One linked MFP of the reply, with the store key issued for it.
struct MFPReg {
  std::string macAdd;  // "mac_addr"
  std::string serial;  // "serial"
  std::string dzbKey;  // "dzb_key"; a secret: masked in the text form
  friend bool operator==(const MFPReg&, const MFPReg&) = default;
};
// MFPReg {macAdd = "..", serial = "..", dzbKey = ***}
std::string showsPrec(int prec, const MFPReg& reg);

struct MFPRegSuccess {
  std::vector<MFPReg> linkedMFPs;
  friend bool operator==(const MFPRegSuccess&, const MFPRegSuccess&) = default;
};
struct MFPRegFailure {
  std::int32_t errorCode = 0;
  std::map<std::string, std::string> errors;
  friend bool operator==(const MFPRegFailure&, const MFPRegFailure&) = default;
};
using MFPRegResult = std::variant<MFPRegSuccess, MFPRegFailure>;
std::string showsPrec(int prec, const MFPRegSuccess& r);
std::string showsPrec(int prec, const MFPRegFailure& r);
std::string showsPrec(int prec, const MFPRegResult& r);

// A reply of the wrong shape: a top-level array, or an "mfps" element that is
// not an object.  Raised to the caller of registerMfps, not turned into a
// failed registration.
class ReplyFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

base::Json registrationInfoToJson(const MFPRegistrationInfo& info);
base::Json registrationToJson(const MFPRegistration& registration);

// One reply entry; a reading failure carries its reason.  A value that is
// not an object raises ReplyFormatError.
std::expected<MFPReg, std::string> mfpRegFromJson(const base::Json& value);

// The reply body as a result: the failure form when the object has "error",
// else the success form from "mfps"; a body that does not decode gives
// MFPRegFailure{0, {}}.  Raises ReplyFormatError (see above).
MFPRegResult readRegistrationReply(std::string_view body);

// The SNMP identifier's components after the tenth, joined with ".".
std::string snmpIdTail(std::string_view snmpId);

// The registration record of one MFP.
MFPRegistrationInfo registrationInfoFor(const zell::MFPDevice& device, const std::string& serialno,
                                        const std::optional<std::string>& storeVersion);

// Registers the MFP with the administrator's account.  serialno is the
// device information's serial number.  Raises HttpClientError (invalid URL,
// transport, TLS, time-out) and ReplyFormatError.
MFPRegResult registerMfps(const AppStateCell& state, const zell::MFPDevice& device, const std::string& serialno,
                          const std::string& adminEmail, const std::string& version,
                          const std::optional<std::string>& storeVersion);

// The key of the first linked MFP with exactly this MAC address and serial
// number, in string-literal form ("\"key\""); none for a failure or no match.
std::optional<std::string> findStoreKey(const MFPRegResult& result, const std::string& mac, const std::string& serial);

}  // namespace dzb
