#pragma once
// The fallback text: a ready-made e-mail that the user can save or copy and
// send by hand when the post failed.

#include <string>

#include "reporter/Checks.hpp"
#include "reporter/ReportInfo.hpp"

namespace qlp {

// Lines end with CR LF.  A crash report whose attachment exists ends with a
// BUG REPORT section holding the attachment's text; an attachment larger
// than maxAttachmentSize is not read (a WARNING names it) and the section
// holds crashAttachmentTooLargeNote instead.
std::string buildFallbackText(const std::string& supportEmailAddress, const ReportInfo& report,
                              const UserInput& input);

// What the BUG REPORT section says of a crash attachment too large to read.
inline constexpr const char* crashAttachmentTooLargeNote =
    "The crash report is larger than 8MB and is not included here.";

// The error page's instructions (also their msgid in the catalogs).
std::string errorPageMessage(const std::string& supportEmailAddress);

}  // namespace qlp
