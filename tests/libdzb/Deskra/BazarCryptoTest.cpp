/*
 * Builds protected containers with throwaway RSA keys and checks how they decode, decrypt and
 * fail. A container is three length-prefixed fields: an RSA-encrypted key block, a signature over
 * that block, and the content in AES counter mode; the decrypted key block holds the iv, the AES
 * key and a hash. The codecs and the cipher are tested on their own first, then whole containers
 * in memory through the Crypto fixture, then the same containers as files through CryptoFiles.
 * Many cases break one field and re-encode or re-sign the rest, so that the failure comes from the
 * step under test.
 */
#include "libdzb/Deskra/BazarCrypto.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <type_traits>
#include <vector>

#include "ContainerWriter.hpp"
#include "support/PeerProcess.hpp"
#include "support/TempDir.hpp"
#include "base/Errors.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Settings.hpp"

namespace dzb {
namespace {

using testing::KeyPair;

// Gives the eight-byte length word of the encodings, highest byte first: 258 becomes six zero
// bytes, then 01 02. The cast to unsigned makes negative values come out as their two's
// complement, so -1 is eight FF bytes.
std::string be64(std::int64_t n) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xFF);
  return out;
}

// The stream is a temporary, so it is flushed and closed before the function returns and a reader
// can open the path at once. An existing file is replaced.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Holds the key pairs that the container tests share. The signer signs, the recipient can decrypt,
// and the stranger stands in for either of them when a container must not match.
class Crypto : public ::testing::Test {
 protected:
  // Key generation is slow, so it runs once per suite rather than per test. CryptoFiles inherits
  // this function, so that suite makes its own fresh set.
  static void SetUpTestSuite() {
    signer = std::make_unique<KeyPair>(testing::generateKeyPair());
    recipient = std::make_unique<KeyPair>(testing::generateKeyPair());
    // A stranger's signature must stay below the signer's modulus, or it is
    // refused as out of range before it can be refused as not matching.
    do {
      stranger = std::make_unique<KeyPair>(testing::generateKeyPair());
    } while (stranger->publicKey.modulus >= signer->publicKey.modulus);
  }
  static void TearDownTestSuite() { signer.reset(); recipient.reset(); stranger.reset(); }

  static bool check(std::string_view bytes) { return checkContainer(signer->publicKey, recipient->privateKey, bytes); }
  static std::string open(std::string_view bytes) { return openContainer(signer->publicKey, recipient->privateKey, bytes); }

  static std::unique_ptr<KeyPair> signer, recipient, stranger;
};
std::unique_ptr<KeyPair> Crypto::signer, Crypto::recipient, Crypto::stranger;

TEST(CryptoCodec, FieldLengths) {
  struct Case { std::string name, bytes; Sig expected; };
  // A negative length reads as an empty field and moves past its own eight bytes only. In that
  // case the -1 is followed directly by the length 1 and "b", and the "zz" after the last length
  // is left over and ignored.
  const Case cases[] = {
      {"plain", be64(1) + "a" + be64(2) + "bc" + be64(3) + "def", {"a", "bc", "def"}},
      {"trailing bytes ignored", be64(1) + "a" + be64(1) + "b" + be64(1) + "c" + "junk", {"a", "b", "c"}},
      {"zero length", be64(0) + be64(1) + "b" + be64(0), {"", "b", ""}},
      {"negative length consumes nothing", be64(-1) + be64(1) + "b" + be64(INT64_MIN) + "zz", {"", "b", ""}},
      {"empty second and third fields", be64(1) + "a" + be64(0) + be64(0), {"a", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeSig(c.bytes), c.expected) << c.name;
    EXPECT_EQ(decodeProtection(c.bytes), (Protection{c.expected.protected_, c.expected.signature, c.expected.fileContents}))
        << c.name;
  }
  // The explicit size 8 keeps the leading NUL; without it the literal would give an empty string.
  const Sig sig{"key block", "sig", std::string("\0content", 8)};
  EXPECT_EQ(decodeSig(encodeSig(sig)), sig);
  // Three length words of 8 bytes make 24; the fields add 9, 3 and 8, giving 44.
  EXPECT_EQ(encodeSig(sig).size(), 24u + 9 + 3 + 8);
}

TEST(CryptoCodec, TruncationAndOversizeLengthsFail) {
  const std::string whole = be64(2) + "ab" + be64(1) + "c" + be64(3) + "def";
  // The whole encoding is 30 bytes, so the cuts run from 0 to 29 and fall inside length words,
  // inside fields and between them. The error must name the place where the bytes ran out, not
  // where the field began: cut at 9, the first field has one of its two bytes and the message says
  // position 9.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    try {
      decodeSig(whole.substr(0, cut));
      ADD_FAILURE() << "cut at " << cut << " decoded";
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find("position " + std::to_string(cut)), std::string::npos) << e.what();
    }
  }
  // The length is 2^31, one more than a signed 32-bit count can hold.
  EXPECT_THROW(decodeSig(be64(0x80000000LL) + std::string(16, 'x')), DecodeError);
  EXPECT_THROW(decodeProtection(""), DecodeError);
}

