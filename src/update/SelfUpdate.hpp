#pragma once
// The update check of the installer and its dialogs: is there a newer
// installer (offered first) or a newer store bundle, the download of a new
// installer, its release signature check and its start.  The check runs on
// a worker thread; every window change is posted to the GUI thread.  Log
// lines go to "UIDialogs", status texts to the status context "update".

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libdzb/Deskra/AppState.hpp"
#include "src/device/Types.hpp"

namespace gzell {

// One step of the check: the service answered 200 (updateAvailable) with
// the version it named, or the query failed (then {false, none, true}).
struct UpdateCheckResult {
  bool updateAvailable = false;
  std::optional<std::string> newVersion;
  bool checkFailed = false;
  friend bool operator==(const UpdateCheckResult&, const UpdateCheckResult&) = default;
};
std::string showsPrec(int prec, const UpdateCheckResult& result);

// What the user is shown at the end of a check.
enum class UpdateView { InstallerQuestion, CannotContact, BundleQuestion, NoUpdate, Nothing };
std::string showsPrec(int prec, UpdateView view);

// After the installer step: the view, or none when the bundle step follows.
// A failure is shown only to a user who asked (manual); at start-up it is
// only logged.
std::optional<UpdateView> afterInstallerStep(const UpdateCheckResult& installer, bool manual);
// After the bundle step.  A failed bundle query is no "latest version": the
// user who asked sees that the server could not be contacted.
UpdateView afterBundleStep(const UpdateCheckResult& bundle, bool manual);

// The installer query; failures logged ("Error connecting to <base> - <text>").
UpdateCheckResult runInstallerCheck(dzb::AppStateCell& state);
// The version text of the loaded bundle ("" when none); throws for app
// information without a version.
std::string loadedBundleVersion(const std::optional<Bundle>& loaded);
// The bundle query for the loaded bundle; failures logged as above.
UpdateCheckResult queryBundleUpdate(dzb::AppStateCell& state, const std::optional<Bundle>& loaded);

// The whole check (a worker thread, never the GUI thread).  manual: asked
// for from the menu.
void checkForUpdates(GtkBuilder* builder, dzb::AppStateCell& state, BundleCell& bundleCell, bool manual);

// The update thread of the start-up: deletes old downloaded installers (a
// failure is logged and the check runs anyway), then checks (not manual).
void runStartupUpdateCheck(GtkBuilder* builder, dzb::AppStateCell& state, BundleCell& bundleCell);

// Posts the refresh of the main window's controls from the state.
void refreshControlsLocked(GtkBuilder* builder, dzb::AppStateCell& state);
// Ends a check: bundleUpdating false.
void clearBundleUpdating(dzb::AppStateCell& state);
// A failed update: both update flags false, the controls refreshed.
void clearUpdateFlags(GtkBuilder* builder, dzb::AppStateCell& state);

// The dialogs, on the GUI thread.  Each is modal over parent and goes away on
// its first answer.
void showUpdateServerError(GtkWindow* parent);
void showNoUpdateDialog(GtkWindow* parent);
void askBundleUpdate(GtkWindow* parent, const std::optional<std::string>& version, std::function<void()> onYes);
void askInstallerUpdate(GtkWindow* parent, const std::optional<std::string>& version, std::function<void()> onYes);
void showDownloadFailedDialog(GtkWindow* parent);
// "Download Complete": any answer starts a worker thread that copies the
// installer at path into a sealed memory file, checks the copy once more and
// starts it, and then posts the end of the main loop; a failure posts the
// failed download box instead.  Meanwhile the main loop runs on, with
// installerUpdating still set.
void showUpdateReadyDialog(GtkWindow* parent, const std::string& path, GtkBuilder* builder,
                           dzb::AppStateCell& state);

// The body of the installer download thread.
void runInstallerDownload(GtkBuilder* builder, dzb::AppStateCell& state, GtkWindow* parent);

// The signer certificate (PEM) a downloaded installer's release signature
// is checked against: the one of the settings, read once at start; empty for
// none.  Safe on any thread.
std::string installerSignerPem();

// The texts of this part, translated once.
const std::string& msgCannotContactUpdateServer();
const std::string& msgUpdateServerUnreachable();
const std::string& msgDownloadComplete();
const std::string& msgUpdateReadyToStart();
const std::string& msgNoUpdateFound();
const std::string& msgLatestVersion();
const std::string& msgNewBazaroVersionFound();
// Never translated.
inline const std::string newVersionFoundText = "New Version Found";

}  // namespace gzell
