/*
 * Opens protected containers: an encrypted key block, a signature over that block and AES-CTR
 * content, each behind an eight-byte length. Containers in memory and in files have separate
 * readers that meet in openProcedure, which verifies the signature, decrypts the key block to get
 * counter block, key and digest, then decrypts and digests the content in one pass. A wrong
 * signature or digest travels back as a verdict, which the check functions turn into false and the
 * open functions into a CryptoError. Malformed lengths, unusable keys and failed reads throw from
 * both. Keys named by the settings come from mutex-guarded caches.
 */
#include "libdzb/Deskra/BazarCrypto.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "platform/Folders.hpp"
#include "platform/OpenSsl.hpp"

namespace dzb {
namespace ssl = platform::ssl;

const char* CryptoError::what() const noexcept {
  return kind_ == Kind::InvalidSignature ? "InvalidSignature" : "CorruptFile";
}

std::string showsPrec(int, CryptoError::Kind kind) {
  return kind == CryptoError::Kind::InvalidSignature ? "InvalidSignature" : "CorruptFile";
}

std::string showsPrec(int prec, const CryptoError& error) { return showsPrec(prec, error.kind()); }

namespace {

constexpr std::int64_t maxFieldLength = 0x7FFFFFFF;

// Big-endian and always eight bytes: 258 becomes six zero bytes, then 1 and 2.
void putLength(std::string& out, std::uint64_t n) {
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
}

// Has no bounds check, so callers first make sure that eight bytes lie at this position. The cast
// keeps a byte such as 0xFF from sign-extending over the bytes already gathered.
std::uint64_t getLength(std::string_view bytes, std::size_t at) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < 8; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[at + i]);
  return n;
}

// The position reported is where the data ends, not where the field began.
[[noreturn]] void ranOut(std::size_t position, std::string_view what) {
  throw DecodeError("not enough bytes: the data ends at byte position " + std::to_string(position) +
                    " while reading " + std::string(what));
}

// The byte count of the field whose length was read at byte position at:
// zero for a length of zero or below, a DecodeError for one above 2^31 - 1 or
// one that runs past the available bytes, of total bytes in all.
std::size_t fieldLength(std::uint64_t raw, std::size_t at, std::size_t available, std::size_t total) {
  // A raw length with its top bit set turns negative here: eight 0xFF bytes read as -1 and give an
  // empty field.
  const auto length = static_cast<std::int64_t>(raw);
  if (length <= 0) return 0;
  if (length > maxFieldLength)
    throw DecodeError("length " + std::to_string(length) + " at byte position " + std::to_string(at) +
                      " is above 2^31 - 1");
  if (available < static_cast<std::size_t>(length)) ranOut(total, "a field");
  return static_cast<std::size_t>(length);
}

// The three length-prefixed fields of a container or a key block, as views
// into bytes.
std::array<std::string_view, 3> decodeThree(std::string_view bytes) {
  std::array<std::string_view, 3> fields;
  std::size_t pos = 0;
  for (auto& field : fields) {
    // The subtraction cannot wrap, because fieldLength refuses a length beyond the bytes left.
    // With 30 bytes and a first length of 10, pos becomes 18; 12 bytes remain, 8 for the next
    // length and at most 4 for its field.
    if (bytes.size() - pos < 8) ranOut(bytes.size(), "a length");
    const auto length = fieldLength(getLength(bytes, pos), pos, bytes.size() - pos - 8, bytes.size());
    pos += 8;
    field = bytes.substr(pos, length);
    pos += length;
  }
  return fields;
}

