/*
 * Builds the derived names from the header's constants once, on first use, while the registration
 * key is fetched from the settings at each call.
 */
#include "src/config/Constants.hpp"

#include <cstdio>

#include "src/config/Settings.hpp"

namespace gzell {

const std::string& versionId() {
  // Never deleted, so the reference stays usable even while other statics are being destroyed.
  static const std::string& id = *new std::string([] {
    std::string text = "QERN";
    for (int n : versionNumbers) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d", n);
      text += buf;
    }
    return text + buildStamp;
  }());
  return id;
}

const std::string& saverAppName() {
  static const std::string& name = *new std::string(appName + " Saver");
  return name;
}

std::string appRegistrationKey() { return installerSettings().appRegistrationKey; }

}  // namespace gzell
