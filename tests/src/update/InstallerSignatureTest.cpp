// The release signature check of downloaded installers, against files signed
// by openssl at test time.
#include <gtest/gtest.h>

#include "src/update/InstallerSignature.hpp"
#include "tests/src/update/InstallerSigner.hpp"

namespace {

using gzell::SignatureVerdict;
using gzell::verifyInstallerSignature;

TEST(InstallerSignature, Verdicts) {
  if (!testsupport::requireProgram("openssl")) return;
  const gzelltest::InstallerSigner signer;
  const gzelltest::InstallerSigner stranger("Somebody Else");
  const std::string payload = "\x7f" "ELF new installer \x01\x02\x03";
  const std::string signedFile = signer.sign(payload);
  ASSERT_FALSE(signedFile.empty());
  std::string tampered = signedFile;
  tampered[5] ^= 1;
  std::string cutSignature = signedFile;  // trailer kept, signature shortened
  cutSignature.erase(payload.size(), 10);

  struct Case {
    const char* what;
    std::string file;
    std::string pem;
    SignatureVerdict expected;
  } cases[] = {
      {"signed", signedFile, signer.certPem(), SignatureVerdict::Valid},
      {"unsigned", payload, signer.certPem(), SignatureVerdict::Unsigned},
      {"wrong signer", stranger.sign(payload), signer.certPem(), SignatureVerdict::Invalid},
      {"tampered", tampered, signer.certPem(), SignatureVerdict::Invalid},
      {"truncated", signedFile.substr(0, signedFile.size() - 3), signer.certPem(), SignatureVerdict::Unsigned},
      {"signature cut", cutSignature, signer.certPem(), SignatureVerdict::Invalid},
      {"no signer configured", signedFile, "", SignatureVerdict::NoSigner},
      {"empty file", "", signer.certPem(), SignatureVerdict::Unsigned},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verifyInstallerSignature(c.file, c.pem), c.expected) << c.what;
}

}  // namespace
