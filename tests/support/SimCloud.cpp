/*
 * Runs the cloud simulator as a child process and steers it over a second port. The constructor
 * gathers the arguments, starts the script and learns both ports; after that, reading records,
 * clearing, setting state and scripting replies are each one control request, whose failure throws
 * out of simControl.
 */
#include "support/SimCloud.hpp"

#include <algorithm>

namespace testsupport {

SimCloud::SimCloud(Options options) {
  const auto portFile = dir_ / "ports";
  const auto log = dir_ / "cloud_sim.log";
  std::vector<std::string> argv = {"python3", (sourceDir() / "tests/sim/cloud_sim.py").string(),
                                   "--port-file", portFile.string(), "--log", log.string(),
                                   "--store-password", options.storePassword};
  if (options.tls) {
    // ca_ also serves as the TLS switch: baseUrl says https just when it is set. It must exist
    // before the start, which takes its file paths.
    ca_ = std::make_unique<TestCa>(dir_.path());
    argv.insert(argv.end(), {"--cert", ca_->serverCert.string(), "--key", ca_->serverKey.string()});
  }
  process_ = startSim(std::move(argv), portFile, log, port_, controlPort_);
}

SimCloud::~SimCloud() = default;

std::string SimCloud::baseUrl() const {
  return std::string(ca_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string SimCloud::control(const std::string& method, const std::string& path, const std::string& body) const {
  return simControl("127.0.0.1", controlPort_, method, path, body);
}

std::vector<SimRequest> SimCloud::requests() const { return parseSimRequests(control("GET", "/requests")); }

std::vector<SimRequest> SimCloud::requestsTo(const std::string& path) const {
  std::vector<SimRequest> all = requests();
  // Matches the path exactly; the query is held apart, so "/a?x=1" is found under "/a".
  std::erase_if(all, [&](const SimRequest& r) { return r.path != path; });
  return all;
}

void SimCloud::clear() { control("POST", "/clear", "null"); }
void SimCloud::setState(const std::string& jsonObject) { control("POST", "/state", jsonObject); }
std::string SimCloud::state() const { return control("GET", "/state"); }
void SimCloud::script(const std::string& jsonObject) { control("POST", "/script", jsonObject); }

}  // namespace testsupport
