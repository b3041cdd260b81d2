/*
 * Makes a throwaway certificate authority and a server certificate by running openssl three times:
 * a self-signed CA, a server key with its signing request, then the CA's signature on that
 * request. Each step reads files the one before it wrote, so the order is fixed, and a failed step
 * throws out of the constructor.
 */
#include "support/TestCa.hpp"


#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/Peers.hpp"

namespace testsupport {

namespace {

// Runs openssl; throws with its output when it fails.
void openssl(std::vector<std::string> args, const std::filesystem::path& log) {
  args.insert(args.begin(), "openssl");
  if (runProgram(args, log) != 0) {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    throw std::runtime_error("openssl failed: " + text.str());
  }
}

}  // namespace

TestCa::TestCa(const std::filesystem::path& dir)
    : caFile(dir / "ca.pem"), caKey(dir / "ca.key"), serverCert(dir / "server.pem"), serverKey(dir / "server.key") {
  const auto log = dir / "openssl.log";
  const auto csr = dir / "server.csr";
  const auto ext = dir / "server.ext";
  // -nodes leaves the key unencrypted, so openssl asks for no passphrase and the test cannot hang
  // on a prompt.
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", caKey.string(), "-out", caFile.string(), "-days", "2", "-subj", "/CN=Bazaro Test CA",
              "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
             log);
  openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", serverKey.string(), "-out", csr.string(), "-subj", "/CN=localhost"},
             log);
  {
    // The inner block closes the stream, so the extensions are flushed to the file before openssl
    // reads it below.
    std::ofstream out(ext);
    out << "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  }
  // The extensions come from the -extfile, as the request carries no alternative names of its own;
  // clients match the host they connect to against these.
  openssl({"x509", "-req", "-in", csr.string(), "-CA", caFile.string(), "-CAkey", caKey.string(),
              "-CAcreateserial", "-out", serverCert.string(), "-days", "2", "-extfile", ext.string()},
             log);
}

}  // namespace testsupport
