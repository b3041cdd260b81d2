/*
 * Talks to a simulator from the test's side. startSim launches the script and reads its two ports,
 * simControl sends one blocking request to the control port and returns the body, and
 * parseSimRequests turns a body that lists recorded requests into SimRequest values. No connection
 * is kept between calls.
 */
#include "support/SimControl.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "base/Base64.hpp"
#include "base/Json.hpp"

namespace testsupport {
namespace {

bool sameName(const std::string& a, const std::string& b) {
  // The casts keep tolower defined for bytes above 127, which are negative where char is signed.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> SimRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return std::nullopt;
}

std::string simControl(const std::string& host, int port, const std::string& method, const std::string& path,
                       const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton takes only numeric IPv4 text, so host can't be a name such as localhost.
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot reach the simulator's control port");
  }
  const std::string request = method + " " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // A failed send isn't reported here; whatever reply arrives is still read, and the status
    // check below decides.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // An HTTP/1.0 server ends its reply by closing the connection, so reading goes on until recv
    // gives 0.
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto end = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.0 200", 0) != 0 || end == std::string::npos)
    throw std::runtime_error("simulator control " + path + " failed: " + reply.substr(0, 200));
  return reply.substr(end + 4);
}

std::vector<SimRequest> parseSimRequests(const std::string& json) {
  std::vector<SimRequest> out;
  for (const auto& r : base::Json::parse(json)) {
    SimRequest s;
    // listener and operation may be absent and then become empty; the other keys are required.
    s.listener = r.value("listener", "");
    s.method = r.at("method").get<std::string>();
    s.path = r.at("path").get<std::string>();
    s.query = r.at("query").get<std::string>();
    for (const auto& h : r.at("headers")) s.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    s.body = base::base64Decode(r.at("body_b64").get<std::string>()).value_or("");
    s.operation = r.value("operation", "");
    out.push_back(std::move(s));
  }
  return out;
}

std::unique_ptr<PeerProcess> startSim(std::vector<std::string> argv, const std::filesystem::path& portFile,
                                      const std::filesystem::path& log, int& port, int& controlPort) {
  // Taken before argv is moved into spec, for the error message below.
  const std::string name = std::filesystem::path(argv.at(1)).filename().string();
  PeerSpec spec;
  spec.argv = std::move(argv);
  spec.portFile = portFile;
  spec.logs = {log};
  auto process = std::make_unique<PeerProcess>(spec);
  std::ifstream in(portFile);
  // The order in the file counts: "40001 40002" gives port 40001 and controlPort 40002. If either
  // is missing, the throw destroys process and so stops the simulator.
  if (!(in >> port >> controlPort)) throw std::runtime_error(name + " wrote no ports");
  return process;
}

}  // namespace testsupport
