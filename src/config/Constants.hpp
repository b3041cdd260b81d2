#pragma once
// The names and ids of the installer and of the store application it installs.

#include <string>
#include <vector>

namespace gzell {

// The store application's name, as the bundle must hold it.
inline const std::string appName = "Bazaro";
// The installer's version: numbers and dotted text.
inline const std::vector<int> versionNumbers = {1, 10, 2};
inline const std::string versionText = "1.10.2";
inline const std::string buildStamp = "1730501";
// The store application's id on the MFP's web platform.
inline const std::string storeAppId = "7C1562B4";
// The builder id of the main window.
inline const std::string mainWindowId = "window1";

// "QERN", each version number in at least two digits, then buildStamp:
// QERN0110021730501.
const std::string& versionId();

// appName followed by " Saver".
const std::string& saverAppName();

// The appRegistrationKey setting (src/config/Settings.hpp).
std::string appRegistrationKey();

}  // namespace gzell
