#pragma once
// Protected store bundles for tests of the installer's bundle checks: fresh
// key pairs put into the store settings for the test's time, and containers
// made with them.

#include <memory>
#include <string>

#include "libdzb/Deskra/ContainerWriter.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "platform/Folders.hpp"
#include "support/TempDir.hpp"
#include "tests/src/device/BundleFixtures.hpp"

namespace gzelltest {

class BundleKeys {
 public:
  BundleKeys() {
    auto s = saved_;
    s.verificationKey = dzb::encodePublicKey(signer().publicKey);
    s.decryptionKeyFile = (dir_ / "installer.key").string();
    platform::replaceFile(s.decryptionKeyFile, dzb::encodePrivateKey(recipient().privateKey));
    dzb::setStoreSettings(s);
  }
  ~BundleKeys() { dzb::setStoreSettings(saved_); }
  BundleKeys(const BundleKeys&) = delete;
  BundleKeys& operator=(const BundleKeys&) = delete;

  // A container of content that this installer opens.
  static std::string container(const std::string& content) {
    return dzb::testing::writeContainer(signer(), recipient(), content);
  }
  // A container of the store's bundle, version 2.4.
  static std::string goodBundle() {
    return container(tarOf({{"store/", ""},
                            {"store/INF/app.info", infoJson("Bazaro")},
                            {"store/INF/app.manifest", manifestJson()},
                            {"store/index.html", "<html/>"}}));
  }

 private:
  // Made once per test program: key generation takes a while.
  static const dzb::testing::KeyPair& signer() {
    static const dzb::testing::KeyPair pair = dzb::testing::generateKeyPair();
    return pair;
  }
  static const dzb::testing::KeyPair& recipient() {
    static const dzb::testing::KeyPair pair = dzb::testing::generateKeyPair();
    return pair;
  }
  testsupport::TempDir dir_;
  dzb::StoreSettings saved_ = dzb::storeSettings();
};

}  // namespace gzelltest
