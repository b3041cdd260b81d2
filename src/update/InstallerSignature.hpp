#pragma once
// The signature a released installer file carries: a detached CMS (PKCS#7)
// signature over all bytes before it, then a 12-byte description of it and
// the text "~Module signature appended~\n" (the layout of signed Linux
// kernel modules).  A file is accepted only when that signature verifies
// with the one signer certificate the installer trusts for its releases.
//
// The signed bytes are streamed through the check piece by piece, whatever
// their number: a file is never held in memory whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/TempFiles.hpp"

namespace gzell {

enum class SignatureVerdict {
  Valid,      // signed by the trusted signer over exactly these bytes
  Unsigned,   // no signature trailer, or one that does not describe a CMS signature
  Invalid,    // a signature that does not verify (other signer, changed bytes, damaged, too large)
  NoSigner,   // no usable signer certificate
};
std::string showsPrec(int prec, SignatureVerdict verdict);

// The marker at the end of a signed file.
inline constexpr std::string_view signatureMarker = "~Module signature appended~\n";

// The most bytes a signature block may take; a larger one is Invalid unread.
inline constexpr std::size_t maxSignatureBytes = std::size_t{1} << 20;

// The bytes of a file to check: how many there are, and a read of up to n
// of them at an offset (fewer only at the end).  A read may throw; the check
// then answers Invalid.
struct SignedBytes {
  std::uint64_t size = 0;
  std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t n)> readAt;
};

// A file of more than maxBytes bytes is Invalid without being read.
SignatureVerdict verifyInstallerSignature(const SignedBytes& file, std::string_view signerPem,
                                          std::uint64_t maxBytes);
// Pure: file is the whole file, signerPem the signer's certificate in PEM.
SignatureVerdict verifyInstallerSignature(std::string_view file, std::string_view signerPem);
// An opened file, read through its descriptor; one larger than the download
// limit of the store settings is Invalid.
SignatureVerdict verifyInstallerSignature(const platform::CheckedFile& file, std::string_view signerPem);

}  // namespace gzell
