// Opening a protected container of 64 MiB: verify, key block, decrypt, digest.
//
//   bench_container_open prepare DIR [MiB]  writes DIR/{bundle.app,verify.key,decrypt.key}
//                                          and, for the openssl commands,
//                                          DIR/{content.enc,aes.key.hex,aes.iv.hex}
//   bench_container_open open DIR           opens DIR/bundle.app once with the
//                                          key files and prints the seconds taken
// bench/compare_openssl.py runs both and the openssl commands, and prints the ratio.

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/ContainerWriter.hpp"  // tests/, the test container writer
#include "platform/Random.hpp"

namespace {

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

int prepare(const std::string& dir, std::size_t mib) {
  const auto signer = dzb::testing::generateKeyPair();
  const auto recipient = dzb::testing::generateKeyPair();
  const std::string content = platform::cryptoRandomBytes(mib << 20);
  dzb::testing::ContainerSpec spec;
  spec.key = platform::cryptoRandomBytes(16);
  spec.iv = platform::cryptoRandomBytes(16);
  const auto container = dzb::testing::writeContainer(signer, recipient, content, spec);
  write(dir + "/bundle.app", container);
  write(dir + "/verify.key", dzb::encodePublicKey(signer.publicKey));
  write(dir + "/decrypt.key", dzb::encodePrivateKey(recipient.privateKey));
  write(dir + "/content.enc", dzb::decodeSig(container).fileContents);
  write(dir + "/aes.key.hex", hex(spec.key));
  write(dir + "/aes.iv.hex", hex(spec.iv));
  write(dir + "/content.sha256", hex(dzb::sha256(content)));
  return 0;
}

int open(const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  const auto content = dzb::readSigFileWithKeyFiles(dir + "/verify.key", dir + "/decrypt.key", dir + "/bundle.app");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %zu %s\n", took.count(), content.size(), hex(dzb::sha256(content)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "prepare") return prepare(argv[2], argc > 3 ? std::stoul(argv[3]) : 64);
  if (mode == "open") return open(argv[2]);
  std::fprintf(stderr, "usage: %s prepare DIR [MiB] | open DIR\n", argv[0]);
  return 2;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