TEST(CryptoCodec, KeyEncodings) {
  const RsaPublicKey pub{std::string(128, '\x7f')};
  const RsaPrivateKey priv{pub, std::string(100, '\x05')};
  const auto pubBytes = encodePublicKey(pub);
  const auto privBytes = encodePrivateKey(priv);
  // A public key is a length word and the modulus, 8 + 128 = 136 bytes. A private key adds the
  // exponent at the width of the modulus, 136 + 128 = 264.
  ASSERT_EQ(pubBytes.size(), 136u);
  ASSERT_EQ(privBytes.size(), 264u);
  EXPECT_EQ(decodePublicKey(pubBytes + "extra"), pub);
  const auto decoded = decodePrivateKey(privBytes);
  EXPECT_EQ(decoded.publicKey, pub);
  // The exponent was given as 100 bytes and is padded on the left with 28 zeros, so a short
  // exponent does not come back as the same string, though its number is unchanged.
  EXPECT_EQ(decoded.privateExponent, std::string(28, '\0') + std::string(100, '\x05'));
  // The cuts leave out the last modulus byte, end inside the length word, and leave out the last
  // exponent byte.
  EXPECT_THROW(decodePublicKey(pubBytes.substr(0, 135)), DecodeError);
  EXPECT_THROW(decodePublicKey(pubBytes.substr(0, 7)), DecodeError);
  EXPECT_THROW(decodePrivateKey(privBytes.substr(0, 263)), DecodeError);
  EXPECT_THROW(decodePublicKey(be64(INT64_MAX) + "x"), DecodeError);
  EXPECT_EQ(base::show(CryptoError(CryptoError::Kind::CorruptFile)), "CorruptFile");
  EXPECT_STREQ(CryptoError(CryptoError::Kind::InvalidSignature).what(), "InvalidSignature");
}

// AES-ECB of one block, to follow the counter by hand.
std::string aesBlock(const std::string& key, const std::string& block) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // The buffer has room for a block more than the input, as the EVP update call may need; the
  // result is cut back to 16 bytes below.
  std::string out(32, '\0');
  int n = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  // With padding off, one full block goes in and one comes out of the update call, so no final
  // call is needed.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(block.data()), 16);
  out.resize(16);
  return out;
}

TEST(CryptoCipher, CounterModeLengthsAndWrap) {
  const std::string key(16, 'k');
  // The lengths lie on both sides of the 16-byte block: the output must not be rounded up to whole
  // blocks. Counter mode is its own inverse, so the same call with the same key and iv restores
  // the text.
  for (std::size_t n : {1u, 15u, 16u, 17u, 33u}) {
    const std::string plain(n, 'p');
    const auto enc = aesCtr(key, std::string(16, '\0'), plain);
    EXPECT_EQ(enc.size(), n);
    EXPECT_EQ(aesCtr(key, std::string(16, '\0'), enc), plain);
  }
  struct Case { std::string iv, secondCounter; };
  // The iv counts up as one 128-bit number, highest byte first. All FF wraps to all zeros, and in
  // the second case the carry leaves the low eight bytes and turns the 01 above them into 02; two
  // separate 64-bit counters would fail there.
  const Case cases[] = {
      {std::string(16, '\xff'), std::string(16, '\0')},
      {std::string(8, '\x01') + std::string(8, '\xff'), std::string(7, '\x01') + '\x02' + std::string(8, '\0')},
      {std::string(15, '\0') + '\x05', std::string(15, '\0') + '\x06'},
  };
  // Encrypting zeros gives the keystream itself, so its two blocks can be compared with the
  // encrypted counters.
  const std::string zeros(32, '\0');
  for (const auto& c : cases) {
    const auto keystream = aesCtr(key, c.iv, zeros);
    EXPECT_EQ(keystream.substr(0, 16), aesBlock(key, c.iv));
    EXPECT_EQ(keystream.substr(16), aesBlock(key, c.secondCounter));
  }
  // Empty input returns before the key and iv lengths are looked at; the cases with empty content
  // further down depend on this.
  EXPECT_EQ(aesCtr("short", "bad", ""), "");
  EXPECT_THROW(aesCtr(std::string(15, 'k'), std::string(16, 'i'), "x"), AesError);
  EXPECT_THROW(aesCtr(std::string(16, 'k'), std::string(15, 'i'), "x"), AesError);
  for (std::size_t k : {24u, 32u}) EXPECT_EQ(aesCtr(std::string(k, 'k'), std::string(16, 'i'), "xyz").size(), 3u);
}