std::string encodeThree(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  // 24 is the size of the three eight-byte lengths.
  out.reserve(24 + a.size() + b.size() + c.size());
  for (auto field : {a, b, c}) {
    putLength(out, field.size());
    out += field;
  }
  return out;
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// OpenSSL reads the bytes as a big-endian unsigned number, so leading zero bytes do not change the
// value. The padded private exponent of encodePrivateKey relies on this.
ssl::BigNum bigNum(std::string_view bytes) {
  ssl::BigNum bn(BN_bin2bn(bytesOf(bytes), static_cast<int>(bytes.size()), nullptr));
  if (!bn) throw RsaError(ssl::errorText("RSA key"));
  return bn;
}

// Gives a public key, or a key pair when privateExponent is not null. The pair is built from
// modulus and exponents alone, without the primes.
ssl::PKey rsaKey(const RsaPublicKey& pub, const std::string* privateExponent) {
  if (pub.modulus.empty()) throw RsaError("RSA key without a modulus");
  ssl::ParamBld bld(OSSL_PARAM_BLD_new());
  const auto n = bigNum(pub.modulus);
  const auto e = bigNum(pub.publicExponent);
  // Declared outside the branch below because the builder keeps only a pointer to the number until
  // OSSL_PARAM_BLD_to_param runs.
  ssl::BigNum d;
  bool ok = bld && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) &&
            OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  if (ok && privateExponent) {
    d = bigNum(*privateExponent);
    ok = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
  }
  // Stays null when a push failed, so the one check below reports the earlier failures too.
  ssl::Params params(ok ? OSSL_PARAM_BLD_to_param(bld.get()) : nullptr);
  ssl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, privateExponent ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) <= 0)
    throw RsaError(ssl::errorText("unusable RSA key"));
  return ssl::PKey(raw);
}

// The key length alone selects AES-128, AES-192 or AES-256; null tells the caller that the length
// fits none of them.
const EVP_CIPHER* aesCipher(std::size_t keyLength) {
  switch (keyLength) {
    case 16: return EVP_aes_128_ctr();
    case 24: return EVP_aes_192_ctr();
    case 32: return EVP_aes_256_ctr();
    default: return nullptr;
  }
}

// The content's ciphertext, front to back: chunks(into, n) gives the next n
// bytes, either read into `into` or where they already lie.
using ContentChunks = std::function<const char*(char* into, std::size_t n)>;

// A chunk of the content decrypted and digested while it is in the cache.
constexpr std::size_t contentChunk = 256 * 1024;

// The source for content already in memory. It ignores the buffer offered and returns a pointer
// into data, which must outlive it. It checks no bounds: the callers pass data.size() as the total
// length to decrypt. The position lives in the closure, so one source serves one pass.
ContentChunks chunksOf(std::string_view data) {
  return [data, pos = std::size_t{0}](char*, std::size_t n) mutable {
    const char* at = data.data() + pos;
    pos += n;
    return at;
  };
}

// Decrypts length bytes from chunks and returns the SHA-256 of the result.
// The decrypted bytes go to out (length bytes), each chunk decrypted in place
// where it was read; with a null out they go through one chunk-sized buffer
// and are not kept.
std::string decryptAndDigest(std::string_view key, std::string_view iv, std::size_t length,
                             const ContentChunks& chunks, char* out) {
  ssl::MdCtx md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error(ssl::errorText("SHA-256"));
  // Empty content sets up no cipher, so key and counter block lengths go unchecked and the result
  // is the digest of no bytes.
  if (length > 0) {
    const EVP_CIPHER* cipher = aesCipher(key.size());
    if (!cipher) throw AesError("AES key of " + std::to_string(key.size()) + " bytes (16, 24 or 32 expected)");
    if (iv.size() != 16) throw AesError("AES counter block of " + std::to_string(iv.size()) + " bytes (16 expected)");
    ssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    // Counter mode applies the same key stream in both directions, so the encrypt calls also
    // decrypt. The context carries the counter from one chunk to the next, which is why chunks
    // must arrive in order.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytesOf(key), bytesOf(iv)) != 1)
      throw AesError(ssl::errorText("AES"));
    std::string scratch(out ? 0 : std::min(contentChunk, length), '\0');
    for (std::size_t pos = 0; pos < length; pos += contentChunk) {
      // Content of 600 KiB is handled as chunks of 256, 256 and 88 KiB, so n also fits the int
      // that OpenSSL takes.
      const auto n = std::min(contentChunk, length - pos);
      char* dst = out ? out + pos : scratch.data();
      // For a file, src is dst itself and the chunk is decrypted in place; for memory, src points
      // into the container, which stays unchanged.
      const char* src = chunks(dst, n);
      int written = 0;
      if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(dst), &written,
                            reinterpret_cast<const unsigned char*>(src), static_cast<int>(n)) != 1 ||
          static_cast<std::size_t>(written) != n)
        throw AesError(ssl::errorText("AES"));
      // The digest covers the decrypted bytes, so this has to follow the decryption of the same
      // chunk.
      EVP_DigestUpdate(md.get(), dst, n);
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &digestLength) != 1) throw std::runtime_error(ssl::errorText("SHA-256"));
  return std::string(reinterpret_cast<char*>(digest), digestLength);
}

