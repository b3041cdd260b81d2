#include "src/config/Constants.hpp"

#include <cstdio>

#include "src/config/Settings.hpp"

namespace gzell {

const std::string& versionId() {
  static const std::string id = [] {
    std::string text = "QERN";
    for (int n : versionNumbers) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d", n);
      text += buf;
    }
    return text + buildStamp;
  }();
  return id;
}

const std::string& saverAppName() {
  static const std::string name = appName + " Saver";
  return name;
}

std::string appRegistrationKey() { return installerSettings().appRegistrationKey; }

}  // namespace gzell
