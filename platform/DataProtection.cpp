#include "platform/DataProtection.hpp"

#include <cstring>
#include <utility>

#include "base/Errors.hpp"
#include "platform/Folders.hpp"
#include "platform/OpenSsl.hpp"
#include "platform/Random.hpp"

namespace platform {
namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
constexpr char formVersion = 1;

std::optional<std::string> readKey(const std::filesystem::path& keyFile) {
  // Anything but a regular file of the key's size counts as a damaged key.
  auto key = readRegularFile(keyFile, keySize);
  if (!key || key->size() != keySize) return std::nullopt;
  return std::move(*key);
}

// The user's key, made (mode 0600, never readable by others) when missing.
// A new key file appears whole or not at all, so that two first uses at the
// same time agree on one key instead of each keeping its own.
std::string userKey(const std::filesystem::path& keyFile) {
  if (auto key = readKey(keyFile)) return *key;
  const std::string key = cryptoRandomBytes(keySize);
  if (createNewFile(keyFile, key, 0600)) return key;
  if (auto other = readKey(keyFile)) return *other;  // made meanwhile by another thread or process
  replaceFile(keyFile, key, 0600);  // a damaged key file: start a new key
  return key;
}

}  // namespace

std::string protectData(const std::filesystem::path& keyFile, std::string_view plain) {
  const std::string key = userKey(keyFile);
  const std::string nonce = cryptoRandomBytes(nonceSize);
  ssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(1 + nonceSize + plain.size() + tagSize, '\0');
  out[0] = formVersion;
  std::memcpy(out.data() + 1, nonce.data(), nonceSize);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data() + 1 + nonceSize);
  int len = 0;
  int total = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1)
    throw base::IOError(ssl::errorText("data protection failed"));
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipher + plain.size()) != 1)
    throw base::IOError(ssl::errorText("data protection failed"));
  return out;
}

std::optional<std::string> unprotectData(const std::filesystem::path& keyFile, std::string_view data) {
  if (data.size() < 1 + nonceSize + tagSize || data[0] != formVersion) return std::nullopt;
  const auto key = readKey(keyFile);
  if (!key) return std::nullopt;
  const std::string_view nonce = data.substr(1, nonceSize);
  const std::string_view cipher = data.substr(1 + nonceSize, data.size() - 1 - nonceSize - tagSize);
  std::string tag(data.substr(data.size() - tagSize));
  ssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string plain(cipher.size(), '\0');
  int len = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1) {
    ssl::drainErrors();
    return std::nullopt;
  }
  return plain;
}

}  // namespace platform
