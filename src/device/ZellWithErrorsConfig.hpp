#pragma once
// Device operations (ZellWithErrors) that put the store's configuration and
// the MFP's store key into the installed store application: each builds a
// small tar archive in memory and hands it to the web platform's restore
// operation for the application.  Logs through "ZellWrapper"; neither the
// administrator password, the proxy password nor the store key is logged.

#include <optional>
#include <string>

#include "libdzb/Deskra/AppState.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "libzell/Network/Deskra/WebAPI/InstallApp.hpp"
#include "src/device/DeviceLibrary.hpp"
#include "src/device/Tar.hpp"
#include "src/device/ZellWithErrors.hpp"

namespace gzell {

// Restores the configuration archive (buildConfigArchive, with the extract
// marker) into the application description.appid.  XWSConfigFailed when the
// MFP refuses; PathException, before anything is sent, when a path cannot be
// stored; transport failures pass through.
void uploadAppConfig(DeviceLibrary& dev, const dzb::AppStateCell& stateCell, const zell::MFPDevice& device,
                     const zell::ServiceComm& credentials, const zell::AppPackageInfo& description,
                     const dzb::InstallerAppState& state, const std::string& adminPassword,
                     const std::string& bundleAppPath, const TarEntries& bundleEntries);

// The store key as the key file holds it: one byte per character of the key
// text (UTF-8).  Nothing when a character lies above U+00FF.
std::optional<std::string> keyFileBytes(const std::string& key);

// Restores the key archive (appId/lib/ and appId/lib/.dzb_key) into the
// application appId.  XWSConfigFailed when the MFP refuses or when the key
// holds a character above U+00FF (nothing is sent then); PathException when
// a path cannot be stored.
void uploadDzbKey(DeviceLibrary& dev, const zell::MFPDevice& device, const zell::ServiceComm& credentials,
                  const std::string& appId, const std::string& key);

}  // namespace gzell
