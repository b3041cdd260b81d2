#include "libdzb/Deskra/Settings.hpp"

#include <string_view>

#include "base/Cell.hpp"

namespace dzb {
namespace {

base::Cell<StoreSettings>& cell() {
  // Never destroyed: threads read the settings until the process ends.
  static base::Cell<StoreSettings>& c = *new base::Cell<StoreSettings>;
  return c;
}

}  // namespace

std::string builtInVerificationKey() {
  // Key length 128, then the modulus; the exponent 65537 is implied.
  static constexpr std::string_view hex =
      "0000000000000080cad34318d5f7a268a8259adabbdd315766894c9158653cd2"
      "44f4616fb3cbb1974b2094d8303ea27c3dfebb7ff424c5fa633d220a110584d3"
      "2aeb472dc81161efe150e5b5613ab2018d3e2d0f9c892b82a678a01070b016fe"
      "01a05cc6103ecdfdf78f23ce6245d6c362eff9640007cc4b353e2d7daf411533"
      "98398b7705abb7ed";
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

StoreSettings storeSettings() { return cell().read(); }

void setStoreSettings(StoreSettings settings) { cell().write(std::move(settings)); }

}  // namespace dzb
