#pragma once
// The protected file container: a key block encrypted with RSA-OAEP for the
// installer, the store's RSA signature over that key block, and the content
// encrypted with AES in counter mode.  The installer only reads containers.
//
// Container (Sig) and key block (Protection) share one layout: three fields,
// each an 8-byte signed big-endian length followed by that many bytes.  A
// length of zero or below gives an empty field; bytes after the third field
// are not read.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dzb {

// The two verdicts of opening a container.  Decoding, RSA and AES failures
// are other exception types (below), never a CryptoError.
class CryptoError : public std::exception {
 public:
  enum class Kind { InvalidSignature, CorruptFile };
  explicit CryptoError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // "InvalidSignature" or "CorruptFile".
  const char* what() const noexcept override;

 private:
  Kind kind_;
};
std::string showsPrec(int prec, CryptoError::Kind kind);
std::string showsPrec(int prec, const CryptoError& error);

// Bytes that do not decode: data that ends before its lengths say, a length
// above 2^31 - 1, a key encoding cut short.  The text names the byte position.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The RSA facility refused a signature or a key block, or a key was unusable.
// refused() tells a signature refused for its own form (its length, or its
// value not below the modulus) from everything else.
class RsaError : public std::runtime_error {
 public:
  enum class Refused { KeyBlockOrKey, Signature };
  explicit RsaError(const std::string& what, Refused refused = Refused::KeyBlockOrKey)
      : std::runtime_error(what), refused_(refused) {}
  Refused refused() const { return refused_; }

 private:
  Refused refused_;
};

// The AES parameters of a key block are unusable (key or IV length).
class AesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Sig {
  std::string protected_;     // the key block, RSA-OAEP blocks of the decryption key's size
  std::string signature;      // RSASSA-PKCS1-v1_5 with SHA-256 over protected_
  std::string fileContents;   // the content, AES-CTR encrypted
  friend bool operator==(const Sig&, const Sig&) = default;
};

struct Protection {
  std::string iv;    // the first counter block, 16 bytes
  std::string key;   // 16, 24 or 32 bytes: AES-128, -192 or -256
  std::string hash;  // SHA-256 of the decrypted content
  friend bool operator==(const Protection&, const Protection&) = default;
};

std::string encodeSig(const Sig& sig);
Sig decodeSig(std::string_view bytes);  // throws DecodeError
std::string encodeProtection(const Protection& protection);
Protection decodeProtection(std::string_view bytes);  // throws DecodeError

// RSA keys as the installer holds them.  Integers are unsigned big-endian
// byte strings; the modulus's length is the key's size k.
struct RsaPublicKey {
  std::string modulus;
  std::string publicExponent = std::string("\x01\x00\x01", 3);  // 65537
  std::size_t size() const { return modulus.size(); }
  friend bool operator==(const RsaPublicKey&, const RsaPublicKey&) = default;
};

// Modulus and private exponent only; decryption works without CRT values.
struct RsaPrivateKey {
  RsaPublicKey publicKey;
  std::string privateExponent;
  friend bool operator==(const RsaPrivateKey&, const RsaPrivateKey&) = default;
};

// Key encoding: 8-byte big-endian k, then the k-byte modulus; a private key
// adds the private exponent padded to k bytes.  The exponent 65537 is implied.
// Bytes after the last field are not read.  Decoders throw DecodeError.
std::string encodePublicKey(const RsaPublicKey& key);
std::string encodePrivateKey(const RsaPrivateKey& key);
RsaPublicKey decodePublicKey(std::string_view bytes);
RsaPrivateKey decodePrivateKey(std::string_view bytes);

// Building blocks of the opening procedure.
// True when signature verifies over data; RsaError when the signature is not
// exactly k bytes long or its value is not below the modulus.
bool verifySignature(const RsaPublicKey& key, std::string_view data, std::string_view signature);
// Decrypts consecutive k-byte OAEP (SHA-256, MGF1-SHA-256, empty label)
// blocks and joins the plaintexts; RsaError for a short final block or a
// block that fails the OAEP checks.
std::string decryptKeyBlock(const RsaPrivateKey& key, std::string_view block);
// AES-CTR with a 128-bit big-endian counter that wraps; encrypts and decrypts
// alike.  Empty data gives empty output without looking at key and iv;
// otherwise AesError unless iv is 16 bytes and key 16, 24 or 32.
std::string aesCtr(std::string_view key, std::string_view iv, std::string_view data);
std::string sha256(std::string_view data);

// The opening procedure on a container's bytes.  The check answers false
// where the open raises CryptoError; every other failure is raised by both.
bool checkContainer(const RsaPublicKey& verification, const RsaPrivateKey& decryption, std::string_view bytes);
std::string openContainer(const RsaPublicKey& verification, const RsaPrivateKey& decryption, std::string_view bytes);

// The same on a file, in one pass: the key block and signature first, then
// the content read chunk by chunk into its place, decrypted and digested as
// it comes, so that the open holds the content and little else and the check
// holds one chunk.  Bytes after the content are not read.  A file that cannot
// be read, is no regular file (a named pipe is not waited on) or is larger
// than the store settings' download limit raises base::IOError.
bool checkSigFile(const RsaPublicKey& verification, const RsaPrivateKey& decryption, const std::string& path);
std::string readSigFile(const RsaPublicKey& verification, const RsaPrivateKey& decryption, const std::string& path);

// Keys read from key files first: the verification key, then the decryption
// key; the first failure ends the call.
bool checkSigFileWithKeyFiles(const std::string& verificationKeyPath, const std::string& decryptionKeyPath,
                              const std::string& path);
std::string readSigFileWithKeyFiles(const std::string& verificationKeyPath, const std::string& decryptionKeyPath,
                                    const std::string& path);

// The installer's keys, from the store settings: the verification key's
// encoding and the decryption key's file.  Decoded at first use and kept
// while the setting stays the same.
RsaPublicKey verificationKey();
RsaPrivateKey decryptionKey();
// Gives decryptionKey the key of file as the caller read it (the site file's
// reading, which checked the file): while the setting names file, the file
// is not read again.
void provideDecryptionKey(const std::string& file, RsaPrivateKey key);

bool checkProtectedFile(const std::string& path);
std::string openProtectedFile(const std::string& path);

// The most bytes a key file may hold.
inline constexpr std::uint64_t keyFileByteLimit = std::uint64_t{4} << 20;

// A key file's bytes; base::IOError naming the path when it cannot be read,
// is no regular file or holds more than keyFileByteLimit.
std::string readWholeFile(const std::string& path);

}  // namespace dzb
