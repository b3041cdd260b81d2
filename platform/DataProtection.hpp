#pragma once
// Keeps a small secret (the proxy password in proxy.conf) readable only by
// the current user: authenticated encryption (AES-256-GCM) under a random key
// of the user's own, kept in a key file of mode 0600 that is made on first
// use.  The key file belongs in the user's 0700 configuration folder.
//
// Protected form: the byte 1, a 12-byte nonce, the cipher text and the
// 16-byte tag.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The protected form of the bytes.  Makes the key file when there is none
// (or replaces one that holds no key).  Throws base::IOError.
std::string protectData(const std::filesystem::path& keyFile, std::string_view plain);

// The bytes again; nothing when the data are not in the protected form, were
// protected under another key (another user, a lost key file) or were changed.
std::optional<std::string> unprotectData(const std::filesystem::path& keyFile, std::string_view data);

}  // namespace platform
