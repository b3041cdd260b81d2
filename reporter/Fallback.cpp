#include "reporter/Fallback.hpp"

#include "base/Log.hpp"
#include "reporter/Files.hpp"

namespace qlp {
namespace {

// The BUG REPORT section's text: the crash attachment read whole, as long as
// it is no larger than an attachment the feedback server takes.  A larger one
// is not read (a WARNING names it) and the section says so.
std::string bugReportText(const std::string& attachment) {
  auto text = readTextFileAny(attachment, maxAttachmentSize);
  if (text) return std::move(*text);
  if (text.error() != ReadFailure::TooLarge) return {};
  base::Logger("Quillpost").warning("The crash attachment " + attachment +
                                    " is larger than 8MB and was not read into the fallback text.");
  return crashAttachmentTooLargeNote;
}

}  // namespace

std::string buildFallbackText(const std::string& supportEmailAddress, const ReportInfo& r, const UserInput& in) {
  const std::string separator = "\r\n" + std::string(101, '-') + "\r\n";
  const std::string indent(54, ' ');
  std::string text = "Email To: " + supportEmailAddress + "\r\n\r\n";
  text += separator + indent + "FEEDBACK" + separator;
  text += "App Name: " + r.name + " " + r.version + "  [Build: " + r.build + "]\r\n";
  text += "App Identifier: " + r.code + "\r\n";
  text += "Email: " + in.email + "\r\n";
  text += "\r\nComments:\r\n" + std::string(12, '-') + "\r\n";
  text += in.comments + "\r\n";
  if (isCrashReport(r.type) && !r.attachment.empty() && fileExists(r.attachment))
    text += separator + indent + "BUG REPORT" + separator + bugReportText(r.attachment);
  return text;
}

std::string errorPageMessage(const std::string& supportEmailAddress) {
  return "We are having trouble sending your feedback. Please click on the 'Retry' button to send it again or if "
         "you would like to send us an email then copy the following text and send it to '" +
         supportEmailAddress + "'.";
}

}  // namespace qlp
