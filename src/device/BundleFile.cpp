/*
 * Reads a bundle file once, opens its container, parses the content and returns the bytes when
 * each step succeeded.
 */
#include "src/device/BundleFile.hpp"

#include <stdexcept>

#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "platform/TempFiles.hpp"
#include "src/config/Constants.hpp"
#include "src/device/TarBundleUploader.hpp"

namespace gzell {

std::string readReplacementBundle(const std::string& path, platform::InputFile::Links links) {
  // Read outside the try, so that an exception from here is not reported as an invalid protected
  // file.
  std::string bytes = platform::CheckedFile(path, links).readAll(dzb::storeSettings().maxDownloadBytes);
  std::string content;
  try {
    content = dzb::openContainer(dzb::verificationKey(), dzb::decryptionKey(), bytes);
  } catch (const std::exception& e) {  // CryptoError, or bytes that do not decode
    throw std::runtime_error(std::string("not a valid protected file: ") + e.what());
  }
  const auto bundle = readBundle(content, appName);
  if (!bundle) throw std::runtime_error(bundle.error());
  // The container's bytes as read, still protected, not the content opened above.
  return bytes;
}

}  // namespace gzell
