#pragma once
// A certificate authority made for one test, and a server certificate it
// signed for 127.0.0.1 and localhost (made with the openssl program, EC keys).
// Clients trust caFile; servers present serverCert with serverKey.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TestCa {
 public:
  // Writes the files into dir (which must exist).
  explicit TestCa(const std::filesystem::path& dir);

  std::filesystem::path caFile;      // the CA certificate (PEM)
  std::filesystem::path caKey;
  std::filesystem::path serverCert;  // signed by the CA; SAN IP:127.0.0.1, DNS:localhost
  std::filesystem::path serverKey;
};

}  // namespace testsupport
