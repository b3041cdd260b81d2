#include "src/update/InstallerSignature.hpp"

#include <openssl/pem.h>

#include "base/Show.hpp"
#include "platform/OpenSsl.hpp"

namespace gzell {
namespace {

constexpr std::size_t infoSize = 12;  // algo, hash, id_type, signer_len, key_id_len, pad[3], sig_len (big-endian)
constexpr unsigned char pkcs7IdType = 2;

platform::ssl::Bio memoryBio(std::string_view bytes) {
  return platform::ssl::Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace

std::string showsPrec(int, SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::Valid: return "Valid";
    case SignatureVerdict::Unsigned: return "Unsigned";
    case SignatureVerdict::Invalid: return "Invalid";
    case SignatureVerdict::NoSigner: return "NoSigner";
  }
  return "?";
}

SignatureVerdict verifyInstallerSignature(std::string_view file, std::string_view signerPem) {
  const auto pemBio = memoryBio(signerPem);
  const platform::ssl::X509Cert signer(PEM_read_bio_X509(pemBio.get(), nullptr, nullptr, nullptr));
  if (!signer) {
    platform::ssl::drainErrors();
    return SignatureVerdict::NoSigner;
  }
  if (file.size() < signatureMarker.size() + infoSize || !file.ends_with(signatureMarker))
    return SignatureVerdict::Unsigned;
  const std::string_view info = file.substr(file.size() - signatureMarker.size() - infoSize, infoSize);
  if (static_cast<unsigned char>(info[2]) != pkcs7IdType) return SignatureVerdict::Unsigned;
  std::size_t sigLen = 0;
  for (int i = 8; i < 12; ++i) sigLen = (sigLen << 8) | static_cast<unsigned char>(info[i]);
  const std::size_t before = file.size() - signatureMarker.size() - infoSize;
  if (sigLen == 0 || sigLen > before) return SignatureVerdict::Invalid;
  const std::string_view content = file.substr(0, before - sigLen);
  const std::string_view signature = file.substr(before - sigLen, sigLen);

  const auto sigBio = memoryBio(signature);
  const platform::ssl::Cms cms(d2i_CMS_bio(sigBio.get(), nullptr));
  const platform::ssl::CertStack certs(sk_X509_new_null());
  const platform::ssl::X509Store store(X509_STORE_new());
  if (!cms || !certs || !store || sk_X509_push(certs.get(), signer.get()) == 0) {
    platform::ssl::drainErrors();
    return SignatureVerdict::Invalid;
  }
  const auto contentBio = memoryBio(content);
  // Only the given certificate may have signed (NOINTERN); it is the trust
  // anchor itself, so no chain is built for it.
  const int ok = CMS_verify(cms.get(), certs.get(), store.get(), contentBio.get(), nullptr,
                            CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY);
  platform::ssl::drainErrors();
  return ok == 1 ? SignatureVerdict::Valid : SignatureVerdict::Invalid;
}

}  // namespace gzell
