#include "libdzb/Deskra/Settings.hpp"

#include "base/Cell.hpp"

namespace dzb {
namespace {

base::Cell<StoreSettings>& cell() {
  static base::Cell<StoreSettings> c;
  return c;
}

}  // namespace

StoreSettings storeSettings() { return cell().read(); }

void setStoreSettings(StoreSettings settings) { cell().write(std::move(settings)); }

}  // namespace dzb
