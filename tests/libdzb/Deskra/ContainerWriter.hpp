#pragma once
// Writes protected containers for tests and benchmarks: fresh RSA key pairs,
// signatures, OAEP key blocks and AES-CTR content, the way the store does.

#include <cstddef>
#include <string>
#include <string_view>

#include "libdzb/Deskra/BazarCrypto.hpp"
#include "platform/OpenSsl.hpp"

namespace dzb::testing {

struct KeyPair {
  RsaPublicKey publicKey;
  RsaPrivateKey privateKey;  // modulus and private exponent only
  platform::ssl::PKey pkey;  // the full key, for signing and encrypting
};

KeyPair generateKeyPair(int bits = 1024);
// A private key in PEM form, as `openssl genpkey` writes it.
KeyPair keyPairFromPemFile(const std::string& path);

std::string sign(const KeyPair& signer, std::string_view data);
// OAEP (SHA-256, MGF1-SHA-256) pieces of at most pieceSize bytes, joined.
std::string encryptKeyBlock(const KeyPair& recipient, std::string_view plain, std::size_t pieceSize);

struct ContainerSpec {
  std::string key = std::string(16, '\x11');
  std::string iv = std::string(16, '\x22');
  std::size_t pieceSize = 0;  // 0: the largest, k - 66
};

// The container bytes for content, signed by signer, encrypted for recipient.
std::string writeContainer(const KeyPair& signer, const KeyPair& recipient, std::string_view content,
                           const ContainerSpec& spec = {});
// The same from a ready key block plaintext (which may carry odd fields).
std::string writeContainerWith(const KeyPair& signer, const KeyPair& recipient, const Protection& protection,
                               std::string_view fileContents, std::size_t pieceSize = 0);

}  // namespace dzb::testing
