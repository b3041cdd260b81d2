/*
 * Looks for newer versions of the installer and of the store bundle, asks the user and carries out
 * the accepted update. checkForUpdates queries the installer first and the bundle only when that
 * left nothing to show; afterInstallerStep and afterBundleStep turn the answers into one
 * UpdateView, which picks the dialog. An accepted installer goes through runInstallerDownload,
 * showUpdateReadyDialog and startNewInstaller, and its signature is checked both after the
 * download and right before the start. Progress is shared through the bundleUpdating and
 * installerUpdating flags in the application state.
 */
#include "src/update/SelfUpdate.hpp"

#include <filesystem>
#include <thread>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Manifest.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libdzb/Deskra/Updates.hpp"
#include "platform/TempFiles.hpp"
#include "src/config/Constants.hpp"
#include "src/config/Settings.hpp"
#include "src/dialogs/QuitHandlers.hpp"
#include "src/update/BundleRetrieval.hpp"
#include "src/update/InstallerSignature.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"
#include "src/window/StatusBar.hpp"
#include "src/window/TranslatedText.hpp"

namespace gzell {
namespace {

const base::Logger log("UIDialogs");
const std::string updateContext = "update";


// A failed query: logged with the store API base, {false, none, true}.
UpdateCheckResult failedCheck(dzb::AppStateCell& state, const std::string& reason) {
  log.error("Error connecting to " + dzb::updateApiBase(dzb::readAppState(state)) + " - " + reason);
  return {false, std::nullopt, true};
}

// Runs a query that answers a pair of availability and version. Whatever it throws becomes a
// failed check, so callers see a result instead of an exception.
template <typename Query>
UpdateCheckResult guardedCheck(dzb::AppStateCell& state, Query query) {
  try {
    const dzb::VersionCheck answer = query();
    return {answer.first, answer.second, false};
  } catch (const std::exception& e) {
    return failedCheck(state, e.what());
  } catch (...) {
    return failedCheck(state, "unknown error");
  }
}

// With a version the pieces are joined as they are, so any spacing has to come from the texts
// themselves; without one a single space is put between the two.
std::string questionText(const std::string& available, const std::optional<std::string>& version) {
  return version ? available + versionSuffix(*version) + msgUpdateNow() : available + " " + msgUpdateNow();
}

}  // namespace

GZELL_TRANSLATED_TEXT(msgCannotContactUpdateServer, "Cannot contact update server")
GZELL_TRANSLATED_TEXT(msgUpdateServerUnreachable,
               "The update server could not be contacted at this time. Please try again later.")
GZELL_TRANSLATED_TEXT(msgDownloadComplete, "Download Complete")
GZELL_TRANSLATED_TEXT(msgUpdateReadyToStart, "The update is ready to start.")
GZELL_TRANSLATED_TEXT(msgNoUpdateFound, "No update found")
GZELL_TRANSLATED_TEXT(msgLatestVersion, "You are on the latest version")
GZELL_TRANSLATED_TEXT(msgNewBazaroVersionFound, "New Bazaro Version Found")

std::string showsPrec(int prec, const UpdateCheckResult& r) {
  return base::RecordShow("UpdateCheckResult")
      .field("updateAvailable", r.updateAvailable)
      .field("newVersion", r.newVersion)
      .field("checkFailed", r.checkFailed)
      .str(prec);
}

std::string showsPrec(int, UpdateView view) {
  switch (view) {
    case UpdateView::InstallerQuestion: return "InstallerQuestion";
    case UpdateView::CannotContact: return "CannotContact";
    case UpdateView::BundleQuestion: return "BundleQuestion";
    case UpdateView::NoUpdate: return "NoUpdate";
    case UpdateView::Nothing: return "Nothing";
  }
  return "?";
}

// An empty answer means that the bundle check comes next. An available installer update outranks a
// failed check, and a failure ends the round, silently unless manual is set.
std::optional<UpdateView> afterInstallerStep(const UpdateCheckResult& installer, bool manual) {
  if (installer.updateAvailable) return UpdateView::InstallerQuestion;
  if (installer.checkFailed) return manual ? UpdateView::CannotContact : UpdateView::Nothing;
  return std::nullopt;
}

// Gives a view in every case. With manual false only an available update is shown; with manual
// true a failed check and the lack of an update each get their own dialog.
UpdateView afterBundleStep(const UpdateCheckResult& bundle, bool manual) {
  if (bundle.updateAvailable) return UpdateView::BundleQuestion;
  if (!manual) return UpdateView::Nothing;
  return bundle.checkFailed ? UpdateView::CannotContact : UpdateView::NoUpdate;
}

UpdateCheckResult runInstallerCheck(dzb::AppStateCell& state) {
  return guardedCheck(state, [&] { return dzb::checkInstallerUpdate(state, versionText); });
}

std::string loadedBundleVersion(const std::optional<Bundle>& loaded) {
  return loaded ? dzb::version(loaded->bundleAppInfo) : std::string();
}

UpdateCheckResult queryBundleUpdate(dzb::AppStateCell& state, const std::optional<Bundle>& loaded) {
  // versionText is the installer's version and goes along with the bundle's own, so the query
  // carries both.
  return guardedCheck(state, [&] { return dzb::checkBundleUpdate(state, versionText, loadedBundleVersion(loaded)); });
}

// May be called from a worker thread, as the work is posted. state is held by reference and
// builder as a bare pointer, so both must still exist when the posted call runs.
void refreshControlsLocked(GtkBuilder* builder, dzb::AppStateCell& state) {
  postIdle([builder, &state] { updateControlSensitivity(builder, state); });
}

// Leaves installerUpdating alone, because a bundle update accepted in the meantime may already
// have set it on its own thread.
void clearBundleUpdating(dzb::AppStateCell& state) {
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.bundleUpdating = false; });
}