TEST_F(Crypto, OpensWhatTheWriterWrote) {
  for (std::size_t keyLength : {16u, 24u, 32u}) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 5000u}) {
      const std::string content(n, static_cast<char>('a' + n % 26));
      testing::ContainerSpec spec;
      spec.key = std::string(keyLength, 'K');
      const auto bytes = testing::writeContainer(*signer, *recipient, content, spec);
      // The fixed part is 24 bytes of lengths, a 256-byte key block and a 128-byte signature, 408
      // in all. The record inside the key block is 88, 96 or 104 bytes for the three key lengths,
      // which takes two RSA blocks each time.
      EXPECT_EQ(bytes.size(), content.size() + 408);
      EXPECT_TRUE(check(bytes));
      EXPECT_EQ(open(bytes), content);
      EXPECT_EQ(open(bytes + "appended"), content);
    }
  }
}

TEST_F(Crypto, Verdicts) {
  const std::string content = "the store bundle";
  const auto good = testing::writeContainer(*signer, *recipient, content);
  const auto sig = decodeSig(good);
  const auto protection = Protection{std::string(16, '\x22'), std::string(16, '\x11'), sha256(content)};

  struct Case { std::string name; std::string bytes; std::optional<CryptoError::Kind> verdict; };
  // Edits a copy, so each case starts again from the genuine container with just its own fault.
  auto alter = [&](auto edit) { auto s = sig; edit(s); return encodeSig(s); };
  auto withProtection = [&](Protection p, std::string contents) {
    return testing::writeContainerWith(*signer, *recipient, p, contents);
  };
  // A verdict of nullopt means that the container must open. The garbage key block shows the order
  // of the steps: decrypting it would raise an RsaError, so the InvalidSignature answer proves
  // that the signature is checked first. The 31-byte hash is a true prefix of the right one and is
  // still refused, so the whole length has to match.
  const Case cases[] = {
      {"content altered", alter([](Sig& s) { s.fileContents[3] ^= 1; }), CryptoError::Kind::CorruptFile},
      {"key block altered", alter([](Sig& s) { s.protected_[10] ^= 1; }), CryptoError::Kind::InvalidSignature},
      // The lowest bit: a flip higher up could push the value past the modulus,
      // which is a different failure.
      {"signature altered", alter([](Sig& s) { s.signature.back() ^= 1; }), CryptoError::Kind::InvalidSignature},
      {"other signer", testing::writeContainer(*stranger, *recipient, content), CryptoError::Kind::InvalidSignature},
      {"good signature over garbage key block is never opened",
       alter([&](Sig& s) { s.protected_ = "garbage"; s.signature = testing::sign(*stranger, s.protected_); }),
       CryptoError::Kind::InvalidSignature},
      {"hash of 31 bytes", withProtection({protection.iv, protection.key, protection.hash.substr(0, 31)}, sig.fileContents),
       CryptoError::Kind::CorruptFile},
      {"hash of 33 bytes", withProtection({protection.iv, protection.key, protection.hash + "x"}, sig.fileContents),
       CryptoError::Kind::CorruptFile},
      {"empty content ignores key and iv", withProtection({"iv?", "key?", sha256("")}, ""), std::nullopt},
  };
  for (const auto& c : cases) {
    // The check turns either kind of CryptoError into false, while the open below throws it and so
    // tells which kind it was.
    EXPECT_EQ(check(c.bytes), !c.verdict) << c.name;
    try {
      const auto opened = open(c.bytes);
      EXPECT_FALSE(c.verdict) << c.name;
    } catch (const CryptoError& e) {
      EXPECT_EQ(std::optional(e.kind()), c.verdict) << c.name;
    }
  }
}

