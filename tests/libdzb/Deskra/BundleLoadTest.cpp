/*
 * Runs loadStoreBundle on real container files in a temporary folder, with lambdas for the path,
 * reading and dialog steps. The fixture puts the signer's public key and the recipient's key file
 * into the shared store settings, so a container written by putBundle opens under the keys the
 * load looks up. A test writes a file, runs the load, then checks the cell, the dialog count and
 * the captured log lines. The tests of damaged files and refused archives load "first" beforehand,
 * so that a failed load which touched the cell would show. TearDown puts the earlier settings
 * back.
 */
#include "libdzb/Deskra/BundleLoad.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <typeinfo>

#include "ContainerWriter.hpp"
#include "base/Errors.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "platform/Folders.hpp"
#include "support/TempDir.hpp"

namespace dzb {
namespace {

// The bundle is the decrypted content itself; content starting "bad" is
// refused by the reader.
using FakeBundle = std::string;

// The key pairs are static and serve the whole suite, since generating RSA keys is slow. Folder,
// cell, steps and dialog count start afresh for each test, because GoogleTest builds a new fixture
// object per test.
class BundleLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer = std::make_unique<testing::KeyPair>(testing::generateKeyPair());
    recipient = std::make_unique<testing::KeyPair>(testing::generateKeyPair());
  }
  static void TearDownTestSuite() { signer.reset(); recipient.reset(); }

  // The settings are saved before anything is changed, and the edited copy keeps the fields not
  // set here. installer.key holds the recipient's private key, the half that opens what putBundle
  // encrypts with the public one.
  void SetUp() override {
    saved = storeSettings();
    auto s = saved;
    s.verificationKey = encodePublicKey(signer->publicKey);
    s.decryptionKeyFile = (dir / "installer.key").string();
    setStoreSettings(s);
    write("installer.key", encodePrivateKey(recipient->privateKey));
    steps.bundlePath = [this] { return path; };
    // A refusal is a returned error, not an exception, so it takes a different way through the
    // load than a file that does not open. The logged line and the returned "no app" differ so
    // that a test can tell which of them ended up in which log.
    steps.readBundle = [this](const std::string& content) -> std::expected<FakeBundle, std::string> {
      if (content.starts_with("bad")) {
        base::Logger("TarBundleUploader").error("not the store's bundle");
        return std::unexpected("no app");
      }
      return content;
    };
    steps.postDialog = [this] { ++dialogs; };
  }
  void TearDown() override { setStoreSettings(saved); }

  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a load opens the file. Binary mode keeps container bytes from newline translation.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  void putBundle(const std::string& content) { write("Bazaro.app", testing::writeContainer(*signer, *recipient, content)); }

  static std::unique_ptr<testing::KeyPair> signer, recipient;
  testsupport::TempDir dir;
  StoreSettings saved;
  // Built from dir, so it has to stay declared after it: members are initialised in declaration
  // order.
  std::string path = (dir / "Bazaro.app").string();
  BundleLoadSteps<FakeBundle> steps;
  StoreBundleCell<FakeBundle> cell;
  int dialogs = 0;
};
std::unique_ptr<testing::KeyPair> BundleLoad::signer, BundleLoad::recipient;

TEST_F(BundleLoad, GoodBundlesFillAndReplaceTheCell) {
  // Starts on an empty cell, so the read has to wait for the first load. If the thread starts late
  // it still gets "first", because the second load runs only after reader.get() has returned.
  auto reader = std::async(std::launch::async, [this] { return cell.read(); });
  base::ScopedLogCapture capture;
  putBundle("first");
  loadStoreBundle(steps, cell);
  EXPECT_EQ(reader.get(), std::optional<FakeBundle>("first"));
  putBundle("second");
  // A full cell does not make it wait.  This is the installer's form, with the
  // installer's keys (from the settings) and no dialog needed.
  loadStoreBundle<FakeBundle>(nullptr, cell, steps.bundlePath, steps.readBundle);
  EXPECT_EQ(cell.read(), std::optional<FakeBundle>("second"));
  EXPECT_EQ(dialogs, 0);
  // Two loads, two lines each: the path comes first and the completion line closes a load that got
  // through.
  EXPECT_EQ(capture.messages("BundleLoad"),
            (std::vector<std::string>{path, "completed decrypt cycle.", path, "completed decrypt cycle."}));
}

