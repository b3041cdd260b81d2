#pragma once
// The reporter's configuration, with its defaults, in one place.  The
// feedback server and the support address are fixed when the program is
// built (QLP_FEEDBACK_URL, QLP_SUPPORT_EMAIL); tests set the fields directly.

#include <chrono>
#include <optional>
#include <string>

namespace qlp {

struct Settings {
  // Where reports are posted.  https by default, since a report carries the
  // installer's log; a plain http URL works when configured so.
  std::string feedbackUrl;
  // Named in the fallback text and on the error page.
  std::string supportEmailAddress;
  std::string userAgent = "Quill Post 1.0";
  // The upload gives up when nothing moves for this long (connecting
  // included), so the dialog never waits for ever.
  std::chrono::seconds uploadIdleTimeout{30};
  // Extra CA bundle for a test or development server; the system's otherwise.
  std::optional<std::string> caFile;
  // The folder of the language setting's key file.
  std::string configFolder;
};

// The built-in values; configFolder is $XDG_CONFIG_HOME/quillpost, else
// ~/.config/quillpost.
Settings defaultSettings();

}  // namespace qlp
