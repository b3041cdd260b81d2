#pragma once
// The screen-saver task, the App button and removal tasks, the
// enable-platform tasks and the four task lists of a command.

#include <map>
#include <string>
#include <vector>

#include "src/device/Types.hpp"

namespace gzell {

// The store app's screen-saver page as the MFP's own browser opens it.
const std::string& saverPageUrl();
// The related XWS application removed with the store.
inline const std::string relatedAppId = "7C1564QW";

const Task& createSaverTask();
const Task& setButtonNameTask();
const Task& removeSaverTask();
const Task& removeKioskTask();
const Task& removeLaunchersTask();
const Task& removeDependantsTask();
const Task& removeAppTask();
const Task& resetButtonTask();
const Task& enableXwsTask();
const Task& waitRebootTask();

const std::vector<Task>& installTasks();
const std::vector<Task>& installDebugTasks();
const std::vector<Task>& removeTasks();
const std::vector<Task>& enableXwsTasks();
const std::vector<Task>& installTasksFor(bool mfpDebugMode);

// Display names of related applications by app id.
const std::map<std::string, std::string>& relatedAppNames();
inline const std::string unlistedAppName = "Unlisted App";
std::string findAppName(const std::string& defaultName, const std::string& appId,
                        const std::map<std::string, std::string>& table);

}  // namespace gzell
