#pragma once
// The status messages a receiver gets from a whole command, in the short
// form the tests compare: "type", or "status <description> <status>".

#include <string>
#include <vector>

#include "base/Json.hpp"

namespace gzelltest {

inline std::string trailEntry(const base::Json& message) {
  std::string entry = message.value("type", "?");
  if (message.contains("description"))
    entry += " " + message["description"].get<std::string>() + " " + message["status"].get<std::string>();
  return entry;
}

// A whole install on an MFP with XWS 2.0 that is switched to SSL first.
inline const std::vector<std::string> installTrail{"start",
                                                   "status CompatCheck starting",
                                                   "status CompatCheck ok",
                                                   "status SSLCheck starting",
                                                   "status SSLCheck ok",
                                                   "status SSLSetup starting",
                                                   "status SSLSetup ok",
                                                   "status CheckXWS starting",
                                                   "status CheckXWS ok",
                                                   "status InstallApp starting",
                                                   "status InstallApp ok",
                                                   "status CreateSaver starting",
                                                   "status CreateSaver ok",
                                                   "status SetButtonName starting",
                                                   "status SetButtonName ok",
                                                   "status Reboot starting",
                                                   "reboot",
                                                   "status Reboot ok",
                                                   "stop",
                                                   "exit"};

}  // namespace gzelltest
