/*
 * Builds the default Settings from two build-time macros and the configuration folder, where an
 * empty XDG_CONFIG_HOME counts as unset and gives ~/.config.
 */
#include "reporter/Settings.hpp"

#include "platform/Folders.hpp"

namespace qlp {

Settings defaultSettings() {
  Settings s;
  s.feedbackUrl = QLP_FEEDBACK_URL;
  s.supportEmailAddress = QLP_SUPPORT_EMAIL;
  const auto config = platform::environmentVariable("XDG_CONFIG_HOME");
  const std::filesystem::path base =
      config && !config->empty() ? std::filesystem::path(*config) : platform::homeFolder() / ".config";
  s.configFolder = (base / "quillpost").string();
  return s;
}

}  // namespace qlp
