/*
 * Finds server programs, runs them as child processes of a test, and picks, holds or probes
 * loopback ports. The PeerProcess constructor spawns the program, reads its port from a file when
 * that is how it is given, then waits until the process itself holds the listening socket.
 * Ownership is settled by matching the socket's inode in /proc/net/tcp with the links in the
 * process's fd folder, since a successful connect cannot tell who answers. exited() reaps the
 * child and clears pid_, which is how stop() and the waiting loops know whether a process is left
 * to signal.
 */
#include "support/PeerProcess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TempDir.hpp"

extern char** environ;

namespace testsupport {
namespace {

// Takes numeric IPv4 text only; a host name such as localhost makes inet_pton fail and throws.
sockaddr_in addressOf(const std::string& host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad loopback address " + host);
  return a;
}


// The inode of the listening TCP socket on host:port, from /proc/net/tcp; 0
// when none listens there.
unsigned long listenerInode(const std::string& host, int port) {
  const sockaddr_in a = addressOf(host, port);
  char local[32];
  std::snprintf(local, sizeof local, "%08X:%04X", a.sin_addr.s_addr, static_cast<unsigned>(port));
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> localAddress >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode))
      continue;
    // State 0A is LISTEN; connections accepted on the same port have the same local address but
    // another state.
    if (localAddress == local && state == "0A") return inode;
  }
  return 0;
}

// Whether process pid holds the socket with that inode.
bool holdsSocket(int pid, unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkError;
    // A descriptor may close during the scan; the failed read then gives an empty path, which
    // matches nothing.
    if (std::filesystem::read_symlink(fd.path(), linkError).string() == wanted) return true;
  }
  return false;
}