// Failures other than a CryptoError must leave the check as exceptions too, and must not be
// reported as a plain false.
TEST_F(Crypto, FacilityErrorsAreRaisedNotAnswered) {
  const auto sig = decodeSig(testing::writeContainer(*signer, *recipient, "x"));
  // Signs the changed key block again, so the signature passes and the failure comes from
  // decrypting or decoding the block.
  auto resigned = [&](std::string protected_) {
    return encodeSig(Sig{protected_, testing::sign(*signer, protected_), sig.fileContents});
  };
  // A signature must be exactly as long as the modulus; k bytes of FF have the right length but a
  // value that is not below it.
  const auto k = signer->publicKey.size();
  struct Case { std::string name; std::string bytes; };
  const Case rsa[] = {
      {"signature one byte short", encodeSig(Sig{sig.protected_, sig.signature.substr(1), sig.fileContents})},
      {"signature one byte long", encodeSig(Sig{sig.protected_, sig.signature + "x", sig.fileContents})},
      {"signature not below the modulus", encodeSig(Sig{sig.protected_, std::string(k, '\xff'), sig.fileContents})},
      {"key block of 255 bytes", resigned(sig.protected_.substr(0, 255))},
      {"key block for another key", testing::writeContainer(*signer, *stranger, "x")},
  };
  for (const auto& c : rsa) {
    EXPECT_THROW(check(c.bytes), RsaError) << c.name;
    EXPECT_THROW(open(c.bytes), RsaError) << c.name;
  }
  // An empty key block holds nothing to decrypt, so what fails is decoding the empty record. The
  // next line fails earlier, at the container's own first length.
  EXPECT_THROW(check(resigned("")), DecodeError);
  EXPECT_THROW(check(""), DecodeError);
  // The content is one byte, not empty, so the cipher does run and refuses the 5-byte key.
  const auto badKey = testing::writeContainerWith(*signer, *recipient, {std::string(16, 'i'), "short", sha256("x")}, "x");
  EXPECT_THROW(check(badKey), AesError);
  EXPECT_THROW(open(badKey), AesError);
}

TEST_F(Crypto, KeyBlockPiecesOfAnySizeDecodeAlike) {
  const Protection p{std::string(16, 'i'), std::string(16, 'k'), std::string(32, 'h')};
  const auto plain = encodeProtection(p);
  ASSERT_EQ(plain.size(), 88u);
  // OAEP with SHA-256 leaves 128 - 2 * 32 - 2 = 62 bytes of text in a 128-byte block, so 62 is the
  // largest piece. Pieces of 44 give two equal halves, and pieces of 1 give 88 blocks; decryption
  // has to join whatever the blocks hold.
  for (std::size_t piece : {62u, 44u, 1u}) {
    const auto block = testing::encryptKeyBlock(*recipient, plain, piece);
    EXPECT_EQ(decodeProtection(decryptKeyBlock(recipient->privateKey, block)), p) << piece;
  }
  EXPECT_EQ(testing::encryptKeyBlock(*recipient, plain, 62).size(), 256u);
  EXPECT_EQ(decodeProtection(plain + "after hash"), p);
}

// Puts the shared keys where the file operations look for them: the verification key in the store
// settings, and the decryption key in a file that the settings name. The settings outlive a test,
// so they are saved first and put back in TearDown, which runs after a failed test as well.
class CryptoFiles : public Crypto {
 protected:
  void SetUp() override {
    saved = storeSettings();
    auto s = saved;
    s.verificationKey = encodePublicKey(signer->publicKey);
    s.decryptionKeyFile = (dir / "installer.key").string();
    writeFile(s.decryptionKeyFile, encodePrivateKey(recipient->privateKey));
    setStoreSettings(s);
    writeFile(dir / "verify.key", s.verificationKey);
  }
  void TearDown() override { setStoreSettings(saved); }
  // Returns the path as text for the calls under test. Using a name again replaces the earlier
  // file.
  std::string put(const std::string& name, std::string_view bytes) {
    writeFile(dir / name, bytes);
    return (dir / name).string();
  }
  testsupport::TempDir dir;
  StoreSettings saved;
};

