#pragma once
// Signed installer files for tests: a signer made with the openssl command,
// and files signed with "openssl cms -sign" in the layout the installer
// checks (payload, detached CMS signature, 12-byte description, marker).

#include <filesystem>
#include <string>

#include "support/Peers.hpp"
#include "support/TempDir.hpp"

namespace gzelltest {

class InstallerSigner {
 public:
  explicit InstallerSigner(const std::string& name = "Bazaro Release")
      : cert_(testsupport::makeSelfSignedCertificate(dir_.path(), name)) {}
  const std::filesystem::path& certFile() const { return cert_.certFile; }
  std::string certPem() const;
  // payload followed by its signature in the checked layout; "" when openssl failed.
  std::string sign(const std::string& payload) const;

 private:
  testsupport::TempDir dir_;
  testsupport::TlsCertificate cert_;
};

}  // namespace gzelltest