// Drops both flags, since a failed update may leave either behind: the check sets bundleUpdating
// and the downloads set installerUpdating.
void clearUpdateFlags(GtkBuilder* builder, dzb::AppStateCell& state) {
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) {
    s.bundleUpdating = false;
    s.installerUpdating = false;
  });
  refreshControlsLocked(builder, state);
}

// Opens a dialog, so it belongs on the GUI thread; checkForUpdates posts it there, and
// showNoUpdateDialog likewise.
void showUpdateServerError(GtkWindow* parent) {
  showButtonDialog(parent, GTK_MESSAGE_ERROR, msgCannotContactUpdateServer(), msgCannotContactUpdateServer(),
                   msgUpdateServerUnreachable(), {{msgOk(), GTK_RESPONSE_OK}});
}

void showNoUpdateDialog(GtkWindow* parent) {
  showButtonDialog(parent, GTK_MESSAGE_INFO, msgNoUpdateFound(), msgNoUpdateFound(), msgLatestVersion(),
                   {{msgOk(), GTK_RESPONSE_OK}});
}

namespace {

// onYes moves into the response callback and runs on a thread of its own, so the GUI stays
// responsive while the download blocks. A response other than Yes starts nothing.
void askUpdate(GtkWindow* parent, const std::string& title, const std::string& secondary,
               std::function<void()> onYes) {
  showButtonDialog(parent, GTK_MESSAGE_QUESTION, title, title, secondary,
                   {{msgYes(), GTK_RESPONSE_YES}, {msgNo(), GTK_RESPONSE_NO}},
                   [onYes = std::move(onYes)](int response) {
                     if (response == GTK_RESPONSE_YES) startThread("update download", onYes);
                   });
}

}  // namespace

// Differs from askInstallerUpdate only in title and wording; what is done on acceptance comes in
// as onYes.
void askBundleUpdate(GtkWindow* parent, const std::optional<std::string>& version, std::function<void()> onYes) {
  askUpdate(parent, msgNewBazaroVersionFound(), questionText(msgBundleUpdateAvailable(), version), std::move(onYes));
}

