/*
 * Signs payloads by running the openssl command on files in the signer's temporary folder, then
 * joins payload, signature, description and marker. A failed openssl run gives an empty string
 * instead of a file.
 */
#include "tests/src/update/InstallerSigner.hpp"

#include <fstream>
#include <sstream>

#include "src/update/InstallerSignature.hpp"

namespace gzelltest {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string InstallerSigner::certPem() const { return slurp(cert_.certFile); }

std::string InstallerSigner::sign(const std::string& payload) const {
  const auto in = dir_ / "payload";
  const auto out = dir_ / "signature";
  { std::ofstream(in, std::ios::binary) << payload; }
  // -binary keeps openssl from rewriting line ends, so the digest covers the payload's exact
  // bytes.
  if (testsupport::runProgram({"openssl", "cms", "-sign", "-binary", "-noattr", "-nocerts", "-md", "sha256",
                               "-outform", "DER", "-signer", cert_.certFile.string(), "-inkey",
                               cert_.keyFile.string(), "-in", in.string(), "-out", out.string()},
                              dir_ / "openssl.log") != 0)
    return {};
  const std::string signature = slurp(out);
  std::string info(12, '\0');
  info[2] = 2;  // PKCS#7
  // Bytes 8 to 11 hold the signature length, high byte first: 1500 bytes (0x5DC) become 00 00 05
  // DC.
  for (int i = 0; i < 4; ++i) info[8 + i] = static_cast<char>((signature.size() >> (8 * (3 - i))) & 0xFF);
  return payload + signature + info + std::string(gzell::signatureMarker);
}

}  // namespace gzelltest
