#pragma once
// Configuration values of the device library, with their defaults, in one
// place.  The program may override them once at start; tests set them directly.

#include <string>

namespace zell {

struct DeviceSettings {
  // Namespace URIs of OrbitAPI requests: the request header (prefix apih) and
  // the operation element (prefix api).
  std::string orbitApiHeaderNamespace = "http://www.deskra.example/Header/ExtOrbitAPI";
  std::string orbitApiServiceNamespace = "http://www.deskra.example/service/ExtOrbitAPI";
  // Namespace URI of XWS web-service operations, without a trailing slash.
  std::string webApiNamespace = "http://www.deskra.example/XWS/WebAPI";
  // The MFP's default WebDAV passwords: the standard one, and the one of the
  // older families (deprecatedFamilies).
  std::string defaultDavPassword = "580314726950";
  std::string deprecatedDavPassword = "quelmorn";
};

// The settings in force (a copy).
DeviceSettings deviceSettings();
// Replaces the settings in force.
void setDeviceSettings(DeviceSettings settings);

}  // namespace zell
