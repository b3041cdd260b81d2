#pragma once
// Configuration values of the store library, with their defaults, in one
// place.  The program may override them once at start; tests set them directly.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dzb {

// The verification key built into the program (136 bytes).  A store build
// puts the public half of its signing key here; the default's private half
// exists nowhere, so it verifies nothing until it is replaced.
std::string builtInVerificationKey();

struct StoreSettings {
  // Base URLs of the two store servers the installer knows: "https://" and
  // the host, no path, no trailing "/".
  std::string productionStoreUrl = "https://store.bazaro.example";
  std::string developmentStoreUrl = "https://dev-store.bazaro.example";

  // Password of the store's Basic authentication (used as text).
  std::string storePassword = "7c1e9a04b3f85d26e0a97b4c12f6d83a5e09c7b1d4a62f38e5b0c9d71a4f2e6b";

  // Development servers: their domains, and the private IPv4 range by its
  // leading octets (see isDevelopmentHost).
  std::vector<std::string> developmentHostPrefixes = {"dev-store.bazaro.example", "staging.bazaro.example", "192.168"};
  // Whether a development host's certificate goes unchecked.  Off unless the
  // developer options switch it on; test and development servers name their
  // CA in caFile instead.
  bool exemptDevelopmentHosts = false;

  // An extra CA bundle trusted beside the system's store: its file, and the
  // PEM bytes read from it at start.  With caCertificates, connections
  // trust those bytes and never read the file; with caFile alone (tests set
  // it so), each connection reads the file.
  std::optional<std::string> caFile;
  std::optional<std::string> caCertificates;

  // The most bytes of a store reply (after gzip is expanded); a larger reply
  // ends with an HTTP client error before it is all in memory.
  std::size_t maxReplyBytes = std::size_t{16} << 20;
  // The most bytes of a downloaded store bundle or installer (after gzip is
  // expanded), a few times the largest real release; a larger download ends
  // with an HTTP client error as soon as it passes the limit, and its file is
  // deleted.  Files checked before they are used are held to it as well.
  std::size_t maxDownloadBytes = std::size_t{256} << 20;

  // How long a store call or a status post waits for its reply.
  std::chrono::milliseconds responseTimeout{std::chrono::seconds(30)};
  // How long an update check waits for its reply.
  std::chrono::milliseconds updateCheckTimeout{std::chrono::seconds(20)};

  // The installer's verification key (the public half of the key with which
  // the store signs protected files), in the public RSA key encoding.
  std::string verificationKey = builtInVerificationKey();
  // The file that holds the installer's decryption key, in the private RSA
  // key encoding; supplied with each installation, never built in.  The
  // installer takes this relative default from its data folder.
  std::string decryptionKeyFile = "keys/installer.key";
};

// The settings in force (a copy).
StoreSettings storeSettings();
// Replaces the settings in force.
void setStoreSettings(StoreSettings settings);

}  // namespace dzb
