// Protected containers: the container and key block encodings, the key
// encodings, and opening a container with a key pair made at start.  The
// first input byte picks the reader.
#include "FuzzSupport.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/ContainerWriter.hpp"

namespace {

const dzb::testing::KeyPair& keys() {
  static const dzb::testing::KeyPair pair = dzb::testing::generateKeyPair(1024);
  return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes = fuzz::text(data + 1, size - 1);
  try {
    switch (data[0] % 5) {
      case 0: (void)dzb::decodeSig(bytes); break;
      case 1: (void)dzb::decodeProtection(bytes); break;
      case 2: (void)dzb::decodePublicKey(bytes); break;
      case 3: (void)dzb::decodePrivateKey(bytes); break;
      default: (void)dzb::openContainer(keys().publicKey, keys().privateKey, bytes); break;
    }
  } catch (const dzb::CryptoError&) {
  } catch (const dzb::DecodeError&) {
  } catch (const dzb::RsaError&) {
  } catch (const dzb::AesError&) {
  }
  return 0;
}
