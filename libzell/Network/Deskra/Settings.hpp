#pragma once
// Configuration values of the device library, with their defaults, in one
// place.  The program may override them once at start; tests set them directly.

#include <array>
#include <cstddef>
#include <chrono>
#include <string>

#include "libzell/Network/Deskra/API/Ryx/SettingsRecords.hpp"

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
  // The most bytes of a reply from the MFP (after gzip is expanded); a larger
  // reply ends with an HTTP client error before it is all in memory.
  std::size_t maxReplyBytes = std::size_t{64} << 20;
  // The subject of the device certificate that the MFP is asked to create.
  // organization and email name the organisation that issues the installer
  // and have no default: a site file sets them.
  CertificateDetail deviceCertificateSubject{"", "Example Certificate", "Tesmor", "New Ardell", "US", ""};
  // The application registration keys (288 upper-case hexadecimal
  // characters each) sent with the newer registration form; every
  // registration uses the first.  These defaults are test values: a build for
  // real devices sets the issued keys from its site file.  Never logged.
  // How long a request to the MFP waits without any data moving.
  std::chrono::milliseconds deviceResponseTimeout{20000};
  std::array<std::string, 4> applicationRegistrationKeys{testRegistrationKey('0'), testRegistrationKey('1'),
                                                         testRegistrationKey('2'), testRegistrationKey('3')};

  // A test key: "0123456789ABCDEF" eighteen times with the first digit
  // replaced by mark.
  static std::string testRegistrationKey(char mark);
};

// The settings in force (a copy).
DeviceSettings deviceSettings();
// Replaces the settings in force.
void setDeviceSettings(DeviceSettings settings);

}  // namespace zell
