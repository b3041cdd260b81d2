/*
 * Downloads a store bundle, checks it, puts it over the stored one and loads it into memory.
 * retrieveBundle drives this through three injected steps, and its shorter overload supplies the
 * installer's own. State flags are changed directly on the calling thread, while dialogs, controls
 * and status texts are posted to the GUI. The flags are cleared by finishBundleDownload after
 * success and by clearUpdateFlags after failure.
 */
#include "src/update/BundleRetrieval.hpp"

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"
#include "libdzb/Deskra/Updates.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "platform/Clock.hpp"
#include "platform/Folders.hpp"
#include "src/config/Constants.hpp"
#include "src/config/Locations.hpp"
#include "src/device/BundleFile.hpp"
#include "src/device/TarBundleUploader.hpp"
#include "src/update/SelfUpdate.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"
#include "src/window/StatusBar.hpp"

namespace gzell {
namespace {

const base::Logger log("UIDialogs");
const std::string updateContext = "update";

// Opens a dialog, so it belongs on the GUI thread; retrieveBundle posts it there.
void showBundleDownloadFailed(GtkWindow* parent, const std::string& secondary) {
  showButtonDialog(parent, GTK_MESSAGE_ERROR, "", msgDownloadFailed(), secondary, {{msgOk(), GTK_RESPONSE_OK}});
}

// GUI thread: the flags cleared, the controls and the completion text, which
// goes away three seconds later.
void finishBundleDownload(BundleDialogKind kind, GtkBuilder* builder, dzb::AppStateCell& state) {
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) {
    s.bundleUpdating = false;
    s.installerUpdating = false;
  });
  // The controls are worked out from state, so the flags have to be cleared first.
  updateControlSensitivity(builder, state);
  setStatusText(builder, updateContext, bundleCompleteText(kind));
  // Waiting here would freeze the GUI thread, so a detached thread waits and posts the empty text.
  // It holds a bare builder pointer, which must stay valid for those three seconds.
  std::thread([builder] {
    guarded("status text clearing", [builder] {
      platform::systemClock().sleepFor(std::chrono::microseconds(completionTextMicroseconds));
      postStatusText(builder, updateContext, "");
    });
  }).detach();
}

// A file that cannot be deleted is ignored, so that cleaning up does not replace the result
// already reached.
void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

void loadInstallerBundle(GtkWindow* window, BundleCell& cell) {
  // The program cannot go on without its bundle: it ends as a failed run.
  dzb::loadStoreBundle<Bundle>(
      window, cell, [] { return storeBundlePath().string(); },
      [](const std::string& content) { return readBundle(content, appName); }, [] { quitMainLoop(1); });
}

// The steps keep the window pointer and a reference to cell, so both must outlive them.
BundleReplaceSteps installerBundleSteps(GtkWindow* window, BundleCell& cell) {
  BundleReplaceSteps steps;
  // The whole check of a load, before the file is trusted with anything.  The
  // program downloaded the file itself: a link at its path is not its own.
  steps.openDownloaded = [](const std::string& path) {
    return readReplacementBundle(path, platform::InputFile::Links::Refuse);
  };
  steps.store = [](const std::string& bytes) { platform::replaceFile(storeBundlePath(), bytes, 0644); };
  steps.load = [window, &cell] { loadInstallerBundle(window, cell); };
  return steps;
}

std::optional<std::string> retrieveBundle(BundleDialogKind kind, GtkBuilder* builder, GtkWindow* mainWindow,
                                          BundleCell& cell, dzb::AppStateCell& state,
                                          const std::optional<std::string>& version) {
  return retrieveBundle(kind, builder, mainWindow, state, version, installerBundleSteps(mainWindow, cell));
}

std::optional<std::string> retrieveBundle(BundleDialogKind kind, GtkBuilder* builder, GtkWindow* mainWindow,
                                          dzb::AppStateCell& state, const std::optional<std::string>& version,
                                          const BundleReplaceSteps& steps) {
  dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.installerUpdating = true; });
  postStatusText(builder, updateContext, bundleDownloadingText(kind));
  refreshControlsLocked(builder, state);
  const std::string base = dzb::updateApiBase(dzb::readAppState(state));
  // The download named as it is contacted (its logged form).
  const std::string download = zell::http::urlForLog(dzb::bundleDownloadUrl(dzb::readAppState(state), version));
  const std::string from = "its download from " + download;
  std::optional<std::string> file;
  // Kept in step with the progress: the text is rewritten as the work moves on, so whichever step
  // throws, the reason that is answered fits it.
  std::string failure = "nothing was downloaded from " + download;
  try {
    file = dzb::downloadBundle(state, versionText, version);
  } catch (const std::exception& e) {
    log.error("Error Downloading bundle " + zell::http::urlForLog(base) + " - " + e.what());
    failure = from + " failed";
  }
  postStatusText(builder, updateContext, "");
  if (file) {
    std::error_code ec;
    // Set before the check, so that an empty file is told apart from a damaged one without relying
    // on the exception's text. A size that cannot be read sets ec and counts as unusable, not as
    // empty.
    failure = std::filesystem::file_size(*file, ec) == 0 && !ec ? from + " was empty" : from + " is no usable bundle";
    try {
      const std::string bytes = steps.openDownloaded(*file);
      log.debug("Replacing existing bazaro bundle " + storeBundlePath().string() + " with " + *file);
      failure = "it could not be put in place";
      // The bytes that passed the check are the ones stored; the downloaded path is not read a
      // second time. The load has to follow the store, because the installer's own load step reads
      // the stored path.
      steps.store(bytes);
      removeQuietly(*file);
      steps.load();
      // Posted, because it sets the controls and the status text directly. The flags therefore
      // stay set until the GUI thread gets to it.
      postIdle([kind, builder, &state] { finishBundleDownload(kind, builder, state); });
      return std::nullopt;
    } catch (const std::exception& e) {
      log.error("Error loading bundle for path " + base::show(file) + " - " + e.what());
      removeQuietly(*file);
    }
  }
  // Reached when the download gave no file or threw, and when a later step threw.
  clearUpdateFlags(builder, state);
  postIdle([mainWindow, text = bundleFailedText(kind)] { showBundleDownloadFailed(mainWindow, text); });
  return failure;
}

}  // namespace gzell
