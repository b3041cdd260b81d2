#pragma once
// Device settings of the MFP: writes (AppReqExtSetDeviceSetting) of the
// logout confirmation, printing without authentication and the screen saver,
// the default panel request, and reads (AppReqExtGetDeviceSetting) of
// printing without authentication, the screen saver and the default panel.
//
// A request names one setting section by its type code: "1" logout
// confirmation, "2" screen saver, "3" default panel, "8" printing without
// authentication.  On and off travel as "2" and "1"; a read takes exactly "2"
// as on and every other text as off.
//
// Every operation that sends needs the locked session: a plain UserLogin gets
// (999, "MFP not locked.") and nothing is built or sent; a NoLogin identity
// cannot be written (operGenerator raises).  Device refusals come back as
// error pairs; transport failures are raised.

#include <expected>
#include <string>

#include "libzell/Network/Deskra/ErrorPair.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/XmlWriter.hpp"

namespace zell {

// The setting type codes.
enum class DeviceSettingType { Logout = 1, ScreenSaver = 2, DefaultPanel = 3, PrintWithoutAuth = 8 };

// --- Request documents ---------------------------------------------------------

// api:AppReqExtSetDeviceSetting: FunctionVersion, OperatorInfo, SettingType,
// then the section.
XmlElement setDeviceSettingRequest(const ApiInfo& identity, DeviceSettingType type, XmlElement section);
XmlElement logoutConfirmationRequest(const ApiInfo& identity, bool confirm);
XmlElement printWithoutAuthRequest(const ApiInfo& identity, bool allow);
XmlElement enableScreensaverRequest(const ApiInfo& identity);
// api:AppReqExtGetDeviceSetting: FunctionVersion, OperatorInfo, SettingType.
XmlElement getDeviceSettingRequest(const ApiInfo& identity, DeviceSettingType type);

// The request that sets the default panel ("2"), its 23 shortcuts and the
// initial default panel ("1").  Only built: no lock guard (a UserLogin is
// written as it is), nothing sent.
XmlElement defaultPanelRequest(const ApiInfo& identity);

// --- Writes ----------------------------------------------------------------------

// "Configuration to display logout confirmation changed."
std::expected<std::string, ErrorPair> setLogoutConfirmation(const MFPDevice& device, const ApiInfo& identity,
                                                            bool confirm);
// "Print Without Auth Mode changed."
std::expected<std::string, ErrorPair> setPrintWithoutAuth(const MFPDevice& device, const ApiInfo& identity,
                                                          bool allow);
// Switches the screen saver on: "Screensaver successfully Activated."
std::expected<std::string, ErrorPair> enableScreensaver(const MFPDevice& device, const ApiInfo& identity);

// --- Reads -------------------------------------------------------------------------

// The flag of PrintWithoutAuthSetting / PrintWithoutAuth, and of
// ScreenSaverSetting / Enable.  A reply that passes the check but does not
// hold exactly one such value raises base::UserError.
std::expected<bool, ErrorPair> getPrintWithoutAuth(const MFPDevice& device, const ApiInfo& identity);
std::expected<bool, ErrorPair> getScreensaverEnabled(const MFPDevice& device, const ApiInfo& identity);
// The reply text as it came, unchecked (a fault comes back as a value).
std::expected<std::string, ErrorPair> getDefaultPanelSetting(const MFPDevice& device, const ApiInfo& identity);

}  // namespace zell
