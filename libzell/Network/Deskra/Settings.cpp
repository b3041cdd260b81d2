#include "libzell/Network/Deskra/Settings.hpp"

#include "base/Cell.hpp"

namespace zell {
namespace {

base::Cell<DeviceSettings>& cell() {
  static base::Cell<DeviceSettings> c;
  return c;
}

}  // namespace

DeviceSettings deviceSettings() { return cell().read(); }

void setDeviceSettings(DeviceSettings settings) { cell().write(std::move(settings)); }

}  // namespace zell
