#pragma once
// What the simulators (tests/sim/) share with the tests: the recorded request,
// the client of their plain-HTTP control port, and the start of a simulator
// that picks its own ports.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/PeerProcess.hpp"

namespace testsupport {

struct SimRequest {
  std::string listener;  // which of a simulator's listeners got it (the MFP's: http, https, xws)
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
  std::string operation;  // the MFP's: OrbitAPI operation element or XWS SOAPAction name
  // The first header of that name (any letter case).
  std::optional<std::string> header(const std::string& name) const;
};

// One request to a simulator's control port (HTTP/1.0 on loopback); the
// reply body.  Throws std::runtime_error when it is not a 200 reply.
std::string simControl(const std::string& host, int port, const std::string& method, const std::string& path,
                       const std::string& body = {});

// The control port's GET /requests reply as records.
std::vector<SimRequest> parseSimRequests(const std::string& json);

// Starts the simulator argv (argv[1] its script), which writes its service
// and control port, in that order, into portFile once it listens; its log is
// printed when the test fails.  Throws std::runtime_error when it wrote no ports.
std::unique_ptr<PeerProcess> startSim(std::vector<std::string> argv, const std::filesystem::path& portFile,
                                      const std::filesystem::path& log, int& port, int& controlPort);

}  // namespace testsupport
