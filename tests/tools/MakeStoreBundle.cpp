// make-store-bundle <folder>: writes into folder a fresh store signing key
// pair and installer decryption key pair, and the store bundle they open:
//   Bazaro.app                 the protected container around the store
//                              application's archive
//   store-verification.key     the signer's public key, in the key encoding
//   installer-decryption.key   the installer's private key, in the key encoding
// The archive holds one application folder "store/" with its description,
// manifest, one page and the on-device package "xws_bundles/bazaro.tar"
// (application id 7C1562B4).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "libdzb/Deskra/BazarCrypto.hpp"
#include "src/device/Tar.hpp"
#include "tests/libdzb/Deskra/ContainerWriter.hpp"

namespace {

const std::string appInfo =
    R"({"name":"Bazaro","description":"The store","version":"3.4","build":"7","developer_link":"https://store.example","developer":"TO"})";
const std::string manifest =
    R"({"files":["index.html"],"dirs":[],"xws_bundles":[{"file":"bazaro.tar"}],)"
    R"("installer":{"sites":[{"names":["eu"],"certs":[{"serial":"0a1b","active":true}],"display":true}]}})";
const std::string packageInfo =
    "<AppInfo><AppID>7C1562B4</AppID><Name>Bazaro</Name><AppType>1</AppType><VendorName>TO</VendorName>"
    "<Version>3.4</Version><Kiosk>false</Kiosk></AppInfo>";

std::string storeArchive() {
  using namespace gzell;
  const std::string package = writeUstar({ustarFile(ustarPathOrThrow("bazaro.appinfo", false), packageInfo),
                                          ustarFile(ustarPathOrThrow("lib/main.js", false), "js")});
  return writeUstar({ustarDirectory(ustarPathOrThrow("store/", true)),
                     ustarFile(ustarPathOrThrow("store/INF/app.info", false), appInfo),
                     ustarFile(ustarPathOrThrow("store/INF/app.manifest", false), manifest),
                     ustarFile(ustarPathOrThrow("store/index.html", false), "<html><body>Bazaro</body></html>"),
                     ustarFile(ustarPathOrThrow("store/xws_bundles/bazaro.tar", false), package)});
}

void write(const std::filesystem::path& path, const std::string& bytes, std::filesystem::perms mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  std::filesystem::permissions(path, mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-store-bundle <folder>\n";
    return 1;
  }
  try {
    namespace fs = std::filesystem;
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const auto signer = dzb::testing::generateKeyPair(2048);
    const auto installer = dzb::testing::generateKeyPair(2048);
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    write(folder / "store-verification.key", dzb::encodePublicKey(signer.publicKey), owner | fs::perms::group_read | fs::perms::others_read);
    write(folder / "installer-decryption.key", dzb::encodePrivateKey(installer.privateKey), owner);
    write(folder / "Bazaro.app", dzb::testing::writeContainer(signer, installer, storeArchive()),
          owner | fs::perms::group_read | fs::perms::others_read);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make-store-bundle: " << e.what() << "\n";
    return 1;
  }
}
