#pragma once
// The simulated cloud service (tests/sim/cloud_sim.py) for one test: HTTPS on
// 127.0.0.1 with a certificate from a TestCa made for it (or plain HTTP),
// every request recorded in order, replies scripted per path.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/PeerProcess.hpp"
#include "support/SimControl.hpp"
#include "support/TempDir.hpp"
#include "support/TestCa.hpp"

namespace testsupport {

class SimCloud {
 public:
  struct Options {
    bool tls = true;
    std::string storePassword;  // what the store's Basic authentication must carry
  };
  explicit SimCloud(Options options);
  ~SimCloud();

  // "https://127.0.0.1:<port>" (no trailing "/").
  std::string baseUrl() const;
  int port() const { return port_; }
  // The CA that signed the service's certificate (TLS only).
  std::filesystem::path caFile() const { return ca_ ? ca_->caFile : std::filesystem::path(); }

  // Every request the service got, in order; the ones to path only.
  std::vector<SimRequest> requests() const;
  std::vector<SimRequest> requestsTo(const std::string& path) const;
  void clear();
  // Merges a JSON object into the service's state (see the route modules).
  void setState(const std::string& jsonObject);
  std::string state() const;  // JSON text
  // Scripts the next replies of a path: a JSON object as cloud_sim.py describes.
  void script(const std::string& jsonObject);

 private:
  std::string control(const std::string& method, const std::string& path, const std::string& body = {}) const;

  TempDir dir_;
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<PeerProcess> process_;
  int port_ = 0;
  int controlPort_ = 0;
};

}  // namespace testsupport
