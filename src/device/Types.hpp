#pragma once
// The installer's records shared between the bundle reader and the task
// engine: one web application read from a store bundle (Bundle), one step of
// a run (Task), the context every step receives and hands on (TaskData) and
// one row of the task status table (StepStatus).  The engine knows nothing
// of GTK+: the window reaches it through src/tasks/TaskObserver.hpp, the device
// and store operations through src/tasks/TaskServices.hpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libdzb/Deskra/AppState.hpp"
#include "libdzb/Deskra/BundleLoad.hpp"
#include "libdzb/Deskra/Manifest.hpp"
#include "libzell/Network/Deskra/Types.hpp"
#include "src/device/Tar.hpp"
#include "src/device/ZellWithErrors.hpp"

typedef struct _GtkWidget GtkWidget;

namespace gzell {

// The one web application read from the store bundle's archive (built only
// by readBundle, TarBundleUploader.hpp).
struct Bundle {
  // The application folder inside the archive: the path in front of its
  // "INF" folder, components joined with "\", trailing "\" kept; empty when
  // "INF" lies at the archive's root.
  std::string bundleAppPath;
  dzb::Manifest bundleAppInfo;   // the Info alternative: the decoded "app.info"
  dzb::Manifest bundleManifest;  // the StoreManifest alternative: the decoded "app.manifest"
  // The whole archive as the reader delivered it: every entry of every kind,
  // in archive order, ending normally or with the read error.
  TarEntries bundleEntries;
};


class TaskObserver;
class TaskServices;

// The command of a run.
enum class CommandKind { INSTALL, REMOVE, CONFIG };

// The long option names of the command line for the two commands.
inline const std::string installOptionName = "install";
inline const std::string removeOptionName = "remove";

// The cell of the loaded store bundle; holds nothing while none is loaded.
using BundleCell = dzb::StoreBundleCell<Bundle>;

// The loaded store bundle, or nothing when none is loaded; never waits for a
// first load (a cell still empty counts as no bundle).
std::optional<Bundle> loadedBundle(BundleCell& cell);

// A counted reference to one of the window's widgets; the last one dropped
// outside the GUI thread is released by the main loop (src/window/StatusTable).
using WidgetRef = std::shared_ptr<GtkWidget>;

// One row of the task status table.  The record holds its own reference to
// each widget; the engine hands them back to the observer and never touches
// them.  Without a window (no GUI, tests) they are null and the row number
// names the row.
struct StepStatus {
  int stepRow = 0;
  WidgetRef stepImage;
  WidgetRef stepLabel;
  WidgetRef stepSpinner;

  friend bool operator==(const StepStatus&, const StepStatus&) = default;
};

struct TaskData;

// One step of a run.
struct Task {
  std::string taskLabel;  // translated row text
  std::string taskName;   // fixed name, logged, posted and compared
  std::function<TaskData(const TaskData&)> taskAction;
};

// The run context.  The three cells are shared by every copy; a task returns
// a copy with the fields it changes replaced.
struct TaskData {
  std::string taskWebDavPass;
  std::string taskAdminPass;
  std::string taskAdminEmail;
  zell::MFPDevice taskDevice;
  zell::ApiInfo taskSession;
  std::shared_ptr<LockKeyCell> taskLockKey;
  zell::ServiceComm taskDavComm;
  // The main window as the engine sees it: status bar, status table, dialogs.
  std::shared_ptr<TaskObserver> taskBuilder;
  BundleCell* taskBundle = nullptr;
  dzb::AppStateCell* taskAppState = nullptr;
  bool taskDebugMode = false;
  std::vector<std::pair<StepStatus, Task>> taskSteps;
  // The device and store operations (and the clock) the tasks call.
  std::shared_ptr<TaskServices> taskServices;
};

}  // namespace gzell
