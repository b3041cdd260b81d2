// The release signature check of downloaded installers, against files signed
// by openssl at test time.
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "libdzb/Deskra/Settings.hpp"
#include "platform/TempFiles.hpp"
#include "src/update/InstallerSignature.hpp"
#include "support/TempDir.hpp"
#include "tests/src/update/InstallerSigner.hpp"

namespace {

namespace fs = std::filesystem;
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
  for (const auto& c : cases) {
    EXPECT_EQ(verifyInstallerSignature(c.file, c.pem), c.expected) << c.what;
    // The same bytes as a file, read through its descriptor.
    testsupport::TempDir dir;
    { std::ofstream(dir / "file", std::ios::binary) << c.file; }
    EXPECT_EQ(verifyInstallerSignature(platform::CheckedFile(dir / "file"), c.pem), c.expected) << c.what << " (file)";
  }
}

// A file made of a signed installer's payload, then holes up to contentSize,
// then the payload's signature block: sparse, so it costs nothing on disk.
// It is made in shared memory where there is some, whose holes read without
// taking memory either.
class SparseFile {
 public:
  SparseFile(const std::string& payload, std::uint64_t contentSize, const std::string& trailer) {
    path_ = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / ("bazaro-sparse-" + std::to_string(platform::processId()))
                                         : dir_ / "sparse";
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << payload;
    out.seekp(static_cast<std::streamoff>(contentSize));
    out << trailer;
  }
  ~SparseFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  testsupport::TempDir dir_;
  fs::path path_;
};

// Content of 2^31 + n bytes (n signed bytes, a NUL, holes) and of 2^32 + n
// bytes (n signed bytes, holes): a check that took the length as an int saw
// only the n signed bytes.
TEST(InstallerSignature, ContentBeyondTwoAndFourGigabytesIsCheckedWhole) {
  if (!testsupport::requireProgram("openssl")) return;
  const gzelltest::InstallerSigner signer;
  const std::string payload = "#!/bin/sh\nexit 0\n";
  const std::string signedFile = signer.sign(payload);
  ASSERT_FALSE(signedFile.empty());
  const std::string trailer = signedFile.substr(payload.size());
  ASSERT_LT(dzb::storeSettings().maxDownloadBytes, std::uint64_t{1} << 31);

  for (const std::uint64_t contentSize : {(std::uint64_t{1} << 31) + payload.size(),
                                          (std::uint64_t{1} << 32) + payload.size()}) {
    const SparseFile sparse(payload, contentSize, trailer);
    const platform::CheckedFile file(sparse.path());
    ASSERT_EQ(file.size(), contentSize + trailer.size());
    // Above the download limit: refused unread.
    EXPECT_EQ(verifyInstallerSignature(file, signer.certPem()), SignatureVerdict::Invalid) << contentSize;
    // Without a limit every byte goes through the digest.
    gzell::SignedBytes bytes{file.size(), [&file](std::uint64_t offset, char* buffer, std::size_t n) {
                               return file.readAt(offset, buffer, n);
                             }};
    EXPECT_EQ(verifyInstallerSignature(bytes, signer.certPem(), std::numeric_limits<std::uint64_t>::max()),
              SignatureVerdict::Invalid)
        << contentSize;
  }
  // The same layout without the holes is the signed file itself.
  const SparseFile whole(payload, payload.size(), trailer);
  EXPECT_EQ(verifyInstallerSignature(platform::CheckedFile(whole.path()), signer.certPem()), SignatureVerdict::Valid);
}

}  // namespace
