/*
 * Works on the device's XWS storage over WebDAV: it tests access, writes .xws_config, and lists,
 * prints and deletes folders. Printing and recursive deletion both start from listBelow, which
 * reads a listing, drops the folder's own entry and keeps what lies strictly below it; entry names
 * then serve as the paths of the next requests. URLs take their scheme from the account, except in
 * davAllowedMethods, which uses https.
 */
#include "libzell/Network/Deskra/XWS/Davhelper.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "base/Errors.hpp"
#include "base/Log.hpp"
#include "base/Redact.hpp"
#include "base/Show.hpp"
#include "libzell/Network/Deskra/Settings.hpp"

namespace zell {
namespace {

const base::Logger logger("Network.Deskra.XWS.Davhelper");

constexpr std::string_view connectTestPath = "/DAV/XWS/connecttest";
constexpr std::string_view connectTestBody = "zell connection test";
constexpr std::string_view xwsConfigPath = "/DAV/XWS/.xws_config";
constexpr std::chrono::seconds deleteRetryPause{5};

std::string davScheme(const ServiceComm& account) { return svcUseSSL(account) ? "https://" : "http://"; }

// Built on first use and never destroyed, so the reference stays valid even while other static
// objects are torn down at exit.
const http::Headers& deleteHeaders() {
  static const http::Headers& h = *new http::Headers{{"Destroy", "NoUndelete"}, {"Translate", "f"}};
  return h;
}

bool isSuccess(long status) { return status >= 200 && status < 300; }

struct ConfigLine {
  std::string key;
  std::string value;
};

// A deprecated device gets four more lines, the password among them, ahead of the two debug lines.
// For other devices with debug on, the whole file is "DebugMode=1" and "LogOutput=1".
std::vector<ConfigLine> xwsConfigLines(const MFPDevice& device, const std::string& davPassword, bool debug) {
  std::vector<ConfigLine> lines;
  if (isDeprecatedDevice(device)) {
    lines = {{"Enable", "1"}, {"Port", "8090"}, {"ClientSocket", "1"}, {"DAVAdminPassword", davPassword}};
  }
  lines.push_back({"DebugMode", debug ? "1" : "0"});
  lines.push_back({"LogOutput", debug ? "1" : "0"});
  return lines;
}

// Makes both the file's text and its masked form for the log. The mask goes by the key, so
// renaming the key in xwsConfigLines means changing it here as well.
std::string joinConfigLines(const std::vector<ConfigLine>& lines, bool maskPassword) {
  std::string out;
  for (const auto& l : lines) {
    const bool secret = maskPassword && l.key == "DAVAdminPassword";
    out += l.key + "=" + (secret ? std::string(base::redactedText) : l.value) + "\n";
  }
  return out;
}

// Whether an entry's name lies strictly below the folder `base` (which ends
// with "/").  Not so: another prefix, a full URL, or the folder again under
// another spelling ("//", ".", "..", also percent-encoded or behind a
// backslash, which the server decodes and resolves) - deleting or listing
// those could reach outside the folder or never end.
bool liesStrictlyBelow(std::string_view base, std::string_view entryName) {
  // Compares the names as written, before any decoding. For the base "/apps/", "/apps/" itself
  // fails by its length and "/appstore/x" by its prefix.
  if (entryName.size() <= base.size() || entryName.substr(0, base.size()) != base) return false;
  bool named = false;
  // Decoding comes before the split, so that "/apps/%2E%2E/x" shows its ".." segment and is turned
  // down.
  const std::string decoded = http::percentDecode(entryName.substr(base.size()));
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const auto separator = rest.find_first_of("/\\");
    const std::string_view segment = rest.substr(0, separator);
    if (segment == "." || segment == "..") return false;
    // At least one segment must be a real name: "/apps//" leaves only empty ones and is the folder
    // itself again.
    if (!segment.empty()) named = true;
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
  }
  return named;
}

std::string withTrailingSlash(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

// The entries of the listing of `path` that lie strictly below it, in reply
// order; the others are reported and left alone.
std::vector<DavEntry> listBelow(const std::string& url, const ServiceComm& account, std::string_view path) {
  // An empty path would become the base "/", and every absolute name would then count as lying
  // below it. The check comes before any request is sent.
  if (path.empty()) throw base::ProgrammingError("A WebDAV folder path must not be empty.");
  const auto reply = davPropfind(account, url);
  const std::string base = withTrailingSlash(path);
  std::vector<DavEntry> kept;
  // The folder's own entry is removed first; otherwise it would fail the test below and be logged
  // as skipped.
  for (auto& e : dropSelfEntry(path, readDavEntries(reply.body))) {
    if (liesStrictlyBelow(base, name(e))) {
      kept.push_back(std::move(e));
    } else {
      logger.warning("Skipping WebDAV entry " + name(e) + " that does not lie below " + std::string(path));
    }
  }
  return kept;
}

std::string lastSegment(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// ---- access check ----------------------------------------------------------

std::expected<std::string, ErrorPair> davAllowedMethods(std::string_view host) {
  const auto methods = davOptionsRequest("https://" + std::string(host) + "/DAV/XWS/");
  if (!methods) return std::unexpected(methods.error());
  // The pieces were split at commas and not trimmed: joined again they are
  // the header's text as the server wrote it.
  std::string allow;
  for (std::size_t i = 0; i < methods->size(); ++i) {
    if (i > 0) allow += ',';
    allow += (*methods)[i];
  }
  return allow;
}

// Writes a small file and deletes it again. The DELETE is sent even after a refused PUT, but the
// refusal is what the caller gets: PUT 403 and DELETE 404 give the 403, while PUT 201 and DELETE
// 204 give the 204.
DavReply davConnectionTest(const MFPDevice& device, const ServiceComm& account) {
  const std::string url = davScheme(account) + device.address + std::string(connectTestPath);
  const auto put = davRequest("PUT", account, std::nullopt, url, std::string(connectTestBody));
  auto del = davRequest("DELETE", account, deleteHeaders(), url, std::nullopt);
  if (!isSuccess(put.status)) return put;
  return del;
}

// ---- configuration file ----------------------------------------------------

std::string xwsConfigText(const MFPDevice& device, const std::string& davPassword, bool debug) {
  return joinConfigLines(xwsConfigLines(device, davPassword, debug), false);
}

DavReply writeXwsConfig(const MFPDevice& device, const ServiceComm& account, bool debug) {
  const std::string& password = svcPassword(account);
  // The file holds one key=value pair per line, so a line break in the password would begin
  // another setting. The check applies to every device, even where the password is not written,
  // and runs before anything is logged or sent.
  if (password.find_first_of("\r\n") != std::string::npos) {
    throw base::IOError("The WebDAV password contains a line break and cannot be written to .xws_config.");
  }
  const auto lines = xwsConfigLines(device, password, debug);
  // Both log messages are made from the masked text, the first with commas to fit on one line. The
  // unmasked text is built only as the body of the PUT.
  std::string masked = joinConfigLines(lines, true);
  std::string commas = masked;
  std::replace(commas.begin(), commas.end(), '\n', ',');
  logger.debug("XWS Config: " + commas);
  logger.debug(masked);
  const std::string url = davScheme(account) + device.address + std::string(xwsConfigPath);
  return davRequest("PUT", account, std::nullopt, url, joinConfigLines(lines, false));
}

// ---- listing ---------------------------------------------------------------

std::strong_ordering operator<=>(const DavFile& a, const DavFile& b) {
  if (auto c = a.name <=> b.name; c != 0) return c;
  if (auto c = a.contentType <=> b.contentType; c != 0) return c;
  // Reading the size may raise for a length that is no number, but this happens only when name and
  // contentType are equal. A missing size sorts before any number.
  if (auto c = a.size.get() <=> b.size.get(); c != 0) return c;
  if (auto c = a.creationDate <=> b.creationDate; c != 0) return c;
  return a.lastUpdateDate <=> b.lastUpdateDate;
}

std::string showsPrec(int prec, const DavFolder& f) {
  return base::RecordShow("DavFolder")
      .field("name", f.name)
      .field("creationdate", f.creationdate)
      .field("lastUpdateDate", f.lastUpdateDate)
      .str(prec);
}

std::string showsPrec(int prec, const DavFile& f) {
  return base::RecordShow("DavFile")
      .field("name", f.name)
      .field("contentType", f.contentType)
      .field("size", f.size.get())
      .field("creationDate", f.creationDate)
      .field("lastUpdateDate", f.lastUpdateDate)
      .str(prec);
}

std::string showsPrec(int prec, const DavEntry& e) {
  return std::visit([prec](const auto& v) { return showsPrec(prec, v); }, e);
}

const std::string& name(const DavEntry& e) {
  return std::visit([](const auto& v) -> const std::string& { return v.name; }, e);
}
const std::string& lastUpdateDate(const DavEntry& e) {
  return std::visit([](const auto& v) -> const std::string& { return v.lastUpdateDate; }, e);
}
// Folders have creationdate and files creationDate, two names that differ in one letter's case.
// Asking for the field of the other kind throws, so check the kind first; name and lastUpdateDate
// work for both.
const std::string& creationdate(const DavEntry& e) {
  if (const auto* f = std::get_if<DavFolder>(&e)) return f->creationdate;
  throw base::FieldAccessError("creationdate");
}
const std::string& contentType(const DavEntry& e) {
  if (const auto* f = std::get_if<DavFile>(&e)) return f->contentType;
  throw base::FieldAccessError("contentType");
}
std::optional<std::int64_t> size(const DavEntry& e) {
  if (const auto* f = std::get_if<DavFile>(&e)) return f->size.get();
  throw base::FieldAccessError("size");
}
const std::string& creationDate(const DavEntry& e) {
  if (const auto* f = std::get_if<DavFile>(&e)) return f->creationDate;
  throw base::FieldAccessError("creationDate");
}

std::vector<DavEntry> davEntryReader(pugi::xml_node root) {
  return thenEach(elementsNamed(root, "D:response"), [](pugi::xml_node response) {
    // One response gives an entry for each combination of its texts. Without a content type, an
    // href or one of the dates it gives none; the length is passed as an optional, so that a file
    // can be listed without it.
    return eachCombination(
        [](const std::string& ct, const std::string& href, const std::string& cd, const std::string& lm,
           const std::optional<std::string>& len) -> DavEntry {
          if (ct == "httpd/unix-directory") return DavFolder{href, cd, lm};
          // The conversion result is held in a Deferred, so a length that is no number affects
          // this file's size and not the whole listing.
          auto size = base::Deferred<std::optional<std::int64_t>>::from([&]() -> std::optional<std::int64_t> {
            if (!len) return std::nullopt;
            return readInt64Text(*len);
          });
          return DavFile{href, ct, std::move(size), cd, lm};
        },
        elementTexts(response, "D:getcontenttype"), elementTexts(response, "D:href"),
        elementTexts(response, "D:creationdate"), elementTexts(response, "D:getlastmodified"),
        xmlReplyArrowHelper(response, "D:getcontentlength"));
  });
}

std::vector<DavEntry> readDavEntries(const std::string& body) {
  // An empty body counts as an empty listing and is never handed to the XML parser.
  if (body.empty()) return {};
  return runXmlReader(davEntryReader, body);
}

std::vector<DavEntry> dropSelfEntry(std::string_view path, std::vector<DavEntry> entries) {
  if (path.empty()) throw base::ProgrammingError("dropSelfEntry: the folder path must not be empty.");
  const std::string self(path);
  // The reply may name the folder with or without a final slash. For "/apps/" the spellings
  // removed are "/apps", "/apps/" and "/apps//".
  const std::string shorter = self.substr(0, self.size() - 1);
  const std::string slashed = self + "/";
  std::erase_if(entries, [&](const DavEntry& e) {
    const auto& n = name(e);
    return n == shorter || n == self || n == slashed;
  });
  return entries;
}

void davPrintTree(std::string_view host, const ServiceComm& account, std::string_view path, std::ostream& out) {
  const std::string url = davScheme(account) + std::string(host) + std::string(path);
  out << url << '\n';
  const auto entries = listBelow(url, account, path);
  // The lines are printed from a sorted copy, while the descent below follows the reply's order.
  // Comparing variants goes by kind first, so folders and files form separate blocks.
  auto sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(), [](const DavEntry& a, const DavEntry& b) { return a < b; });
  for (const auto& e : sorted) {
    const auto& n = name(e);
    // Entry "/apps/x" is shown as "/x" for the path "/apps" and as "x" for "/apps/".
    const std::string rel = n.size() > path.size() ? n.substr(path.size()) : std::string();
    char sizeField[32];
    if (const auto* f = std::get_if<DavFile>(&e)) {
      // A file without a readable length shows "-" in the size column.
      std::optional<std::int64_t> sz;
      if (f->size.ok()) sz = f->size.get();
      if (sz) {
        std::snprintf(sizeField, sizeof sizeField, "%6lld", static_cast<long long>(*sz));
      } else {
        std::snprintf(sizeField, sizeof sizeField, "%6s", "-");
      }
      out << "- " << lastUpdateDate(e) << ' ' << sizeField << ' ' << rel << '\n';
    } else {
      // The eight blanks match the space, the six-character size column and the space of a file
      // line, so the names line up.
      out << "d " << lastUpdateDate(e) << "        " << rel << '\n';
    }
  }
  // Subfolders follow after all lines of this folder, each as a block headed by its own URL.
  for (const auto& e : entries) {
    if (std::holds_alternative<DavFolder>(e)) davPrintTree(host, account, name(e), out);
  }
}

void davPrintTree(std::string_view host, const ServiceComm& account, std::string_view path) {
  davPrintTree(host, account, path, std::cout);
}

// ---- recursive delete ------------------------------------------------------

std::string showsPrec(int, const DAVHelperError&) { return "DAVFailedToDelete"; }

// The count is the number of retries: 3 allows four attempts with three pauses of five seconds
// between them. Only an exception causes a retry; a reply is returned at once, whatever its
// status. After the last attempt, DAVHelperError replaces the original exception.
DavReply deleteDavEntry(std::string_view host, const ServiceComm& account, int count, std::string_view path,
                        platform::Clock& clock) {
  const std::string url = davScheme(account) + std::string(host) + std::string(path);
  for (;;) {
    try {
      return davRequest("DELETE", account, deleteHeaders(), url, std::nullopt);
    } catch (...) {
      if (count <= 0) throw DAVHelperError(DAVFailedToDelete);
    }
    --count;
    clock.sleepFor(deleteRetryPause);
  }
}

void removeDavFolderContents(std::string_view host, const ServiceComm& account, std::string_view path,
                             const ProgressReporter& reporter, platform::Clock& clock) {
  if (path.empty()) throw base::ProgrammingError("A WebDAV folder path must not be empty.");
  const std::string url = davScheme(account) + std::string(host) + std::string(path);
  reporter("Getting File list for " + std::string(path));
  // The listing is complete before the first deletion, so removing entries does not disturb the
  // loop. A folder is emptied by the recursive call before it is deleted itself. If an entry's
  // retries run out, the exception ends the whole walk and earlier deletions stand.
  for (const auto& e : listBelow(url, account, path)) {
    const auto& n = name(e);
    if (std::holds_alternative<DavFolder>(e)) removeDavFolderContents(host, account, n, reporter, clock);
    reporter("Removing " + lastSegment(n));
    deleteDavEntry(host, account, 3, n, clock);
  }
}

DavReply removeDavFolder(std::string_view host, const ServiceComm& account, std::string_view path,
                         const ProgressReporter& reporter, platform::Clock& clock) {
  // Besides protecting the listing, this makes the call to back() below valid, which needs a
  // non-empty string.
  if (path.empty()) throw base::ProgrammingError("A WebDAV folder path must not be empty.");
  removeDavFolderContents(host, account, path, reporter, clock);
  std::string folder(path);
  // The folder is addressed without its final slash: "/apps/store/" is deleted as "/apps/store".
  // This last DELETE is tried once, without the retries used for the entries, and its reply is the
  // result.
  if (folder.back() == '/') folder.pop_back();
  return davRequest("DELETE", account, deleteHeaders(), davScheme(account) + std::string(host) + folder,
                    std::nullopt);
}

// Chooses by the same isDeprecatedDevice test that decides in xwsConfigLines whether a password is
// written to the configuration file.
std::string defaultDavPassword(const MFPDevice& device) {
  const auto settings = deviceSettings();
  return isDeprecatedDevice(device) ? settings.deprecatedDavPassword : settings.defaultDavPassword;
}

}  // namespace zell
