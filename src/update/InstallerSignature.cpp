/*
 * Decides whether an installer file carries a valid signature made with the given certificate. The
 * check works backwards from the end of the file: marker, description, signature block, and last
 * the content before them. The three overloads share one check and differ in how bytes are read
 * and in the size limit. The content is fed to CMS_verify through a custom BIO that pulls blocks
 * from a ContentSource, which also records whether it was read to its end. Read failures and
 * OpenSSL errors become verdicts.
 */
#include "src/update/InstallerSignature.hpp"

#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "platform/OpenSsl.hpp"

namespace gzell {
namespace {

constexpr std::size_t infoSize = 12;  // algo, hash, id_type, signer_len, key_id_len, pad[3], sig_len (big-endian)
// The expected id_type, byte 2 of the description; another value makes the file Unsigned, not
// Invalid.
constexpr unsigned char pkcs7IdType = 2;

// A small piece of text for OpenSSL (a PEM certificate, a signature block):
// its length is checked to fit before it is handed over.
platform::ssl::Bio smallMemoryBio(std::string_view bytes) {
  // BIO_new_mem_buf takes an int length, and a negative one would make it look for a terminating
  // zero instead.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return platform::ssl::Bio();
  // The BIO reads the bytes in place without copying them, so they must outlive it.
  return platform::ssl::Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Reads exactly n bytes at offset; false when the bytes end early or the
// read fails.
bool readExactly(const SignedBytes& file, std::uint64_t offset, char* buffer, std::size_t n) {
  try {
    while (n > 0) {
      // A read may give fewer bytes than asked, so the loop goes on from where it stopped. Zero
      // would loop for ever and more than n would make the subtraction wrap, so both count as
      // failure.
      const std::size_t got = file.readAt(offset, buffer, n);
      if (got == 0 || got > n) return false;
      offset += got;
      buffer += got;
      n -= got;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// The signed content as an OpenSSL source: bytes [0, end) of the file, read
// ahead in blocks, with 64-bit positions throughout.
struct ContentSource {
  const SignedBytes* file = nullptr;
  std::uint64_t position = 0;  // of the next byte not yet in the buffer
  std::uint64_t end = 0;
  std::vector<char> buffer = std::vector<char>(std::size_t{1} << 16);
  std::size_t next = 0;    // first unread byte in buffer
  std::size_t filled = 0;  // bytes in buffer
  bool failed = false;     // the file ended early or a read failed
};

int contentRead(BIO* bio, char* out, std::size_t size, std::size_t* readBytes) {
  auto* source = static_cast<ContentSource*>(BIO_get_data(bio));
  *readBytes = 0;
  // The file is read only when the buffer is used up. With full reads, 150,000 bytes of content
  // arrive as 65,536, 65,536 and 18,928.
  if (source->next == source->filled) {
    const std::uint64_t left = source->end - source->position;
    if (left == 0 || source->failed) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, source->buffer.size()));
    std::size_t got = 0;
    try {
      got = source->file->readAt(source->position, source->buffer.data(), want);
    } catch (...) {
      got = 0;
    }
    // An early end or a throw is remembered in failed, since a return of 0 alone looks like the
    // normal end of the content.
    if (got == 0 || got > want) {
      source->failed = true;
      return 0;
    }
    source->position += got;
    source->next = 0;
    source->filled = got;
  }
  const std::size_t n = std::min(size, source->filled - source->next);
  std::memcpy(out, source->buffer.data() + source->next, n);
  source->next += n;
  *readBytes = n;
  return 1;
}

long contentControl(BIO* bio, int command, long, void*) {
  auto* source = static_cast<ContentSource*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      // The end is reported only with the buffer used up, so bytes that were read ahead are still
      // delivered after the source is finished or has failed.
      return source->next == source->filled && (source->position == source->end || source->failed) ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

const BIO_METHOD* contentMethod() {
  // Built once and shared by all checks, since each BIO_get_new_index call uses up a type number.
  // A null result is kept too, and later leaves contentBio empty.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "signed installer content");
    if (m == nullptr) return m;
    BIO_meth_set_read_ex(m, &contentRead);
    BIO_meth_set_ctrl(m, &contentControl);
    // OpenSSL refuses to read from a BIO whose init flag is not set.
    BIO_meth_set_create(m, [](BIO* bio) {
      BIO_set_init(bio, 1);
      return 1;
    });
    return m;
  }();
  return method;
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

SignatureVerdict verifyInstallerSignature(const SignedBytes& file, std::string_view signerPem,
                                          std::uint64_t maxBytes) {
  const auto pemBio = smallMemoryBio(signerPem);
  const platform::ssl::X509Cert signer(pemBio ? PEM_read_bio_X509(pemBio.get(), nullptr, nullptr, nullptr)
                                              : nullptr);
  if (!signer) {
    platform::ssl::drainErrors();
    return SignatureVerdict::NoSigner;
  }
  // Ruled out before any read. The signer check above comes first, so without a usable certificate
  // even an unsigned file gives NoSigner.
  if (file.size > maxBytes) return SignatureVerdict::Invalid;
  const std::uint64_t trailerSize = signatureMarker.size() + infoSize;
  // The trailer takes 12 + 28 = 40 bytes. A shorter file cannot hold one, and this test keeps the
  // subtraction below from wrapping.
  if (file.size < trailerSize) return SignatureVerdict::Unsigned;
  const std::uint64_t before = file.size - trailerSize;
  char trailer[signatureMarker.size() + infoSize];
  if (!readExactly(file, before, trailer, sizeof trailer)) return SignatureVerdict::Invalid;
  if (std::string_view(trailer + infoSize, signatureMarker.size()) != signatureMarker)
    return SignatureVerdict::Unsigned;
  if (static_cast<unsigned char>(trailer[2]) != pkcs7IdType) return SignatureVerdict::Unsigned;
  std::uint64_t sigLen = 0;
  // The last four bytes of the description are the length, highest byte first: 00 00 01 F4 gives
  // 500.
  for (std::size_t i = 8; i < infoSize; ++i) sigLen = (sigLen << 8) | static_cast<unsigned char>(trailer[i]);
  // A sigLen above before would make contentSize wrap. A file of 1,000,040 bytes has before =
  // 1,000,000, and a 500-byte signature leaves 999,500 bytes of content.
  if (sigLen == 0 || sigLen > before || sigLen > maxSignatureBytes) return SignatureVerdict::Invalid;
  const std::uint64_t contentSize = before - sigLen;
  std::string signature(static_cast<std::size_t>(sigLen), '\0');
  if (!readExactly(file, contentSize, signature.data(), signature.size())) return SignatureVerdict::Invalid;

  const auto sigBio = smallMemoryBio(signature);
  const platform::ssl::Cms cms(sigBio ? d2i_CMS_bio(sigBio.get(), nullptr) : nullptr);
  const platform::ssl::CertStack certs(sk_X509_new_null());
  const platform::ssl::X509Store store(X509_STORE_new());
  const BIO_METHOD* method = contentMethod();
  const platform::ssl::Bio contentBio(method != nullptr ? BIO_new(method) : nullptr);
  // sk_X509_push takes no reference of its own, so signer has to live as long as certs is used;
  // being declared earlier, it is destroyed later.
  if (!cms || !certs || !store || !contentBio || sk_X509_push(certs.get(), signer.get()) == 0) {
    platform::ssl::drainErrors();
    return SignatureVerdict::Invalid;
  }
  ContentSource source;
  source.file = &file;
  source.end = contentSize;
  // The read and control callbacks fetch the source from here, so it must be set before CMS_verify
  // runs. The BIO does not own it.
  BIO_set_data(contentBio.get(), &source);
  // Only the given certificate may have signed (NOINTERN); it is the trust
  // anchor itself, so no chain is built for it.
  const int ok = CMS_verify(cms.get(), certs.get(), store.get(), contentBio.get(), nullptr,
                            CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY);
  platform::ssl::drainErrors();
  // Every content byte must have gone through the digest.
  const bool whole = !source.failed && source.position == source.end && source.next == source.filled;
  return ok == 1 && whole ? SignatureVerdict::Valid : SignatureVerdict::Invalid;
}

SignatureVerdict verifyInstallerSignature(std::string_view file, std::string_view signerPem) {
  SignedBytes bytes;
  bytes.size = file.size();
  // The view is captured by value, but the characters it points to must outlive the check. At or
  // past the end the answer is 0, which also keeps size minus offset from wrapping.
  bytes.readAt = [file](std::uint64_t offset, char* buffer, std::size_t n) -> std::size_t {
    if (offset >= file.size()) return 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, file.size() - offset));
    std::memcpy(buffer, file.data() + offset, count);
    return count;
  };
  return verifyInstallerSignature(bytes, signerPem, std::numeric_limits<std::uint64_t>::max());
}

SignatureVerdict verifyInstallerSignature(const platform::CheckedFile& file, std::string_view signerPem) {
  SignedBytes bytes;
  bytes.size = file.size();
  // Capturing file by reference holds because bytes is used only within this call.
  bytes.readAt = [&file](std::uint64_t offset, char* buffer, std::size_t n) { return file.readAt(offset, buffer, n); };
  return verifyInstallerSignature(bytes, signerPem, dzb::storeSettings().maxDownloadBytes);
}

}  // namespace gzell
