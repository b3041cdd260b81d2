#pragma once
// What the simulators (tests/sim/) share with the tests: the recorded request
// and the client of their plain-HTTP control port.

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace testsupport
