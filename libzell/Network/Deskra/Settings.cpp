#include "libzell/Network/Deskra/Settings.hpp"

#include "base/Cell.hpp"

namespace zell {
namespace {

base::Cell<DeviceSettings>& cell() {
  // Never destroyed: threads read the settings until the process ends.
  static base::Cell<DeviceSettings>& c = *new base::Cell<DeviceSettings>;
  return c;
}

}  // namespace

std::string DeviceSettings::testRegistrationKey(char mark) {
  std::string key;
  for (int i = 0; i < 18; ++i) key += "0123456789ABCDEF";
  key[0] = mark;
  return key;
}

DeviceSettings deviceSettings() { return cell().read(); }

void setDeviceSettings(DeviceSettings settings) { cell().write(std::move(settings)); }

}  // namespace zell
