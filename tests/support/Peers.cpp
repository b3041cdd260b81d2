/*
 * Brings up Apache, tinyproxy and the echo script for single tests, each out of a folder of its
 * own. The Apache and tinyproxy constructors pick an account to drop to when running as root, open
 * the folder, prepare the login, then let startOnFreePort ask for a fresh config and PeerSpec per
 * attempted port. The echo server needs none of that, as it picks its own port and reports it in a
 * file. The running server is then held by process_.
 */
#include "platform/Folders.hpp"
#include "support/Peers.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) { return platform::readFileBytes(path).value_or(""); }

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a value that contains its own placeholder
  // can't make the loop run for ever. from must not be empty; fillTemplate passes a name between
  // two @ signs.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The config template of tests/peers/ with its @NAME@ placeholders filled in.
std::string fillTemplate(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text = readFile(sourceDir() / "tests/peers" / name);
  if (text.empty()) throw std::runtime_error("missing tests/peers/" + name);
  // Values go in one after another, so a placeholder inside an earlier value is still replaced
  // when its key comes later in the list.
  for (const auto& [key, value] : values) replaceAll(text, "@" + key + "@", value);
  return text;
}

std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    // High nibble first: byte 0x4f gives "4f". The 16 bytes of an MD5 digest thus become 32
    // lowercase digits.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Servers started as root drop to an unprivileged account; the folders they
// write must belong to it, and the temporary folder must be passable.
struct ServiceAccount {
  std::string user, group;
  uid_t uid;
  gid_t gid;
};

// No value means the tests don't run as root: giveTo then does nothing and the configs get no User
// and Group lines. As root, the first pair whose user and group both exist wins; without one the
// server can't be started.
std::optional<ServiceAccount> serviceAccount() {
  if (::geteuid() != 0) return std::nullopt;
  for (const auto& [userName, groupName] : {std::pair{"www-data", "www-data"}, std::pair{"nobody", "nogroup"}}) {
    const passwd* pw = ::getpwnam(userName);
    const struct group* gr = ::getgrnam(groupName);
    if (pw != nullptr && gr != nullptr) return ServiceAccount{userName, groupName, pw->pw_uid, gr->gr_gid};
  }
  throw std::runtime_error("no unprivileged account to run a server as");
}

void giveTo(const std::optional<ServiceAccount>& account, const fs::path& path) {
  if (account && ::chown(path.c_str(), account->uid, account->gid) != 0)
    throw std::runtime_error("cannot hand " + path.string() + " to " + account->user);
}

void makeFolderFor(const std::optional<ServiceAccount>& account, const fs::path& path) {
  fs::create_directories(path);
  giveTo(account, path);
}

void openUp(const TempDir& dir) {
  // Mode 0711: the unprivileged account may pass through to the folders below by name but can't
  // list this one.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, const fs::path& log) {
  const auto program = findProgram(argv.at(0));
  if (!program) return -1;
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  // raw holds pointers into args, a copy made because posix_spawn wants non-const char*, so args
  // must stay unchanged until the call is done.
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in the order added: descriptor 2 copies 1, so this must follow the opening of
  // the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program->c_str(), &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Waits without a time limit. A child killed by a signal gives -1, not an exit status.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TlsCertificate makeSelfSignedCertificate(const fs::path& dir, const std::string& commonName) {
  TlsCertificate c{dir / "cert.pem", dir / "key.pem"};
  const fs::path log = dir / "openssl.log";
  // -nodes leaves the key without a passphrase, so a server can load it unattended. Any result but
  // 0, including -1 for a missing openssl, throws with the log's text.
  if (runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", c.keyFile.string(), "-out", c.certFile.string(), "-days", "2", "-subj", "/CN=" + commonName},
                 log) != 0)
    throw std::runtime_error("openssl could not make a certificate: " + readFile(log));
  return c;
}

// ---------------------------------------------------------------------------