TEST_F(CryptoFiles, ProtectedFileOperations) {
  const std::string content(3000, 'z');
  const auto good = put("good.app", testing::writeContainer(*signer, *recipient, content));
  // The decryption key path is read from the settings at each call, so it follows the settings in
  // force.
  const auto keys = [&] { return std::pair((dir / "verify.key").string(), storeSettings().decryptionKeyFile); };
  EXPECT_TRUE(checkProtectedFile(good));
  EXPECT_EQ(openProtectedFile(good), content);
  EXPECT_TRUE(checkSigFileWithKeyFiles(keys().first, keys().second, good));
  EXPECT_EQ(readSigFileWithKeyFiles(keys().first, keys().second, good), content);

  auto altered = decodeSig(testing::writeContainer(*signer, *recipient, content));
  altered.fileContents[0] ^= 1;
  const auto corrupt = put("corrupt.app", encodeSig(altered));
  EXPECT_FALSE(checkProtectedFile(corrupt));
  try {
    openProtectedFile(corrupt);
    ADD_FAILURE();
  } catch (const CryptoError& e) {
    EXPECT_EQ(e.kind(), CryptoError::Kind::CorruptFile);
  }

  const auto missing = (dir / "missing.app").string();
  EXPECT_THROW(checkProtectedFile(missing), base::IOError);
  EXPECT_THROW(openProtectedFile(missing), base::IOError);
  // An empty file can be read, so it fails in decoding at position 0 and not as an IOError like
  // the missing one.
  EXPECT_THROW(checkProtectedFile(put("empty.app", "")), DecodeError);

  // A short verification-key file fails before the decryption-key file is read.
  const auto shortKey = put("short.key", encodePublicKey(signer->publicKey).substr(0, 135));
  EXPECT_THROW(checkSigFileWithKeyFiles(shortKey, missing, good), DecodeError);
  EXPECT_THROW(readSigFileWithKeyFiles(keys().first, missing, good), base::IOError);

  auto s = storeSettings();
  // The same container passed above; with the key path changed, the next check must use the new
  // setting and fail to read it.
  s.decryptionKeyFile = missing;
  setStoreSettings(s);
  EXPECT_THROW(checkProtectedFile(good), base::IOError);
}

// What an open or a check came to, as one comparable text.
template <typename Call>
std::string outcome(Call call) {
  // The result is declared const, so the type test has to name const bool. The branch is chosen at
  // compile time because a bool has no size(). Content is reduced to its length and digest, which
  // keeps a mismatch readable. An exception not listed here, such as an IOError, escapes and fails
  // the test.
  try {
    const auto result = call();
    if constexpr (std::is_same_v<decltype(result), const bool>) return result ? "true" : "false";
    else return "content of " + std::to_string(result.size()) + " bytes, digest " + base::show(sha256(result));
  } catch (const CryptoError& e) {
    return std::string("CryptoError ") + e.what();
  } catch (const DecodeError& e) {
    return std::string("DecodeError ") + e.what();
  } catch (const RsaError& e) {
    return std::string("RsaError ") + e.what();
  } catch (const AesError& e) {
    return std::string("AesError ") + e.what();
  }
}