void askInstallerUpdate(GtkWindow* parent, const std::optional<std::string>& version, std::function<void()> onYes) {
  askUpdate(parent, newVersionFoundText, questionText(msgInstallerUpdateAvailable(), version), std::move(onYes));
}

void showDownloadFailedDialog(GtkWindow* parent) {
  showButtonDialog(parent, GTK_MESSAGE_ERROR, "", msgDownloadFailed(), msgUpdateDownloadFailed(),
                   {{msgOk(), GTK_RESPONSE_OK}});
}

// Both signature checks use this one certificate. If it cannot be read, their verdict is NoSigner
// and no installer is started.
std::string installerSignerPem() { return installerSettings().installerSignerCertificate; }

namespace {

// The body of the installer start thread: checks a sealed copy of the
// installer at path (bytes changed on disk after the copy are neither checked
// nor started), starts that copy and posts the quit; on any failure the
// update counts as failed.
void startNewInstaller(const std::string& path, GtkBuilder* builder, dzb::AppStateCell& state, GtkWindow* parent) {
  try {
    const platform::CheckedFile sealed =
        platform::CheckedFile(path).sealedCopy(dzb::storeSettings().maxDownloadBytes);
    // The file was checked after its download, but has lain on disk since while the dialog waited
    // for an answer, so the copy that will run is verified again.
    const SignatureVerdict verdict = verifyInstallerSignature(sealed, installerSignerPem());
    // Thrown rather than returned, so that a bad signature takes the same way out as a failed copy
    // or start: log, delete, clear the flags, tell the user.
    if (verdict != SignatureVerdict::Valid)
      throw std::runtime_error("the release signature does not verify: " + base::show(verdict));
    log.info("Starting installer update " + path);
    // Started before the quit is posted: if the start throws, the program stays open and the catch
    // below can report it.
    sealed.startProgram();
    // Offered only while no command runs: nothing is cut short, the status
    // is the user's end's.
    postIdle([&state] { quitMainLoop(userEndStatus(dzb::readAppState(state))); });
  } catch (const std::exception& e) {
    log.error("Error starting update " + path + " - " + e.what());
    // The overload with an error code keeps a failed deletion from throwing out of the handler,
    // which would skip the steps after it.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    clearUpdateFlags(builder, state);
    postIdle([parent] { showDownloadFailedDialog(parent); });
  }
}

}  // namespace

// The response value is not looked at, so each answer that reaches the callback starts the
// installer. path is copied into the callbacks because the caller's string may be gone by the time
// the user answers.
void showUpdateReadyDialog(GtkWindow* parent, const std::string& path, GtkBuilder* builder,
                           dzb::AppStateCell& state) {
  showButtonDialog(parent, GTK_MESSAGE_INFO, "", msgDownloadComplete(), msgUpdateReadyToStart(),
                   {{msgOk(), GTK_RESPONSE_OK}}, [path, builder, &state, parent](int) {
                     // Copying and verifying the file take time, so they run on their own thread
                     // and not in the dialog's callback.
                     startThread("installer start",
                                 [path, builder, &state, parent] { startNewInstaller(path, builder, state, parent); });
                   });
}

