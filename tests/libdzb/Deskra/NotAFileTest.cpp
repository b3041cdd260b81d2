// The store library's files by path (the stored bundle, the decryption key),
// tried as a named pipe with no writer, /dev/zero and a folder: each meets
// the error of a missing file, at once and in bounded memory.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "ContainerWriter.hpp"
#include "base/Errors.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "support/NotAFile.hpp"
#include "support/TempDir.hpp"

namespace dzb {
namespace {

namespace fs = std::filesystem;
using testsupport::NotAFile;

// The kind of what f throws; "returned" when it throws nothing.
template <typename F>
std::string thrown(F f) {
  try {
    f();
    return "returned";
  } catch (const base::IOError&) {
    return "IOError";
  } catch (const DecodeError&) {
    return "DecodeError";
  } catch (const CryptoError&) {
    return "CryptoError";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Which file is the odd one, and what is read.
struct FileUse {
  std::string name;
  bool keyIsOdd;  // else the bundle is
  std::function<void(const std::string& bundle)> meet;
};

// The row's name in test listings.
void PrintTo(const FileUse& use, std::ostream* out) { *out << use.name; }

const FileUse uses[] = {
    {"stored_bundle_check", false, [](const std::string& bundle) { checkProtectedFile(bundle); }},
    {"stored_bundle_open", false, [](const std::string& bundle) { openProtectedFile(bundle); }},
    {"decryption_key", true, [](const std::string&) { decryptionKey(); }},
};

class NotAFileInStore : public ::testing::TestWithParam<FileUse> {
 protected:
  static void SetUpTestSuite() {
    signer = std::make_unique<testing::KeyPair>(testing::generateKeyPair());
    recipient = std::make_unique<testing::KeyPair>(testing::generateKeyPair());
  }
  static void TearDownTestSuite() {
    signer.reset();
    recipient.reset();
  }
  static std::unique_ptr<testing::KeyPair> signer, recipient;
};
std::unique_ptr<testing::KeyPair> NotAFileInStore::signer, NotAFileInStore::recipient;

TEST_P(NotAFileInStore, IsMetAsAMissingFile) {
  const FileUse& use = GetParam();
  testsupport::TempDir dir;
  // Beside the odd file, a good key or bundle.
  const auto place = [&](NotAFile kind) {
    const fs::path folder = dir / std::to_string(static_cast<int>(kind));
    fs::create_directory(folder);
    std::ofstream(folder / (use.keyIsOdd ? "Bazaro.app" : "installer.key"), std::ios::binary)
        << (use.keyIsOdd ? testing::writeContainer(*signer, *recipient, "content")
                         : encodePrivateKey(recipient->privateKey));
    return folder / (use.keyIsOdd ? "installer.key" : "Bazaro.app");
  };
  // The settings change in the child only.
  testsupport::expectEachMetAs("IOError", place, [&](const fs::path& odd) {
    StoreSettings s = storeSettings();
    s.verificationKey = encodePublicKey(signer->publicKey);
    s.decryptionKeyFile = (odd.parent_path() / "installer.key").string();
    setStoreSettings(s);
    return thrown([&] { use.meet((odd.parent_path() / "Bazaro.app").string()); });
  });
}

INSTANTIATE_TEST_SUITE_P(Files, NotAFileInStore, ::testing::ValuesIn(uses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dzb
