#pragma once
// The simulated MFP (tests/sim/mfp_sim.py) for one test, on this test
// process's own loopback address (processLoopbackAddress()) so that the
// device's fixed ports work in parallel runs: OrbitAPI and the device
// description on http (80) and https (443), XWS on 8091 behind Digest login.
// Without root, http and https take free ports instead of 80 and 443.  The
// ports are fixed, so a test process runs one SimMfp at a time.  Where
// another program holds one of them (a web server on every address holds 80
// and 443 of each loopback address), the start throws PortTaken saying so
// and how to run the tests in a network namespace of their own.
// The certificate is self-signed, made for the test.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/PeerProcess.hpp"
#include "support/SimControl.hpp"
#include "support/TempDir.hpp"

namespace testsupport {

// A scripted reply; see tests/sim/mfp/__init__.py.  Empty match fields match
// anything.
struct SimMfpReply {
  std::string listener;   // "http", "https", "xws"
  std::string method;
  std::string path;
  std::string operation;  // OrbitAPI operation element / XWS SOAPAction name
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;        // bytes
  double delaySeconds = 0;
  bool reset = false;      // close the connection without a reply
  bool beforeLogin = false;  // XWS: answer without the Digest login
  int count = 1;           // -1: for ever
};

class SimMfp {
 public:
  SimMfp();
  ~SimMfp();
  SimMfp(const SimMfp&) = delete;
  SimMfp& operator=(const SimMfp&) = delete;

  const std::string& address() const { return address_; }
  int httpPort() const { return httpPort_; }
  int httpsPort() const { return httpsPort_; }
  int xwsPort() const { return xwsPort_; }
  // The address with ":port" for the http listener unless it has port 80
  // (what a device description URL is built from).
  std::string httpHost() const;

  void script(const SimMfpReply& reply);
  // Merges a JSON object into the device's state (xws_user, xws_password,
  // xws_realm, description, and whatever operation modules keep).
  void setState(const std::string& jsonObject);
  std::string state() const;
  // Every request the device got, in order; those of one listener.
  std::vector<SimRequest> requests() const;
  std::vector<SimRequest> requestsOn(const std::string& listener) const;
  // Forgets the recorded requests.
  void clear();

 private:
  std::string control(const std::string& method, const std::string& path, const std::string& body = {}) const;

  TempDir dir_;
  std::string address_;
  int httpPort_ = 0, httpsPort_ = 0, xwsPort_ = 8091, controlPort_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace testsupport
