#pragma once
// The signature a released installer file carries: a detached CMS (PKCS#7)
// signature over all bytes before it, then a 12-byte description of it and
// the text "~Module signature appended~\n" (the layout of signed Linux
// kernel modules).  A file is accepted only when that signature verifies
// with the one signer certificate the installer trusts for its releases.

#include <string>
#include <string_view>

namespace gzell {

enum class SignatureVerdict {
  Valid,      // signed by the trusted signer over exactly these bytes
  Unsigned,   // no signature trailer, or one that does not describe a CMS signature
  Invalid,    // a signature that does not verify (other signer, changed bytes, damaged)
  NoSigner,   // no usable signer certificate
};
std::string showsPrec(int prec, SignatureVerdict verdict);

// The marker at the end of a signed file.
inline constexpr std::string_view signatureMarker = "~Module signature appended~\n";

// Pure: file is the whole file, signerPem the signer's certificate in PEM.
SignatureVerdict verifyInstallerSignature(std::string_view file, std::string_view signerPem);

}  // namespace gzell
