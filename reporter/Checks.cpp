/*
 * Decides whether a report may be sent, returning the first refusal it meets or nothing. The texts
 * are judged before the attachment, and the attachment by its extension before its size. The last
 * function hands the size lookup to the header's template.
 */
#include "reporter/Checks.hpp"

#include <cctype>

#include "reporter/Files.hpp"
#include "reporter/ReportInfo.hpp"

namespace qlp {
namespace {

// Every entry from its point to its comma (".db" and ".pptx" stand twice).
constexpr std::string_view allowedAttachmentExtensions =
    ".jpg,.jpeg,.gif,.png,.bmp,.dib,.tif,.tiff,.jvz,.jvzp,.jvzb,.jvzf,.ovtn,.po,.yqt,.wqt,.db,.sql,.txt,.log,.tmp,"
    ".zip,.rar,.tar,.gz,.xps,.pdf,.xml,.qlp,.bin,.dat,.cfg,.psd,.csv,.db,.mdf,.rtf,.ps,.eps,.ai,.prn,.hgl,.hpg,"
    ".pgl,.jif,.kdc,.pct,.mac,.msp,.raw,.emf,.wmf,.wpg,.cmx,.cdr,"
    ".doc,.docx,.dot,.dotx,.docm,.dotm,.wps,.xls,.xlsx,.xlsm,.xlsb,.xltx,.xltm,.xlt,.dif,.ppt,.pptx,.pptx,.pptm,"
    ".potx,.pot,.potm,.ppsx,.ppsm,.pps,.mpp,.mpt,.vsd,.vss,.vst,.vdx,.vsx,.vtx,.svg,.svgz,.dwg,.dxf,.emz,";

bool letterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string_view lastChars(std::string_view s, std::size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }

}  // namespace

bool isValidEmail(std::string_view a) {
  const auto at = a.find('@');
  if (at == std::string_view::npos || at == 0 || a.rfind('@') != at) return false;
  const auto dot = a.rfind('.');
  if (dot == std::string_view::npos || dot <= at + 1) return false;
  if (!letterOrDigit(a.front()) || !letterOrDigit(a.back())) return false;
  for (std::size_t i = 1; i + 1 < a.size(); ++i) {
    const char c = a[i];
    if (letterOrDigit(c)) continue;
    if (c != '_' && c != '-' && c != '@' && c != '.') return false;
    if (!letterOrDigit(a[i - 1]) || !letterOrDigit(a[i + 1])) return false;
  }
  return true;
}

bool isAllowedAttachmentExtension(std::string_view path) {
  // Tries three, four, then two letters after the point. "report.DOCX" gives "DOCX", then ".DOCX",
  // and is looked up as ".docx,".
  std::string_view tail = lastChars(path, 4);
  if (!tail.starts_with('.')) tail = lastChars(path, 5);
  if (!tail.starts_with('.')) tail = lastChars(path, 3);
  if (!tail.starts_with('.')) return false;
  std::string wanted;
  for (const char c : tail) wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The comma makes the match a whole entry: without it ".do" would be found inside ".doc".
  wanted += ',';
  return allowedAttachmentExtensions.find(wanted) != std::string_view::npos;
}

std::optional<Refusal> checkTexts(std::string_view type, const UserInput& in) {
  const bool crash = isCrashReport(type);
  if (!crash && in.email.empty()) return Refusal{"Please enter a valid email address."};
  if (!in.email.empty() && !isValidEmail(in.email)) return Refusal{"Please enter a valid email address."};
  if (!crash && in.comments.empty()) return Refusal{"Please enter your comments."};
  return std::nullopt;
}

std::optional<Refusal> checkAttachment(std::string_view path, std::uint64_t size) {
  // Has to come before the size tests: for an extension that is not accepted the template passes 0
  // as the size, which would otherwise be reported as an empty file.
  if (!isAllowedAttachmentExtension(path)) return Refusal{"Unsupported attachment. Please choose a different file.", true};
  if (size < 1) return Refusal{"Invalid attachment. Empty files are not allowed.", true};
  if (size > maxAttachmentSize) return Refusal{"Invalid attachment. The maximum file size allowed is 8MB.", true};
  return std::nullopt;
}

std::optional<Refusal> checkBeforeSend(std::string_view type, const UserInput& in) {
  // getFileSize64 gives 0 for a path it cannot open as a regular file, so a missing file is
  // refused with the message for empty ones.
  return checkBeforeSend(type, in, [](const std::string& path) { return getFileSize64(path); });
}

}  // namespace qlp
