#pragma once
// The task steps that several lists share: the MFP reboot, the link of the
// MFP to the administrator's store account with the colony upload, the
// release of the MFP at the store, and the removal of the store's
// certificates from the MFP's browser.  Logger "TaskCommon".

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libdzb/Deskra/Register.hpp"
#include "libzell/Network/Deskra/API/Setup/DeviceInformation.hpp"
#include "src/device/Types.hpp"

namespace gzell {

inline const std::string taskCommonLoggerName = "TaskCommon";

const Task& rebootTask();
// Carries out the first "Reboot" task of taskSteps at once, its row shown as
// running; without one the context comes back unchanged.
TaskData runListedReboot(const TaskData& td);

// Registers the MFP with the store; never raises.  A failure shows its
// dialog and answers nothing and MFPRegFailure {0, {}}.
std::pair<std::optional<zell::DeviceInformation>, dzb::MFPRegResult> linkDeviceToAccount(const TaskData& td);
// Sends the colony file, then deletes it when the state says so; never raises.
void uploadColonyFile(const TaskData& td, const std::string& serialno);
// Asks the store to release the MFP; never raises, shows its dialog on failure.
void releaseDeviceAtStore(const TaskData& td);

const Task& removeSslCertsTask();

// The MFP certificates (identifier, upper-case serial) whose serial ends with
// one of the upper-case bundle serials; empty serials on the bundle side
// match nothing.
std::vector<std::pair<int, std::string>> certificatesToRemove(const std::vector<std::string>& bundleKeys,
                                                              const std::vector<std::pair<int, std::string>>& onMfp);

}  // namespace gzell