// A file that does not open posts the dialog and raises the open's own
// failure (a changed content: CryptoError CorruptFile); the load itself logs
// only the path, and the failure is said by whoever catches it, naming the
// file in words a user can act on (the box says neither).
TEST_F(BundleLoad, DamagedFilePostsTheDialogAndRaisesTheOpensFailure) {
  putBundle("first");
  loadStoreBundle(steps, cell);
  // Takes a newly written container apart, changes one part and puts it together again, so the
  // damage of one case does not carry over into the next. The content is "second", which would
  // show in the cell if a damaged file were accepted.
  const auto edited = [this](std::function<void(Sig&)> edit) {
    auto sig = decodeSig(testing::writeContainer(*signer, *recipient, "second"));
    edit(sig);
    write("Bazaro.app", encodeSig(sig));
  };
  // The pointer form of dynamic_cast gives null for another exception type, so a wrong type makes
  // the check false and is reported with its name by the loop below.
  const auto crypto = [](CryptoError::Kind kind) {
    return [kind](const std::exception& e) {
      const auto* error = dynamic_cast<const CryptoError*>(&e);
      return error != nullptr && error->kind() == kind;
    };
  };
  const auto rsa = [](std::string text) {
    return [text](const std::exception& e) { return dynamic_cast<const RsaError*>(&e) != nullptr && e.what() == text; };
  };
  const auto& modulus = signer->publicKey.modulus;
  const auto ioError = [](const std::exception& e) { return dynamic_cast<const base::IOError*>(&e) != nullptr; };
  const std::string damaged = "the store bundle " + path + " is damaged: ";
  const std::string advice = "; delete it to fetch it again";
  using Fault = UnusableStoreBundle::Fault;
  // The order of the last two cases matters: "missing" removes the file, which frees the path for
  // "a folder" to create a directory there. A case that writes Bazaro.app would fail after it, so
  // new ones belong before these two.
  struct Case {
    const char* name;
    std::function<void()> make;
    std::function<bool(const std::exception&)> raised;  // the open's failure, as it came
    UnusableStoreBundle said;
  } cases[] = {
      {"content changed", [&] { edited([](Sig& s) { s.fileContents[0] ^= 1; }); },
       crypto(CryptoError::Kind::CorruptFile),
       {Fault::Damaged, damaged + "its content does not match its digest" + advice}},
      // The lowest bit: the changed value stays below the modulus whatever the
      // keys (a genuine signature is never the modulus less one).
      {"signature changed", [&] { edited([](Sig& s) { s.signature.back() ^= 1; }); },
       crypto(CryptoError::Kind::InvalidSignature), {Fault::Damaged, damaged + "its signature does not check" + advice}},
      {"signature equal to the modulus", [&] { edited([&](Sig& s) { s.signature = modulus; }); },
       rsa("RSA signature representative out of range"),
       {Fault::Damaged, damaged + "its signature is malformed (RSA signature representative out of range)" + advice}},
      {"signature one byte short", [&] { edited([](Sig& s) { s.signature.pop_back(); }); },
       rsa("RSA signature of 127 bytes for a key of 128 bytes"),
       {Fault::Damaged, damaged + "its signature is malformed (RSA signature of 127 bytes for a key of 128 bytes)" + advice}},
      {"key block cut short, signed again",
       [&] {
         // Without the new signature the shortened block would no longer match the signed bytes,
         // and the case would test the signature again. Signed afresh, it gets as far as
         // decryption, where a 1024-bit key needs blocks of 128 bytes and the last has 127.
         edited([&](Sig& s) {
           s.protected_.pop_back();
           s.signature = testing::sign(*signer, s.protected_);
         });
       },
       rsa("RSA decryption: final block of 127 bytes for a key of 128 bytes"),
       {Fault::Damaged,
        damaged + "its key block does not open (RSA decryption: final block of 127 bytes for a key of 128 bytes)" +
            advice}},
      {"no container", [&] { write("Bazaro.app", "not a protected file"); },
       [](const std::exception& e) { return dynamic_cast<const DecodeError*>(&e) != nullptr; },
       {Fault::Damaged, damaged + "it is no protected file" + advice}},
      {"missing", [&] { std::filesystem::remove(path); }, ioError,
       {Fault::Missing, "the store bundle " + path + " is missing"}},
      {"a folder", [&] { std::filesystem::create_directory(path); }, ioError,
       {Fault::Unreadable,
        "the store bundle " + path + " cannot be read: " + platform::notRegularFileError().message()}},
  };
  // Counts on from the dialogs posted so far, so the check in the loop asks for exactly one more
  // per case.
  int posted = dialogs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // Made anew in each round, after the file is prepared, so the captured lines belong to this
    // load alone.
    base::ScopedLogCapture capture;
    try {
      loadStoreBundle(steps, cell);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.raised(e)) << "raised " << typeid(e).name() << ": " << e.what();
      // Turns the caught exception into a fault and a user's sentence. The path is passed in
      // because the exception need not name the file.
      const UnusableStoreBundle said = unusableStoreBundle(path, e);
      EXPECT_EQ(said.fault, c.said.fault);
      EXPECT_EQ(said.text, c.said.text);
    }
    EXPECT_EQ(dialogs, ++posted);
    // A failed load must leave the earlier bundle readable. The log check after it also shows that
    // no completion line was written.
    EXPECT_EQ(cell.read(), std::optional<FakeBundle>("first"));
    EXPECT_EQ(capture.messages("BundleLoad"), std::vector<std::string>{path});
  }
}

// Here the container itself opens and only the reader refuses its content. So nothing is raised,
// the dialog appears once, the old bundle stays, and the completion line is still logged because
// decryption did succeed.
TEST_F(BundleLoad, ArchiveWithoutTheStoreAppPostsTheDialogAndReturns) {
  putBundle("first");
  loadStoreBundle(steps, cell);
  putBundle("bad archive");
  base::ScopedLogCapture capture;
  loadStoreBundle(steps, cell);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(cell.read(), std::optional<FakeBundle>("first"));
  EXPECT_EQ(capture.messages("TarBundleUploader"), std::vector<std::string>{"not the store's bundle"});
  EXPECT_EQ(capture.messages("BundleLoad"),
            (std::vector<std::string>{path, "The store bundle " + path + " cannot be used: no app",
                                      "completed decrypt cycle."}));
}

TEST_F(BundleLoad, PathFailureRaisesBeforeAnything) {
  // Replaces the first step with one that throws. The path is the first thing a load logs, so an
  // empty log shows that the failure left before any later step, and no dialog is posted for it.
  steps.bundlePath = []() -> std::string { throw base::IOError("ALLUSERSPROFILE: does not exist"); };
  base::ScopedLogCapture capture;
  EXPECT_THROW(loadStoreBundle(steps, cell), base::IOError);
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(capture.messages("BundleLoad").empty());
}

}  // namespace
}  // namespace dzb
