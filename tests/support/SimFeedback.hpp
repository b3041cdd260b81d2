#pragma once
// The feedback receiver (tests/sim/feedback_sim.py) for one test: plain HTTP
// on 127.0.0.1, every request recorded with its raw body and the form as
// Python's own parsers read it; the reply kind is set per test.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/PeerProcess.hpp"
#include "support/SimControl.hpp"
#include "support/TempDir.hpp"

namespace testsupport {

// One field of a received form.
struct SimFormField {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> contentType;
  std::string value;
};

class SimFeedback {
 public:
  SimFeedback();
  ~SimFeedback();

  // "http://127.0.0.1:<port>/".
  std::string url() const;
  std::vector<SimRequest> requests() const;
  // The form of each request, in order; nothing for a body the parsers refused.
  std::vector<std::optional<std::vector<SimFormField>>> forms() const;
  // "OK", "ok", "OK\r\n", "empty", "500", "drop" or "stall".
  void setReply(const std::string& kind);

 private:
  std::string control(const std::string& method, const std::string& path, const std::string& body = {}) const;

  TempDir dir_;
  std::unique_ptr<PeerProcess> process_;
  int port_ = 0;
  int controlPort_ = 0;
};

}  // namespace testsupport