// Spares zero-filling a large buffer that is about to be overwritten. The bytes are indeterminate
// until then, so a caller has to fill all n of them before the string is read.
std::string uninitialisedString(std::size_t n) {
  std::string s;
  s.resize_and_overwrite(n, [n](char*, std::size_t) { return n; });
  return s;
}

// The opening procedure once the container's lengths have decoded: the
// content (empty unless keep), or the verdict that stopped it.  Nothing of
// the content is read before the signature and the key block have passed,
// and the content leaves only once its digest matched.
std::variant<std::string, CryptoError::Kind> openProcedure(const RsaPublicKey& verification,
                                                          const RsaPrivateKey& decryption,
                                                          std::string_view protected_, std::string_view signature,
                                                          std::size_t contentLength, const ContentChunks& chunks,
                                                          bool keep) {
  // The signature covers the encrypted key block only. The content is tied to it through the
  // digest inside that block, compared at the end. A signature of the wrong length throws here
  // instead of giving a verdict.
  if (!verifySignature(verification, protected_, signature)) return CryptoError::Kind::InvalidSignature;
  const auto plain = decryptKeyBlock(decryption, protected_);
  const auto protection = decodeProtection(plain);
  // Without keep the string stays empty and the null output below sends the plaintext through the
  // scratch buffer.
  auto content = uninitialisedString(keep ? contentLength : 0);
  const auto digest =
      decryptAndDigest(protection.key, protection.iv, contentLength, chunks, keep ? content.data() : nullptr);
  // Compared as whole strings, so a stored digest of any length other than 32 bytes also ends as
  // CorruptFile.
  if (digest != protection.hash) return CryptoError::Kind::CorruptFile;
  return content;
}

std::variant<std::string, CryptoError::Kind> openBytes(const RsaPublicKey& verification,
                                                      const RsaPrivateKey& decryption, std::string_view bytes,
                                                      bool keep) {
  const auto [protected_, signature, fileContents] = decodeThree(bytes);
  return openProcedure(verification, decryption, protected_, signature, fileContents.size(), chunksOf(fileContents),
                       keep);
}

// A file read front to back through the one descriptor it was opened with
// (a regular file only, never waited on), each read straight into the
// caller's buffer; a file of more than maxBytes is not read.
class ContainerFile {
 public:
  ContainerFile(const std::string& path, std::uint64_t maxBytes) : path_(path), maxBytes_(maxBytes) {
    auto file = platform::InputFile::openRegular(path);
    if (!file) throw base::IOError(path + ": openBinaryFile: " + file.error().message());
    // Has to come before the size check, since size() reads through file_.
    file_.emplace(std::move(*file));
    if (size() > maxBytes) throw tooLarge();
  }

  // The size the file had when opened.
  std::uint64_t size() const { return file_->size(); }
  std::size_t position() const { return position_; }

  // n bytes, or DecodeError when the file ends before them.
  void read(char* into, std::size_t n, std::string_view what) {
    // By now readSome has advanced position_ over the bytes it did get, so the error names the
    // actual end of the file.
    if (readSome(into, n) == n) return;
    ranOut(position_, what);
  }

  // The whole file, read until its end, however its size changed meanwhile.
  std::string all() const {
    // Applies the limit again because the file may have grown since the constructor checked its
    // size. It leaves position_ as it was.
    auto bytes = file_->readAll(maxBytes_);
    if (bytes) return std::move(*bytes);
    if (bytes.error().tooLarge) throw tooLarge();
    throw base::IOError(path_ + ": hGetContents: " + bytes.error().error.message());
  }

 private:
  // Short only at the end of the file.
  std::size_t readSome(char* into, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      // One read may deliver fewer bytes than asked for, so the loop goes on until n bytes are
      // there or a read returns none.
      const auto r = file_->readAt(position_, into + got, n - got);
      if (!r) throw base::IOError(path_ + ": hGetContents: " + r.error().message());
      if (*r == 0) break;
      got += *r;
      position_ += *r;
    }
    return got;
  }

  base::IOError tooLarge() const {
    return base::IOError(path_ + ": larger than " + std::to_string(maxBytes_) + " bytes");
  }

  std::string path_;
  std::uint64_t maxBytes_;
  // Optional because the file exists only once openRegular has succeeded.
  std::optional<platform::InputFile> file_;
  // Offset of the next byte to read; only readSome moves it.
  std::size_t position_ = 0;
};

