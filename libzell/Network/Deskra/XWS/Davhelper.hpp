#pragma once
// The MFP's WebDAV storage below /DAV/XWS: the access check, the platform's
// configuration file, the recursive delete, the folder listing and the
// default WebDAV passwords.  Logs through "Network.Deskra.XWS.Davhelper".

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Deferred.hpp"
#include "libzell/Network/Deskra/HttpUtil.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlReply.hpp"
#include "platform/Clock.hpp"

namespace zell {

// ---- access check ----------------------------------------------------------

// The methods the storage allows on /DAV/XWS/ (OPTIONS over https, no login):
// the Allow header's text, (0, "Allow not found.") or (status, "Unavailable").
std::expected<std::string, ErrorPair> davAllowedMethods(std::string_view host);

// PUTs /DAV/XWS/connecttest with the account and DELETEs it again.  A PUT
// that does not succeed gives its own reply pair (the DELETE is still sent to
// clean up); otherwise the DELETE's reply pair.
DavReply davConnectionTest(const MFPDevice& device, const ServiceComm& account);

// ---- configuration file ----------------------------------------------------

// The text of /DAV/XWS/.xws_config for the device's family (no I/O).
std::string xwsConfigText(const MFPDevice& device, const std::string& davPassword, bool debug);

// Writes /DAV/XWS/.xws_config with one PUT; the reply pair whatever its
// status.  A password holding CR or LF is refused (base::IOError) before
// anything is sent.
DavReply writeXwsConfig(const MFPDevice& device, const ServiceComm& account, bool debug);

// ---- listing ---------------------------------------------------------------

struct DavFolder {
  std::string name;  // the href as the server sent it
  std::string creationdate;
  std::string lastUpdateDate;
  friend bool operator==(const DavFolder&, const DavFolder&) = default;
  friend auto operator<=>(const DavFolder&, const DavFolder&) = default;
};

struct DavFile {
  std::string name;
  std::string contentType;
  // The content length, read when first used ("no parse" for a bad text).
  base::Deferred<std::optional<std::int64_t>> size = std::optional<std::int64_t>{};
  std::string creationDate;
  std::string lastUpdateDate;
  friend bool operator==(const DavFile&, const DavFile&) = default;
  friend std::strong_ordering operator<=>(const DavFile& a, const DavFile& b);
};

// One entry of a folder listing; folders order before files.
using DavEntry = std::variant<DavFolder, DavFile>;

std::string showsPrec(int prec, const DavFolder& folder);
std::string showsPrec(int prec, const DavFile& file);
std::string showsPrec(int prec, const DavEntry& entry);

// Field access across both kinds; a field the kind lacks throws
// base::FieldAccessError.
const std::string& name(const DavEntry& entry);
const std::string& lastUpdateDate(const DavEntry& entry);
const std::string& creationdate(const DavEntry& entry);
const std::string& contentType(const DavEntry& entry);
std::optional<std::int64_t> size(const DavEntry& entry);
const std::string& creationDate(const DavEntry& entry);

// Reads the D:response elements of a multistatus reply (prefix D as
// written), in document order.
std::vector<DavEntry> davEntryReader(pugi::xml_node root);
// The entries of a PROPFIND reply body (an empty body gives none).
std::vector<DavEntry> readDavEntries(const std::string& body);

// Leaves out the entries naming the folder itself: path minus its last
// character, path, path + "/".
std::vector<DavEntry> dropSelfEntry(std::string_view path, std::vector<DavEntry> entries);

// Prints the folder tree below path, with one PROPFIND per folder.
void davPrintTree(std::string_view host, const ServiceComm& account, std::string_view path, std::ostream& out);
void davPrintTree(std::string_view host, const ServiceComm& account, std::string_view path);

// ---- recursive delete ------------------------------------------------------

// The module's one raised failure: an entry that could not be deleted.
class DAVHelperError : public std::runtime_error {
 public:
  enum class Value { DAVFailedToDelete };
  explicit DAVHelperError(Value v) : std::runtime_error("DAVFailedToDelete"), value_(v) {}
  Value value() const { return value_; }

 private:
  Value value_;
};
inline constexpr DAVHelperError::Value DAVFailedToDelete = DAVHelperError::Value::DAVFailedToDelete;
std::string showsPrec(int prec, const DAVHelperError& e);

using ProgressReporter = std::function<void(const std::string&)>;

// DELETE with up to count retries, 5 seconds apart (on the given clock); any
// status ends it.  Throws DAVHelperError when every attempt raised.
DavReply deleteDavEntry(std::string_view host, const ServiceComm& account, int count, std::string_view path,
                        platform::Clock& clock = platform::systemClock());

// Deletes everything below path, depth first; the folder itself stays.
// Entries not strictly below path are skipped with a warning.
void removeDavFolderContents(std::string_view host, const ServiceComm& account, std::string_view path,
                             const ProgressReporter& reporter, platform::Clock& clock = platform::systemClock());

// removeDavFolderContents, then one DELETE of the folder; its reply pair.
DavReply removeDavFolder(std::string_view host, const ServiceComm& account, std::string_view path,
                         const ProgressReporter& reporter, platform::Clock& clock = platform::systemClock());

// The family's default WebDAV password (the older families have their own).
std::string defaultDavPassword(const MFPDevice& device);

}  // namespace zell
