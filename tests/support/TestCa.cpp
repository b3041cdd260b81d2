#include "support/TestCa.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/PeerProcess.hpp"

extern char** environ;

namespace testsupport {

void runProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile) {
  auto program = findProgram(argv.at(0));
  if (!program) throw std::runtime_error(argv[0] + " is not installed");
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  cargs.push_back(program->data());
  for (std::size_t i = 1; i < args.size(); ++i) cargs.push_back(args[i].data());
  cargs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program->c_str(), &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + *program);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(logFile);
    std::ostringstream log;
    log << in.rdbuf();
    throw std::runtime_error(argv[0] + " failed: " + log.str());
  }
}

TestCa::TestCa(const std::filesystem::path& dir)
    : caFile(dir / "ca.pem"), caKey(dir / "ca.key"), serverCert(dir / "server.pem"), serverKey(dir / "server.key") {
  const auto log = dir / "openssl.log";
  const auto csr = dir / "server.csr";
  const auto ext = dir / "server.ext";
  runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", caKey.string(), "-out", caFile.string(), "-days", "2", "-subj", "/CN=Bazaro Test CA",
              "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
             log);
  runProgram({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", serverKey.string(), "-out", csr.string(), "-subj", "/CN=localhost"},
             log);
  {
    std::ofstream out(ext);
    out << "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  }
  runProgram({"openssl", "x509", "-req", "-in", csr.string(), "-CA", caFile.string(), "-CAkey", caKey.string(),
              "-CAcreateserial", "-out", serverCert.string(), "-days", "2", "-extfile", ext.string()},
             log);
}

}  // namespace testsupport