// The key block and signature of a container file, and its content's length;
// the content itself is left unread.  The same rules as decodeThree, against
// the file's size.
struct FileHead {
  std::string protected_, signature;
  std::size_t contentLength = 0;
};

FileHead readHead(ContainerFile& file, std::size_t total) {
  FileHead head;
  // The null entry stands for the content: its length is read and checked, then the loop stops
  // with the file positioned on the first content byte, where the chunk reader carries on.
  for (auto* field : {&head.protected_, &head.signature, static_cast<std::string*>(nullptr)}) {
    const auto at = file.position();
    if (total - at < 8) ranOut(total, "a length");
    char raw[8];
    file.read(raw, 8, "a length");
    // Checked against the size at opening, before the string is resized to it. If the file has
    // shrunk since, the read itself reports the missing bytes.
    const auto length = fieldLength(getLength({raw, 8}, 0), at, total - at - 8, total);
    if (!field) {
      head.contentLength = length;
      break;
    }
    field->resize(length);
    file.read(field->data(), length, "a field");
  }
  return head;
}

// The opening procedure on a file in one pass: the head, then the content
// read chunk by chunk into its place, decrypted and digested as it comes.  A
// file without a size to go by is read whole first.
std::variant<std::string, CryptoError::Kind> openFile(const RsaPublicKey& verification,
                                                     const RsaPrivateKey& decryption, const std::string& path,
                                                     bool keep) {
  ContainerFile file(path, storeSettings().maxDownloadBytes);
  // A file that really is empty also goes this way and ends in a DecodeError for the first missing
  // length.
  if (file.size() == 0) return openBytes(verification, decryption, file.all(), keep);
  const auto head = readHead(file, static_cast<std::size_t>(file.size()));
  // Holds file by reference, which is sound because openProcedure finishes with the chunks before
  // file goes out of scope.
  const ContentChunks chunks = [&file](char* into, std::size_t n) {
    file.read(into, n, "a field");
    return into;
  };
  return openProcedure(verification, decryption, head.protected_, head.signature, head.contentLength, chunks, keep);
}

std::string contentOrThrow(std::variant<std::string, CryptoError::Kind> result) {
  if (auto* kind = std::get_if<CryptoError::Kind>(&result)) throw CryptoError(*kind);
  return std::move(std::get<std::string>(result));
}

// Both key encodings begin with the modulus length. It is taken as unsigned here, so a huge value
// is not treated as zero but fails the caller's comparison with the bytes left.
std::uint64_t keySize(std::string_view bytes) {
  if (bytes.size() < 8) ranOut(bytes.size(), "the key length");
  return getLength(bytes, 0);
}

}  // namespace

std::string encodeSig(const Sig& sig) { return encodeThree(sig.protected_, sig.signature, sig.fileContents); }

Sig decodeSig(std::string_view bytes) {
  const auto [a, b, c] = decodeThree(bytes);
  // Members are filled by position, so their declaration order has to match the order that
  // encodeSig writes.
  return Sig{std::string(a), std::string(b), std::string(c)};
}

// The counter block comes first, then the key, then the digest. With 16, 16 and 32 bytes the
// encoding takes 24 + 64 = 88 bytes.
std::string encodeProtection(const Protection& p) { return encodeThree(p.iv, p.key, p.hash); }

Protection decodeProtection(std::string_view bytes) {
  const auto [a, b, c] = decodeThree(bytes);
  return Protection{std::string(a), std::string(b), std::string(c)};
}

// The public exponent is not written; decodePublicKey leaves it at whatever a new RsaPublicKey
// holds.
std::string encodePublicKey(const RsaPublicKey& key) {
  std::string out;
  putLength(out, key.size());
  return out + key.modulus;
}

std::string encodePrivateKey(const RsaPrivateKey& key) {
  const auto k = key.publicKey.size();
  const auto& d = key.privateExponent;
  if (d.size() > k) throw RsaError("private exponent longer than the modulus");
  // The exponent is padded in front to the modulus length, because the decoder takes exactly k
  // bytes for it. With k = 256 and an exponent of 254 bytes, two zero bytes go in and the result
  // has 8 + 256 + 256 = 520 bytes.
  return encodePublicKey(key.publicKey) + std::string(k - d.size(), '\0') + d;
}

