// The release signature check of a downloaded installer: a file signed at
// start with a key made at start, changed as the input says (the first byte
// picks overwrite, insert, cut or a whole file of the input's own; the next
// four a position).  A changed file may verify only when the bytes its
// signature covers are still exactly the signed payload; read piece by piece
// through the file form of the check, the verdict is the same.
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <limits>

#include "FuzzSupport.hpp"
#include "platform/OpenSsl.hpp"
#include "src/update/InstallerSignature.hpp"

namespace {

const std::string payload = "#!/bin/sh\necho new installer\nexit 0\n";

struct Signed {
  std::string pem;
  std::string file;
};

std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// A self-signed release certificate and payload signed with it, in the
// layout the check reads.
Signed makeSigned() {
  using namespace platform::ssl;
  const PKey key(EVP_RSA_gen(2048));
  const X509Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Bazaro Release"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  const Bio pem(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(pem.get(), cert.get());
  const Bio in(BIO_new_mem_buf(payload.data(), static_cast<int>(payload.size())));
  const Cms cms(CMS_sign(cert.get(), key.get(), nullptr, in.get(),
                         CMS_DETACHED | CMS_BINARY | CMS_NOATTR | CMS_NOCERTS));
  const Bio der(BIO_new(BIO_s_mem()));
  i2d_CMS_bio(der.get(), cms.get());
  const std::string signature = bioText(der.get());
  std::string info(12, '\0');
  info[2] = 2;
  for (int i = 0; i < 4; ++i) info[8 + i] = static_cast<char>((signature.size() >> (8 * (3 - i))) & 0xFF);
  return {bioText(pem.get()), payload + signature + info + std::string(gzell::signatureMarker)};
}

const Signed& signedFile() {
  static const Signed made = makeSigned();
  return made;
}

// The bytes a file's trailer says its signature covers (none when it has no
// usable trailer).
std::optional<std::string> coveredBytes(const std::string& file) {
  const std::size_t trailer = gzell::signatureMarker.size() + 12;
  if (file.size() < trailer) return std::nullopt;
  const std::size_t before = file.size() - trailer;
  std::size_t sigLen = 0;
  for (std::size_t i = 8; i < 12; ++i) sigLen = (sigLen << 8) | static_cast<unsigned char>(file[before + i]);
  if (sigLen > before) return std::nullopt;
  return file.substr(0, before - sigLen);
}

std::string changed(const std::string& file, const std::uint8_t* data, std::size_t size) {
  if (size < 5) return file;
  std::size_t at = 0;
  for (int i = 1; i < 5; ++i) at = (at << 8) | data[i];
  at %= file.size() + 1;
  const std::string bytes = fuzz::text(data + 5, size - 5);
  switch (data[0] % 4) {
    case 0: return file.substr(0, at) + bytes + file.substr(std::min(file.size(), at + bytes.size()));
    case 1: return file.substr(0, at) + bytes + file.substr(at);
    case 2: return file.substr(0, at) + file.substr(std::min(file.size(), at + bytes.size()));
    default: return bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Signed& original = signedFile();
  const std::string file = changed(original.file, data, size);
  const gzell::SignatureVerdict verdict = gzell::verifyInstallerSignature(file, original.pem);
  if (verdict == gzell::SignatureVerdict::Valid && coveredBytes(file) != payload) std::abort();
  if (file == original.file && verdict != gzell::SignatureVerdict::Valid) std::abort();
  // Read in pieces of 1 to 7 bytes: the same verdict.
  gzell::SignedBytes pieces{file.size(), [&file](std::uint64_t offset, char* buffer, std::size_t n) {
                              if (offset >= file.size()) return std::size_t{0};
                              const std::size_t count = std::min({n, file.size() - offset, 1 + offset % 7});
                              file.copy(buffer, count, offset);
                              return count;
                            }};
  if (gzell::verifyInstallerSignature(pieces, original.pem, std::numeric_limits<std::uint64_t>::max()) != verdict)
    std::abort();
  return 0;
}
