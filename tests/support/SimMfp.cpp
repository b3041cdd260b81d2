/*
 * Runs a Python simulator of the device as a child process and talks to it over its control port.
 * The constructor makes a certificate, starts the process and reads back the ports it took; later
 * calls depend on the control port read there. Scripted replies and state go out as JSON through
 * control(), and recorded requests come back through it as text for parseSimRequests().
 */
#include "support/SimMfp.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "base/Base64.hpp"
#include "base/Json.hpp"
#include "support/Peers.hpp"

namespace testsupport {

SimMfp::SimMfp() : address_(processLoopbackAddress()) {
  // Without root the simulator takes free ports for http and https; the
  // control port is always its own choice.
  const bool root = ::geteuid() == 0;
  const TlsCertificate cert = makeSelfSignedCertificate(dir_.path(), "mfp.test");
  const auto log = dir_ / "mfp_sim.log";
  const auto portFile = dir_ / "ports";
  PeerSpec spec;
  spec.argv = {"python3", (sourceDir() / "tests/sim/mfp_sim.py").string(),
               "--address", address_,
               "--http-port", root ? "80" : "0",
               "--https-port", root ? "443" : "0",
               "--xws-port", std::to_string(xwsPort_),
               "--control-port", "0",
               "--cert", cert.certFile.string(),
               "--key", cert.keyFile.string(),
               "--log", log.string(),
               "--port-file", portFile.string()};
  spec.host = address_;
  spec.portFile = portFile;
  spec.logs = {log};
  try {
    process_ = std::make_unique<PeerProcess>(std::move(spec));
  } catch (const std::exception&) {
    // A server of the machine's on one of the fixed ports (or on every
    // address) keeps the simulator from starting; say so, and what runs it.
    std::vector<int> fixedPorts = {xwsPort_};
    // As root the ports tried are 80, 443 and 8091, in that order; otherwise just 8091, since a
    // port asked for as 0 cannot clash.
    if (root) fixedPorts.insert(fixedPorts.begin(), {80, 443});
    for (const int port : fixedPorts)
      if (portTaken(address_, port))
        throw PortTaken("the simulated MFP cannot listen on its device port " + address_ + ":" +
                        std::to_string(port) + ": another program holds it (a server on every address does); "
                        "run the tests in a network namespace of their own, as scripts/test does: "
                        "scripts/own-network ctest ...");
    // None of the fixed ports is held, so the start failed for another reason and the first
    // exception goes on unchanged.
    throw;
  }
  std::ifstream in(portFile);
  // The order must match the simulator's: http, https, control. The XWS port was passed in fixed,
  // so it is not read back.
  if (!(in >> httpPort_ >> httpsPort_ >> controlPort_)) throw std::runtime_error("mfp_sim.py wrote no ports");
}

// Members are destroyed in reverse order of declaration, so process_ goes before dir_ removes the
// folder holding its log and key.
SimMfp::~SimMfp() = default;

std::string SimMfp::httpHost() const {
  return httpPort_ == 80 ? address_ : address_ + ":" + std::to_string(httpPort_);
}

std::string SimMfp::control(const std::string& method, const std::string& path, const std::string& body) const {
  return simControl(address_, controlPort_, method, path, body);
}

void SimMfp::script(const SimMfpReply& r) {
  base::Json j = base::Json::object();
  if (!r.listener.empty()) j["listener"] = r.listener;
  if (!r.method.empty()) j["method"] = r.method;
  if (!r.path.empty()) j["path"] = r.path;
  if (!r.operation.empty()) j["operation"] = r.operation;
  j["status"] = r.status;
  j["headers"] = base::Json::array();
  for (const auto& [n, v] : r.headers) j["headers"].push_back({n, v});
  // JSON strings hold Unicode text and the body may be any bytes, hence Base64.
  j["body_b64"] = base::base64Encode(r.body);
  j["delay"] = r.delaySeconds;
  j["reset"] = r.reset;
  j["before_login"] = r.beforeLogin;
  j["count"] = r.count;
  control("POST", "/script", j.dump());
}

void SimMfp::setState(const std::string& jsonObject) { control("POST", "/state", jsonObject); }
std::string SimMfp::state() const { return control("GET", "/state"); }
std::vector<SimRequest> SimMfp::requests() const { return parseSimRequests(control("GET", "/requests")); }

// Filters a newly fetched list, keeping its order; the simulator's own record stays whole.
std::vector<SimRequest> SimMfp::requestsOn(const std::string& listener) const {
  std::vector<SimRequest> all = requests();
  std::erase_if(all, [&](const SimRequest& r) { return r.listener != listener; });
  return all;
}

void SimMfp::clear() { control("POST", "/clear", "null"); }

}  // namespace testsupport
