#pragma once
// Real servers for tests, each from its config in tests/peers/, in a
// temporary folder, on loopback, stopped with the test:
//   ApacheDav  Apache httpd with a WebDAV store behind Digest login, over
//              HTTPS with a self-signed certificate; OPTIONS needs no login.
//   TinyProxy  an HTTP proxy, optionally with Basic authentication.
//   EchoServer tests/sim/echo_server.py: answers with what arrived.
// A test first checks the program:  if (!requireProgram("apache2")) return;
// The constructors throw when the server does not come up (its log is printed).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/PeerProcess.hpp"
#include "support/TempDir.hpp"

namespace testsupport {

// Runs a program to its end; its output goes to log.  Returns the exit status
// (-1 when it could not be started or did not exit normally).
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& log);

struct TlsCertificate {
  std::filesystem::path certFile;  // PEM
  std::filesystem::path keyFile;   // PEM, unencrypted
};

// A self-signed certificate and its key, made with the openssl command.
TlsCertificate makeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& commonName = "mfp.test");

struct ApacheDavOptions {
  std::string user = "davuser";
  std::string password = "davpass";
  std::string realm = "DAV store";
  std::string host = "127.0.0.1";
};

class ApacheDav {
 public:
  explicit ApacheDav(ApacheDavOptions options = {});
  ~ApacheDav();
  ApacheDav(const ApacheDav&) = delete;
  ApacheDav& operator=(const ApacheDav&) = delete;

  // "https://host:port" + path.
  std::string url(std::string_view path) const;
  int port() const { return port_; }
  const ApacheDavOptions& options() const { return options_; }
  // The folder served at "/".
  std::filesystem::path davRoot() const { return dir_.path() / "dav"; }
  // The access-log lines ("client \"request line\" status bytes"), once there
  // are at least `expected` of them (Apache writes a line after its reply) or
  // after a few seconds.
  std::vector<std::string> accessLog(std::size_t expected) const;

 private:
  ApacheDavOptions options_;
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

struct TinyProxyOptions {
  std::optional<std::string> user;  // with password: BasicAuth on
  std::string password;
  std::string host = "127.0.0.1";
};

class TinyProxy {
 public:
  explicit TinyProxy(TinyProxyOptions options = {});
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  const std::string& host() const { return options_.host; }
  int port() const { return port_; }
  // The proxy's log so far.
  std::string log() const;

 private:
  TinyProxyOptions options_;
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

// The echo server (tests/sim/echo_server.py) on 127.0.0.1 and a port of its
// own choosing: every reply shows the request line, the headers in order and
// the body.
class EchoServer {
 public:
  EchoServer();
  int port() const { return port_; }
  std::string url(std::string_view path) const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace testsupport
