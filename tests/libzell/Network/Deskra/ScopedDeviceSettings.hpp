#pragma once
// Device settings changed for one test and put back afterwards.

#include <utility>

#include "libzell/Network/Deskra/Settings.hpp"

namespace testsupport {

class ScopedDeviceSettings {
 public:
  template <typename Edit>
  explicit ScopedDeviceSettings(Edit edit) : saved_(zell::deviceSettings()) {
    zell::DeviceSettings changed = saved_;
    edit(changed);
    zell::setDeviceSettings(std::move(changed));
  }
  ~ScopedDeviceSettings() { zell::setDeviceSettings(saved_); }
  ScopedDeviceSettings(const ScopedDeviceSettings&) = delete;
  ScopedDeviceSettings& operator=(const ScopedDeviceSettings&) = delete;

 private:
  zell::DeviceSettings saved_;
};

// Every device setting at its default value.
inline void defaultDeviceSettings(zell::DeviceSettings& s) { s = zell::DeviceSettings{}; }

// The OrbitAPI namespaces the golden request texts were written with.
inline void goldenOrbitNamespaces(zell::DeviceSettings& s) {
  s.orbitApiHeaderNamespace = "http://orbit.example/Header/ExtOrbitAPI";
  s.orbitApiServiceNamespace = "http://orbit.example/service/ExtOrbitAPI";
}

}  // namespace testsupport
