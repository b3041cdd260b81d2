#pragma once
// Starts a real server (Apache httpd, tinyproxy, openssl s_server) or a
// simulator for one test: on loopback, waits until its port answers (never a
// fixed sleep), prints its log when the test failed, stops it by pid.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct PeerSpec {
  std::vector<std::string> argv;        // argv[0] is a path or a name looked up in PATH and /usr/sbin
  std::string host = "127.0.0.1";       // where it listens
  int port = 0;                         // what to wait for
  // A server that picks its own port writes it (the first number) to this
  // file; with port 0 the start waits for the file and takes the port from it.
  std::filesystem::path portFile;
  std::vector<std::filesystem::path> logs;  // printed when the test fails
  std::vector<std::string> env;         // extra NAME=value entries
  std::chrono::seconds startTimeout{20};
};

// The server could not have its port: another program holds it.
struct PortTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PeerProcess {
 public:
  // Starts it and waits until the process itself listens on its port; on
  // failure it stops the process and throws (PortTaken when another program
  // holds the port).
  explicit PeerProcess(PeerSpec spec);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int pid() const { return pid_; }
  const PeerSpec& spec() const { return spec_; }
  // Ends the process (SIGTERM, then SIGKILL) and reaps it.  A process that
  // ended on its own is only reaped: a reaped number is never signalled.
  void stop();
  void printLogs() const;

 private:
  // Reaps the process when it has ended; true when there is none any more.
  bool exited();
  bool listensOnItsPort() const;

  PeerSpec spec_;
  int pid_ = -1;
};

// The full path of a program, or nothing when it is not installed.
std::optional<std::string> findProgram(const std::string& name);

// Skips the test, or fails it where CI=true, saying why.
void peerUnavailable(const std::string& why);

// Skips the test (fails it where CI=true) when a program is missing.
// Use as: auto path = requireProgram("apache2"); if (!path) return;
std::optional<std::string> requireProgram(const std::string& name);

// A TCP port on host that nothing is bound to right now, for a server that
// cannot pick its own port and report it (Apache, tinyproxy): another program
// may take it before the server binds, so start such a server through
// startOnFreePort.
int freePortForAServer(const std::string& host = "127.0.0.1");

// Starts the server that spec(port) describes on a port of freePortForAServer;
// when another program took the port first, again on another (a few times).
template <typename MakeSpec>
std::unique_ptr<PeerProcess> startOnFreePort(const std::string& host, MakeSpec spec, int& port) {
  for (int attempt = 1;; ++attempt) {
    port = freePortForAServer(host);
    try {
      return std::make_unique<PeerProcess>(spec(port));
    } catch (const PortTaken&) {
      if (attempt == 3) throw;
    }
  }
}

// A TCP port on host held by the test for its whole life, so that no other
// test can take it in between.  Refusing: bound but never listening, so every
// connection is refused at once.  Listening: connections wait in the backlog
// and are never accepted; connectionWaiting() says whether one arrived.
class HeldPort {
 public:
  enum class Mode { Refusing, Listening };
  explicit HeldPort(Mode mode = Mode::Refusing, const std::string& host = "127.0.0.1");
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  int port() const { return port_; }
  // "host:port"
  std::string hostAndPort() const;
  bool connectionWaiting() const;

 private:
  std::string host_;
  int fd_ = -1;
  int port_ = 0;
};

// A loopback address of this test process's own (127.x.y.z from the pid), so
// that fixed device ports (80, 443, 8091) can be bound by parallel tests.
std::string processLoopbackAddress();
// The address processLoopbackAddress gives a process with this pid.
std::string loopbackAddressFor(unsigned pid);

// Whether a TCP connection to host:port succeeds.
bool portAnswers(const std::string& host, int port);

// Whether a server cannot have host:port now because another socket holds it
// (one listening there or on every address, or one bound without sharing).
bool portTaken(const std::string& host, int port);

}  // namespace testsupport