RsaPublicKey decodePublicKey(std::string_view bytes) {
  const auto k = keySize(bytes);
  if (k == 0) throw DecodeError("RSA key with a modulus length of 0");
  // Written as a subtraction because 8 + k could overflow for a huge k; keySize has already made
  // sure of the first 8 bytes.
  if (bytes.size() - 8 < k) ranOut(bytes.size(), "the modulus");
  RsaPublicKey key;
  key.modulus = std::string(bytes.substr(8, k));
  return key;
}

RsaPrivateKey decodePrivateKey(std::string_view bytes) {
  RsaPrivateKey key{decodePublicKey(bytes), {}};
  const auto k = key.publicKey.size();
  // decodePublicKey has shown that 8 + k bytes are present, so the left side cannot wrap.
  if (bytes.size() - 8 - k < k) ranOut(bytes.size(), "the private exponent");
  key.privateExponent = std::string(bytes.substr(8 + k, k));
  return key;
}

// Returns false only for a signature of acceptable form that does not match. A wrong length, a
// value out of range or an unusable key throws RsaError.
bool verifySignature(const RsaPublicKey& key, std::string_view data, std::string_view signature) {
  const auto k = key.size();
  if (signature.size() != k)
    throw RsaError("RSA signature of " + std::to_string(signature.size()) + " bytes for a key of " +
                       std::to_string(k) + " bytes",
                   RsaError::Refused::Signature);
  // Both sides have k bytes, so comparing them bytewise compares them as big-endian numbers. The
  // signature has to be below the modulus; an equal value is refused too.
  if (std::memcmp(signature.data(), key.modulus.data(), k) >= 0)
    throw RsaError("RSA signature representative out of range", RsaError::Refused::Signature);
  const auto pkey = rsaKey(key, nullptr);
  ssl::MdCtx md(EVP_MD_CTX_new());
  // Set by the init call below and owned by md, so it is not freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, pkey.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0)
    throw RsaError(ssl::errorText("RSA verification"));
  const int verdict = EVP_DigestVerify(md.get(), bytesOf(signature), signature.size(), bytesOf(data), data.size());
  ERR_clear_error();  // a signature that does not verify leaves its reason here
  return verdict == 1;
}

// Takes the block in pieces of the modulus length k and joins their plaintexts: 512 bytes under a
// 256-byte key are two pieces. An empty block gives an empty plaintext, which decodeProtection
// then rejects.
std::string decryptKeyBlock(const RsaPrivateKey& key, std::string_view block) {
  const auto k = key.publicKey.size();
  const auto pkey = rsaKey(key.publicKey, &key.privateExponent);
  ssl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  // The OAEP digest and the mask digest are set to SHA-256 explicitly, since OpenSSL would
  // otherwise use SHA-1. With k = 256 a piece holds at most 256 - 2 * 32 - 2 = 190 bytes of
  // plaintext.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0)
    throw RsaError(ssl::errorText("RSA decryption"));
  std::string plain;
  std::string piece(k, '\0');
  for (std::size_t pos = 0; pos < block.size(); pos += k) {
    if (block.size() - pos < k)
      throw RsaError("RSA decryption: final block of " + std::to_string(block.size() - pos) + " bytes for a key of " +
                     std::to_string(k) + " bytes");
    // Set anew for each piece: OpenSSL reads it as the room in the buffer and overwrites it with
    // the plaintext length, which is shorter.
    std::size_t length = piece.size();
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(piece.data()), &length,
                         bytesOf(block.substr(pos, k)), k) <= 0)
      throw RsaError(ssl::errorText("RSA decryption failed for the block at byte " + std::to_string(pos)));
    plain.append(piece.data(), length);
  }
  return plain;
}

// Encrypts as well as decrypts. The digest that comes with the pass is dropped.
std::string aesCtr(std::string_view key, std::string_view iv, std::string_view data) {
  auto out = uninitialisedString(data.size());
  decryptAndDigest(key, iv, data.size(), chunksOf(data), out.data());
  return out;
}

// Returns the 32 raw bytes, not hexadecimal text.
std::string sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error(ssl::errorText("SHA-256"));
  return std::string(reinterpret_cast<char*>(digest), length);
}