// Whether a socket could be bound to host:port now.
bool portFree(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in a = addressOf(host, port);
  // Bound without SO_REUSEADDR, so this is stricter than portTaken: connections left in TIME_WAIT
  // also make the port count as not free.
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool portAnswers(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const sockaddr_in a = addressOf(host, port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

bool portTaken(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // As a server binds: a port left in TIME_WAIT by the last run is no holder.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = addressOf(host, port);
  // Other bind errors, such as an address this machine does not have, do not count as taken.
  const bool taken = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

// Binding to port 0 lets the kernel choose. The port is released again before the return, so the
// number is not reserved; HeldPort keeps its port instead.
int freePortForAServer(const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = addressOf(host, 0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a port on " + host);
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

HeldPort::HeldPort(Mode mode, const std::string& host) : host_(host) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = addressOf(host, 0);
  // No SO_REUSEADDR: nobody else can bind the port while it is held.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (mode == Mode::Listening && ::listen(fd_, 16) != 0)) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot hold a port on " + host);
  }
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

HeldPort::~HeldPort() { ::close(fd_); }

std::string HeldPort::hostAndPort() const { return host_ + ":" + std::to_string(port_); }

// A listening socket turns readable when a connection is queued. The zero timeout makes this a
// snapshot, and the connection is left unaccepted.
bool HeldPort::connectionWaiting() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

std::string loopbackAddressFor(unsigned pid) {
  // One address per pid up to Linux's largest (2^22): the second byte never
  // repeats below that, and every third and fourth byte is a host of 127/8.
  return "127." + std::to_string(1 + (pid >> 16) % 250) + "." + std::to_string((pid >> 8) & 255) + "." +
         std::to_string(pid & 255);
}

std::string processLoopbackAddress() { return loopbackAddressFor(static_cast<unsigned>(::getpid())); }

// A name with a slash is taken as a path and not searched for.
std::optional<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // Servers often live in the sbin folders, which an ordinary user's PATH may lack; coming last,
  // they do not override it.
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    // An empty PATH entry, as in "/bin::/usr/bin", is skipped rather than read as the current
    // folder.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

void peerUnavailable(const std::string& why) {
  if (peersRequired()) {
    ADD_FAILURE() << why;
  } else {
    ::testing::internal::AssertHelper(::testing::TestPartResult::kSkip, __FILE__, __LINE__, why.c_str()) =
        ::testing::Message();
  }
}

std::optional<std::string> requireProgram(const std::string& name) {
  auto p = findProgram(name);
  if (!p) peerUnavailable(peersRequired() ? name + " is not installed (scripts/setup-deps installs it)" : "needs " + name);
  return p;
}

PeerProcess::PeerProcess(PeerSpec spec) : spec_(std::move(spec)) {
  if (spec_.argv.empty()) throw std::runtime_error("no program to start");
  auto program = findProgram(spec_.argv[0]);
  if (!program) throw std::runtime_error(spec_.argv[0] + " is not installed");
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  for (const auto& e : spec_.env) envStore.push_back(e);
  std::vector<char*> argv, envp;
  // envp and argv hold bare pointers into envStore, program and spec_, so these must not change
  // until posix_spawn returns; envStore is complete before its pointers are taken.
  argv.push_back(program->data());
  for (std::size_t i = 1; i < spec_.argv.size(); ++i) argv.push_back(spec_.argv[i].data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A process group of its own: a server that signals its group on shutdown
  // (Apache does) must not hit the test.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program->c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + *program);
  pid_ = pid;
  // One deadline covers both waits, for the port file and for the listening socket.
  const auto deadline = std::chrono::steady_clock::now() + spec_.startTimeout;
  while (spec_.port == 0 && !spec_.portFile.empty()) {
    std::ifstream in(spec_.portFile);
    int port = 0;
    if (in >> port && port > 0) {
      spec_.port = port;
      break;
    }
    if (exited() || std::chrono::steady_clock::now() > deadline) {
      // A constructor that throws gets no destructor call, so the child must be stopped here or it
      // would outlive the test.
      stop();
      printLogs();
      throw std::runtime_error(spec_.argv[0] + " did not report its port in " + spec_.portFile.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Up once this process holds the listening socket: another program that
  // took the port in between answers there too, but is not the server.
  while (!listensOnItsPort()) {
    const bool ended = exited();
    if (ended || std::chrono::steady_clock::now() > deadline) {
      // Decided before stop(), while the port is still as the failed start left it. Taken means
      // that the child ended and the port cannot be bound, or that a listener is there which is
      // not the child.
      const bool taken = (ended && !portFree(spec_.host, spec_.port)) || listenerInode(spec_.host, spec_.port) != 0;
      stop();
      printLogs();
      const std::string where = spec_.host + ":" + std::to_string(spec_.port);
      if (taken) throw PortTaken(spec_.argv[0] + " found " + where + " taken by another program");
      throw std::runtime_error(spec_.argv[0] + " did not start listening on " + where);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool PeerProcess::listensOnItsPort() const {
  const unsigned long inode = listenerInode(spec_.host, spec_.port);
  return inode != 0 && pid_ > 0 && holdsSocket(pid_, inode);
}

PeerProcess::~PeerProcess() {
  if (::testing::Test::HasFailure()) printLogs();
  stop();
}

// Reaps the child once it has ended; from then on pid_ is -1 and every call returns true. A signal
// must never be sent with that -1, since kill would take it as every process it may reach.
bool PeerProcess::exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;  // reaped: the number may now belong to another process
  return true;
}

// Grants 250 waits of 20 ms, about 5 s, after SIGTERM before SIGKILL. Each signal follows an
// exited() that returned false, so the pid is not yet reaped and still names the child.
void PeerProcess::stop() {
  if (exited()) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 250; ++i) {
    if (exited()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void PeerProcess::printLogs() const {
  for (const auto& log : spec_.logs) {
    std::ifstream in(log);
    if (!in) continue;
    std::cerr << "----- " << log.string() << " -----\n" << in.rdbuf() << "\n";
  }
}

}  // namespace testsupport