// A file is opened in one pass, its content read in chunks; it must come to
// what its bytes come to, down to which failure wins and the position an
// error names.
TEST_F(CryptoFiles, FileOpensAsItsBytes) {
  std::string content(600'000, '\0');  // three chunks of the reader, the last one partial
  // The bytes repeat with a period of 251, so chunks that are swapped or read twice change the
  // digest unless the chunk size is a multiple of 251.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  const auto good = testing::writeContainer(*signer, *recipient, content);
  const auto sig = decodeSig(good);
  // The encrypted content is as long as the plain one, so this is the size of all that precedes
  // it, 408 bytes. The content's length word is the eight bytes just before it, at 400 to 407,
  // which withThirdLength replaces.
  const std::size_t contentAt = good.size() - content.size();
  auto alter = [&](auto edit) { auto s = sig; edit(s); return encodeSig(s); };
  auto withThirdLength = [&](std::int64_t n) { return good.substr(0, contentAt - 8) + be64(n) + good.substr(contentAt); };

  // Some cases carry two faults, such as an altered key block with the content cut off. Reading in
  // one pass must not change which of them is reported.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"genuine", good},
      {"bytes appended", good + "appended"},
      {"content altered in its last chunk", alter([](Sig& s) { s.fileContents[599'990] ^= 1; })},
      {"key block altered", alter([](Sig& s) { s.protected_[10] ^= 1; })},
      {"key block altered and content cut", alter([](Sig& s) { s.protected_[10] ^= 1; }).substr(0, contentAt + 1000)},
      {"signature one byte short", encodeSig(Sig{sig.protected_, sig.signature.substr(1), sig.fileContents})},
      {"key block for another key", testing::writeContainer(*signer, *stranger, content)},
      {"AES key of 5 bytes",
       testing::writeContainerWith(*signer, *recipient, {std::string(16, 'i'), "short", sha256("x")}, "x")},
      {"empty content ignores key and iv", testing::writeContainerWith(*signer, *recipient, {"iv?", "key?", sha256("")}, "")},
      {"content length above 2^31 - 1", withThirdLength(0x80000000LL)},
      {"negative content length", withThirdLength(-5)},
      {"content one byte short", good.substr(0, good.size() - 1)},
  };
  // Cuts at each offset from 0 to 408; the last one keeps all the lengths but none of the content.
  for (std::size_t cut = 0; cut <= contentAt; ++cut) cases.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));

  for (const auto& [name, bytes] : cases) {
    const auto path = put("case.app", bytes);
    // The in-memory form is the yardstick, so the cases need no expected result of their own.
    EXPECT_EQ(outcome([&] { return readSigFile(signer->publicKey, recipient->privateKey, path); }),
              outcome([&] { return openContainer(signer->publicKey, recipient->privateKey, bytes); }))
        << name;
    EXPECT_EQ(outcome([&] { return checkSigFile(signer->publicKey, recipient->privateKey, path); }),
              outcome([&] { return checkContainer(signer->publicKey, recipient->privateKey, bytes); }))
        << name;
  }
}

// Keys and a key block made by the openssl command line.
TEST_F(CryptoFiles, CrossCheckWithOpensslCommand) {
  const auto openssl = testsupport::requireProgram("openssl");
  if (!openssl) return;
  // A failed assertion here leaves the lambda only; the test then goes on to the next step.
  auto run = [&](const std::string& args) {
    const auto cmd = *openssl + " " + args + " 2>" + (dir / "err.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  const auto signKey = (dir / "sign.pem").string(), cryptKey = (dir / "crypt.pem").string();
  run("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + signKey);
  run("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + cryptKey);
  const auto signPair = testing::keyPairFromPemFile(signKey), cryptPair = testing::keyPairFromPemFile(cryptKey);
  const std::string content = "opened with keys from the openssl command";
  EXPECT_EQ(openContainer(signPair.publicKey, cryptPair.privateKey,
                          testing::writeContainer(signPair, cryptPair, content)),
            content);

  const Protection p{std::string(16, 'i'), std::string(32, 'k'), std::string(32, 'h')};
  // With a 32-byte key the record is 24 + 16 + 32 + 32 = 104 bytes, too long for one block, so it
  // is split into 62 and 42. The digest and the mask function are both set to SHA-256 below, since
  // the command would otherwise use SHA-1.
  const auto plain = put("plain.bin", encodeProtection(p).substr(0, 62));
  const auto plain2 = put("plain2.bin", encodeProtection(p).substr(62));
  for (const auto& [in, out] : {std::pair(plain, "c1.bin"), std::pair(plain2, "c2.bin")})
    run("pkeyutl -encrypt -inkey " + cryptKey + " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 " +
        "-pkeyopt rsa_mgf1_md:sha256 -in " + in + " -out " + (dir / out).string());
  // The blocks are joined in the order of the pieces, as decryption puts the record together in
  // that order.
  const auto block = readWholeFile((dir / "c1.bin").string()) + readWholeFile((dir / "c2.bin").string());
  EXPECT_EQ(decodeProtection(decryptKeyBlock(cryptPair.privateKey, block)), p);
}

TEST(CryptoKeys, BuiltInVerificationKeyDecodes) {
  // A length word and a 128-byte modulus make 136 bytes, so the built-in key is a 1024-bit one.
  EXPECT_EQ(builtInVerificationKey().size(), 136u);
  EXPECT_EQ(decodePublicKey(builtInVerificationKey()).size(), 128u);
}

}  // namespace
}  // namespace dzb