ApacheDav::ApacheDav(ApacheDavOptions options) : options_(std::move(options)) {
  const auto account = serviceAccount();
  openUp(dir_);
  const fs::path root = dir_.path();
  const TlsCertificate cert = makeSelfSignedCertificate(root);
  fs::create_directories(root / "run");
  makeFolderFor(account, root / "dav");
  makeFolderFor(account, root / "lock");
  // One htdigest line, user:realm:MD5(user:realm:password). The realm is part of the hash, so it
  // must equal the one put in the config below.
  writeFile(root / "htdigest", options_.user + ":" + options_.realm + ":" +
                                   md5Hex(options_.user + ":" + options_.realm + ":" + options_.password) + "\n");
  // Readable by others because the file belongs to the starting user, while the server handles
  // requests under the account it drops to.
  fs::permissions(root / "htdigest", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const std::string userLines = account ? "User " + account->user + "\nGroup " + account->group : "";
  // Runs once per attempt, so httpd.conf is rewritten for each new port; port_ ends up with the
  // one that worked.
  process_ = startOnFreePort(options_.host, [&](int port) {
    writeFile(root / "httpd.conf", fillTemplate("apache-dav.conf", {{"ROOT", root.string()},
                                                                    {"HOST", options_.host},
                                                                    {"PORT", std::to_string(port)},
                                                                    {"USER_LINES", userLines},
                                                                    {"CERT", cert.certFile.string()},
                                                                    {"KEY", cert.keyFile.string()},
                                                                    {"REALM", options_.realm}}));
    PeerSpec spec;
    // -DFOREGROUND keeps httpd from detaching, so the pid that PeerProcess watches and stops
    // remains the server's.
    spec.argv = {"apache2", "-f", (root / "httpd.conf").string(), "-DFOREGROUND"};
    spec.host = options_.host;
    spec.port = port;
    spec.logs = {root / "error.log", root / "access.log"};
    return spec;
  }, port_);
}

ApacheDav::~ApacheDav() = default;

std::string ApacheDav::url(std::string_view path) const {
  return "https://" + options_.host + ":" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> ApacheDav::accessLog(std::size_t expected) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(dir_.path() / "access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The file is read before the clock is checked, so there is one last look after the deadline.
    // On timeout the result may hold fewer lines than expected, and callers must check its size.
    if (lines.size() >= expected || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---------------------------------------------------------------------------

TinyProxy::TinyProxy(TinyProxyOptions options) : options_(std::move(options)) {
  const auto account = serviceAccount();
  openUp(dir_);
  const fs::path root = dir_.path();
  const fs::path state = root / "state";
  makeFolderFor(account, state);
  const std::string userLines = account ? "User " + account->user + "\nGroup " + account->group : "";
  // Without a user the line is empty and the password is ignored.
  const std::string authLines = options_.user ? "BasicAuth " + *options_.user + " " + options_.password : "";
  process_ = startOnFreePort(options_.host, [&](int port) {
    writeFile(root / "tinyproxy.conf", fillTemplate("tinyproxy.conf", {{"ROOT", state.string()},
                                                                       {"HOST", options_.host},
                                                                       {"PORT", std::to_string(port)},
                                                                       {"USER_LINES", userLines},
                                                                       {"AUTH_LINES", authLines}}));
    PeerSpec spec;
    spec.argv = {"tinyproxy", "-d", "-c", (root / "tinyproxy.conf").string()};
    spec.host = options_.host;
    spec.port = port;
    spec.logs = {state / "tinyproxy.log"};
    return spec;
  }, port_);
}

TinyProxy::~TinyProxy() = default;

std::string TinyProxy::log() const { return readFile(dir_.path() / "state/tinyproxy.log"); }

EchoServer::EchoServer() {
  PeerSpec spec;
  spec.portFile = dir_ / "port";
  spec.argv = {"python3", (sourceDir() / "tests/sim/echo_server.py").string(), "127.0.0.1", "0",
               spec.portFile.string()};
  process_ = std::make_unique<PeerProcess>(std::move(spec));
  // The spec went in with port 0 and has been moved from, so the number taken from portFile is
  // read back from the process's own copy.
  port_ = process_->spec().port;
}

std::string EchoServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace testsupport

