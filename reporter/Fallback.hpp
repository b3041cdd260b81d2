#pragma once
// The fallback text: a ready-made e-mail that the user can save or copy and
// send by hand when the post failed.

#include <string>

#include "reporter/Checks.hpp"
#include "reporter/ReportInfo.hpp"

namespace qlp {

// Lines end with CR LF.  A crash report whose attachment exists ends with a
// BUG REPORT section holding the attachment's text.
std::string buildFallbackText(const std::string& supportEmailAddress, const ReportInfo& report,
                              const UserInput& input);

// The error page's instructions (also their msgid in the catalogs).
std::string errorPageMessage(const std::string& supportEmailAddress);

}  // namespace qlp