// Leaves in two ways. With a valid signature the ready dialog is posted and the flags stay set, as
// startNewInstaller takes over from there and either ends the program or clears them. Otherwise
// control falls through to the end, where the flags are cleared and the failure dialog is posted.
void runInstallerDownload(GtkBuilder* builder, dzb::AppStateCell& state, GtkWindow* parent) {
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.installerUpdating = true; });
  postStatusText(builder, updateContext, msgDownloadingUpdate());
  refreshControlsLocked(builder, state);
  // Stays empty when the download throws or gives no file; the second try block then does nothing
  // and the failure dialog follows.
  std::optional<std::string> file;
  try {
    file = dzb::downloadInstaller(state, versionText);
  } catch (const std::exception& e) {
    log.error("Error Downloading update " + dzb::updateApiBase(dzb::readAppState(state)) + " - " + e.what());
  }
  postStatusText(builder, updateContext, "");
  try {
    if (file) {
      // Opening the file may throw as well, which the outer catch turns into a failed update.
      const platform::CheckedFile downloaded(*file);
      const SignatureVerdict verdict = verifyInstallerSignature(downloaded, installerSignerPem());
      if (verdict == SignatureVerdict::Valid) {
        postIdle([parent, path = *file, builder, &state] { showUpdateReadyDialog(parent, path, builder, state); });
        return;
      }
      // The verdict in the log tells a file without a signature from one whose signature does not
      // verify and from a missing signer certificate.
      log.error("Downloaded installer " + *file + " not started: its release signature is " + base::show(verdict));
      std::error_code ec;
      std::filesystem::remove(*file, ec);
    }
  } catch (const std::exception& e) {
    log.error("Error running update for path " + base::show(file) + " - " + e.what());
  }
  clearUpdateFlags(builder, state);
  postIdle([parent] { showDownloadFailedDialog(parent); });
}

// A failed cleanup is only logged and the check runs all the same. It passes manual as false, so a
// failed check or the lack of an update shows no dialog at start.
void runStartupUpdateCheck(GtkBuilder* builder, dzb::AppStateCell& state, BundleCell& bundleCell) {
  try {
    dzb::removeOldInstallers();
  } catch (const std::exception& e) {
    log.error(std::string("Error removing old installers - ") + e.what());
  }
  checkForUpdates(builder, state, bundleCell, false);
}

// The queries run right here and block, so this belongs on a worker thread. Window work is handed
// to the GUI thread: postSync waits until it is done, postIdle does not.
void checkForUpdates(GtkBuilder* builder, dzb::AppStateCell& state, BundleCell& bundleCell, bool manual) {
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.bundleUpdating = true; });
  refreshControlsLocked(builder, state);
  GtkWindow* window = postSync([builder] { return lookupObject(builder, windowCast, mainWindowId); });
  postStatusText(builder, updateContext, msgCheckingForUpdates());
  const UpdateCheckResult installer = runInstallerCheck(state);
  postStatusText(builder, updateContext, "");

  std::optional<UpdateView> view = afterInstallerStep(installer, manual);
  UpdateCheckResult bundle;
  if (!view) {
    // No bundle loaded (yet): the check asks with the empty version.
    const std::optional<Bundle> loaded = bundleCell.tryRead().value_or(std::nullopt);
    // Reached only when the installer check succeeded and found nothing newer.
    bundle = queryBundleUpdate(state, loaded);
    view = afterBundleStep(bundle, manual);
  }
  // view holds a value here: afterBundleStep fills it whenever afterInstallerStep left it empty.
  switch (*view) {
    case UpdateView::InstallerQuestion:
      // The check ends here; bundleUpdating stays set until the installer
      // is replaced or its update has failed.
      postSync([&] {
        askInstallerUpdate(window, installer.newVersion,
                           [builder, &state, window] { runInstallerDownload(builder, state, window); });
      });
      return;
    case UpdateView::BundleQuestion:
      postSync([&] {
        // bundle is a local that may be gone when the download thread runs, so its version is
        // copied into v. The bundle cell and the state are kept by reference and must outlive that
        // thread.
        askBundleUpdate(window, bundle.newVersion, [builder, window, &bundleCell, &state, v = bundle.newVersion] {
          retrieveBundle(BundleDialogKind::BundleUpdate, builder, window, bundleCell, state, v);
        });
      });
      break;
    case UpdateView::CannotContact:
      postIdle([window] { showUpdateServerError(window); });
      break;
    case UpdateView::NoUpdate:
      postIdle([window] { showNoUpdateDialog(window); });
      break;
    case UpdateView::Nothing:
      break;
  }
  // Reached by every view except the installer question, so the flag is dropped after a failed
  // check too.
  clearBundleUpdating(state);
  refreshControlsLocked(builder, state);
}

}  // namespace gzell