bool checkContainer(const RsaPublicKey& verification, const RsaPrivateKey& decryption, std::string_view bytes) {
  return std::holds_alternative<std::string>(openBytes(verification, decryption, bytes, false));
}

std::string openContainer(const RsaPublicKey& verification, const RsaPrivateKey& decryption, std::string_view bytes) {
  return contentOrThrow(openBytes(verification, decryption, bytes, true));
}

// Used for key files; a file above keyFileByteLimit throws an IOError.
std::string readWholeFile(const std::string& path) { return ContainerFile(path, keyFileByteLimit).all(); }

bool checkSigFile(const RsaPublicKey& verification, const RsaPrivateKey& decryption, const std::string& path) {
  return std::holds_alternative<std::string>(openFile(verification, decryption, path, false));
}

std::string readSigFile(const RsaPublicKey& verification, const RsaPrivateKey& decryption, const std::string& path) {
  return contentOrThrow(openFile(verification, decryption, path, true));
}

bool checkSigFileWithKeyFiles(const std::string& verificationKeyPath, const std::string& decryptionKeyPath,
                              const std::string& path) {
  // Both keys are read and decoded before the container is opened, so a bad key file is reported
  // first.
  const auto verification = decodePublicKey(readWholeFile(verificationKeyPath));
  const auto decryption = decodePrivateKey(readWholeFile(decryptionKeyPath));
  return checkSigFile(verification, decryption, path);
}

std::string readSigFileWithKeyFiles(const std::string& verificationKeyPath, const std::string& decryptionKeyPath,
                                    const std::string& path) {
  const auto verification = decodePublicKey(readWholeFile(verificationKeyPath));
  const auto decryption = decodePrivateKey(readWholeFile(decryptionKeyPath));
  return readSigFile(verification, decryption, path);
}

namespace {

// A key decoded from a setting, kept while the setting keeps its value.
template <typename Key>
class KeyCache {
 public:
  template <typename Load>
  Key get(const std::string& setting, Load load) {
    // The lock is held during load, so threads that arrive together load the key once. load must
    // not come back to this cache, as the mutex is not recursive.
    std::lock_guard lock(mutex_);
    // Only one entry is kept, and a new setting replaces it. When load throws, the earlier entry
    // stays. Where the setting is a path, a file changed under the same path is not read again.
    if (!cached_ || cached_->first != setting) cached_.emplace(setting, load(setting));
    return cached_->second;
  }
  void put(const std::string& setting, Key key) {
    std::lock_guard lock(mutex_);
    cached_.emplace(setting, std::move(key));
  }

 private:
  std::mutex mutex_;
  std::optional<std::pair<std::string, Key>> cached_;
};

}  // namespace

RsaPublicKey verificationKey() {
  // Allocated and never deleted, so the cache stays usable while other static objects are
  // destroyed at exit.
  static KeyCache<RsaPublicKey>& cache = *new KeyCache<RsaPublicKey>;
  return cache.get(storeSettings().verificationKey, [](const std::string& encoding) { return decodePublicKey(encoding); });
}

namespace {

// One cache for decryptionKey and provideDecryptionKey, so that a key put by the one is found by
// the other.
KeyCache<RsaPrivateKey>& decryptionKeyCache() {
  static KeyCache<RsaPrivateKey>& cache = *new KeyCache<RsaPrivateKey>;
  return cache;
}

}  // namespace

RsaPrivateKey decryptionKey() {
  return decryptionKeyCache().get(storeSettings().decryptionKeyFile,
                                  [](const std::string& path) { return decodePrivateKey(readWholeFile(path)); });
}

// While the decryptionKeyFile setting equals file, character for character, decryptionKey returns
// this key without reading the file.
void provideDecryptionKey(const std::string& file, RsaPrivateKey key) { decryptionKeyCache().put(file, std::move(key)); }

bool checkProtectedFile(const std::string& path) {
  // Fetched first, so a faulty verification key is reported before the decryption key file is
  // touched.
  const auto verification = verificationKey();
  return checkSigFile(verification, decryptionKey(), path);
}

std::string openProtectedFile(const std::string& path) {
  const auto verification = verificationKey();
  return readSigFile(verification, decryptionKey(), path);
}

}  // namespace dzb
