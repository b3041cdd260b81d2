/*
 * Makes RSA keys with OpenSSL and builds protected containers from them for the tests.
 * writeContainer digests and encrypts the content, then hands over to writeContainerWith, which
 * encrypts the key block for the recipient, signs the encrypted block and encodes the whole. The
 * KeyPair keeps the OpenSSL key for signing and encrypting, next to the plain byte strings that
 * the code under test reads. An OpenSSL failure is thrown as std::runtime_error.
 */
#include "ContainerWriter.hpp"

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace dzb::testing {
namespace ssl = platform::ssl;
namespace {

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Gives the number as big-endian bytes of a fixed width, padded with zeros in front. A private
// exponent can be shorter than the modulus: one of 126 bytes comes out as 128 with two leading
// zeros. A number too wide for the buffer is an error.
std::string bnParam(EVP_PKEY* pkey, const char* name, std::size_t width) {
  // Must be null, which tells OpenSSL to allocate the number; ssl::BigNum then takes it over.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &raw) != 1) throw std::runtime_error(ssl::errorText(name));
  ssl::BigNum bn(raw);
  std::string out(width, '\0');
  if (BN_bn2binpad(bn.get(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(width)) < 0)
    throw std::runtime_error(ssl::errorText("BN_bn2binpad"));
  return out;
}

KeyPair fromPKey(ssl::PKey pkey) {
  const auto k = static_cast<std::size_t>(EVP_PKEY_get_size(pkey.get()));
  KeyPair pair;
  pair.publicKey.modulus = bnParam(pkey.get(), OSSL_PKEY_PARAM_RSA_N, k);
  // Copies the public key, so the modulus has to be filled in before this line.
  pair.privateKey = RsaPrivateKey{pair.publicKey, bnParam(pkey.get(), OSSL_PKEY_PARAM_RSA_D, k)};
  pair.pkey = std::move(pkey);
  return pair;
}

}  // namespace

KeyPair generateKeyPair(int bits) {
  // The size goes through a variable argument list, where nothing converts an int to the size_t
  // that OpenSSL reads for RSA, hence the cast.
  ssl::PKey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  if (!pkey) throw std::runtime_error(ssl::errorText("RSA key generation"));
  return fromPKey(std::move(pkey));
}

KeyPair keyPairFromPemFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) throw std::runtime_error("cannot open " + path);
  ssl::PKey pkey(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!pkey) throw std::runtime_error(ssl::errorText("PEM key"));
  return fromPKey(std::move(pkey));
}

std::string sign(const KeyPair& signer, std::string_view data) {
  ssl::MdCtx md(EVP_MD_CTX_new());
  std::size_t length = 0;
  // The first EVP_DigestSign call has no output buffer and only asks for the largest signature
  // length; the second one signs. With a 1024-bit key the length is 128 bytes.
  if (EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, signer.pkey.get()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &length, bytesOf(data), data.size()) != 1)
    throw std::runtime_error(ssl::errorText("sign"));
  std::string out(length, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(out.data()), &length, bytesOf(data), data.size()) != 1)
    throw std::runtime_error(ssl::errorText("sign"));
  out.resize(length);
  return out;
}

// Encrypts the plaintext piece by piece and joins the blocks, each as long as the key. With a
// 128-byte key and pieces of 62, a plaintext of 100 bytes gives pieces of 62 and 38 and so 256
// bytes. pieceSize must be above zero, since the loop advances by it.
std::string encryptKeyBlock(const KeyPair& recipient, std::string_view plain, std::size_t pieceSize) {
  ssl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, recipient.pkey.get(), nullptr));
  // The padding mode has to be set before the two digests, because OpenSSL accepts those only for
  // OAEP.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0)
    throw std::runtime_error(ssl::errorText("OAEP set-up"));
  std::string out;
  for (std::size_t pos = 0; pos < plain.size(); pos += pieceSize) {
    const auto piece = plain.substr(pos, pieceSize);
    std::size_t length = 0;
    EVP_PKEY_encrypt(ctx.get(), nullptr, &length, bytesOf(piece), piece.size());
    std::string block(length, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(block.data()), &length, bytesOf(piece),
                         piece.size()) <= 0)
      throw std::runtime_error(ssl::errorText("OAEP encryption"));
    block.resize(length);
    out += block;
  }
  return out;
}

std::string writeContainerWith(const KeyPair& signer, const KeyPair& recipient, const Protection& protection,
                               std::string_view fileContents, std::size_t pieceSize) {
  // OAEP with SHA-256 takes two digests of 32 bytes and 2 bytes more from each block, so a
  // 128-byte key leaves 62 for data.
  if (pieceSize == 0) pieceSize = recipient.publicKey.size() - 66;
  Sig sig;
  sig.protected_ = encryptKeyBlock(recipient, encodeProtection(protection), pieceSize);
  // The signature covers the encrypted key block and not the content. The content is tied to it
  // through the digest inside that block.
  sig.signature = sign(signer, sig.protected_);
  sig.fileContents = std::string(fileContents);
  return encodeSig(sig);
}

std::string writeContainer(const KeyPair& signer, const KeyPair& recipient, std::string_view content,
                           const ContainerSpec& spec) {
  // Filled by position, so the IV comes first although ContainerSpec lists the key first. The
  // digest is taken over the plain content, before encryption.
  const Protection protection{spec.iv, spec.key, sha256(content)};
  return writeContainerWith(signer, recipient, protection, aesCtr(spec.key, spec.iv, content), spec.pieceSize);
}

}  // namespace dzb::testing
