/*
 * Packs either the store configuration or the store key into archive bytes and passes them to one
 * shared restore step, which logs a refusal and throws. Building comes before the device call in
 * both paths, so a failure there leaves the device untouched. The key path first turns its UTF-8
 * text into single bytes and gives up if a character does not fit.
 */
#include "src/device/ZellWithErrorsConfig.hpp"

#include "base/Log.hpp"
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"
#include "src/device/TarBundleUploader.hpp"

namespace gzell {

namespace {

// The logger is never deleted, so it stays usable while other static objects are destroyed at
// exit.
const base::Logger& log() {
  static const base::Logger& logger = *new base::Logger(zellWrapperLogger);
  return logger;
}

void restore(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ServiceComm& credentials,
             const std::string& appId, const std::string& archive) {
  const auto reply = dev.restoreBackupData(device, credentials, appId, archive);
  if (reply) return;
  log().warning(zell::showApiError("Error uploading config to the MFP", reply.error()));
  throw ZellError(ZellErrorKind::XWSConfigFailed);
}

// The next character of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
char32_t nextCharacter(const std::string& text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot lead, such
  // as 0xA9.
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length <= 1 || i + length > text.size()) return byte(i++);
  // The mask keeps the lead byte's payload bits. For C3 A9 the length is 2 and the mask 0x1F,
  // leaving 3; the loop then gives (3 << 6) | 0x29 = 0xE9.
  char32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    // i has not moved yet, so a broken sequence consumes just its lead byte and the next call
    // starts at the byte after it.
    if ((byte(i + k) & 0xC0) != 0x80) return byte(i++);
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

}  // namespace

void uploadAppConfig(DeviceLibrary& dev, const dzb::AppStateCell& stateCell, const zell::MFPDevice& device,
                     const zell::ServiceComm& credentials, const zell::AppPackageInfo& description,
                     const dzb::InstallerAppState& state, const std::string& adminPassword,
                     const std::string& bundleAppPath, const TarEntries& bundleEntries) {
  const std::string archive =
      buildConfigArchive(stateCell, description.appid, state, adminPassword, true, bundleAppPath, bundleEntries);
  restore(dev, device, credentials, description.appid, archive);
}

std::optional<std::string> keyFileBytes(const std::string& key) {
  std::string bytes;
  for (std::size_t i = 0; i < key.size();) {
    const char32_t c = nextCharacter(key, i);
    // One character that does not fit, such as U+20AC, rejects the whole key; cutting it to a byte
    // would store a different key.
    if (c > 0xFF) return std::nullopt;
    bytes += static_cast<char>(c);
  }
  return bytes;
}

void uploadDzbKey(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ServiceComm& credentials,
                  const std::string& appId, const std::string& key) {
  auto bytes = keyFileBytes(key);
  if (!bytes) {
    log().warning("The store key holds a character the key file cannot carry; it was not uploaded");
    throw ZellError(ZellErrorKind::XWSConfigFailed);
  }
  restore(dev, device, credentials, appId, buildKeyArchive(appId, std::move(*bytes)));
}

}  // namespace gzell
