#pragma once
// The download of the store bundle and its replacement of the stored one:
// the first download at start (BundleFetch) and an accepted update
// (BundleUpdate).  The downloaded file is opened as a protected container
// before it replaces anything; the stored bundle changes only once a good
// file is in place.  Runs on a worker thread; window changes are posted.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "libdzb/Deskra/AppState.hpp"
#include "src/device/Types.hpp"
#include "src/dialogs/UIDialogs.hpp"

namespace gzell {

// The steps that touch the bundle files, injected for tests.
struct BundleReplaceSteps {
  // The downloaded file's bytes, read once, when they pass the check of a
  // replacement bundle (readReplacementBundle); throws otherwise.
  std::function<std::string(const std::string& path)> openDownloaded;
  // Puts bytes in place of the stored bundle (a file written beside it,
  // then renamed over it).
  std::function<void(const std::string& bytes)> store;
  // Loads the stored bundle into the cell.
  std::function<void()> load;
};
// The installer's own steps for window and cell.
BundleReplaceSteps installerBundleSteps(GtkWindow* window, BundleCell& cell);

// Loads the stored bundle into the cell as the installer does (its reader,
// its keys, the damaged-data dialog over window, whose answer ends the
// program with status 1).
void loadInstallerBundle(GtkWindow* window, BundleCell& cell);

// Downloads the bundle, puts it in place of the stored one and loads it.
// Nothing when it did; else why not, as the end of a sentence on the stored
// bundle, the download named in its logged form: "its download from
// https://store.example/api-1/installer/package was empty", "... failed",
// "... is no usable bundle", "nothing was downloaded from
// https://store.example/api-1/installer/package" (refused, or no temporary
// folder: logged where it failed), "it could not be put in place".
std::optional<std::string> retrieveBundle(BundleDialogKind kind, GtkBuilder* builder, GtkWindow* mainWindow,
                                          BundleCell& cell, dzb::AppStateCell& state,
                                          const std::optional<std::string>& version);
std::optional<std::string> retrieveBundle(BundleDialogKind kind, GtkBuilder* builder, GtkWindow* mainWindow,
                                          dzb::AppStateCell& state, const std::optional<std::string>& version,
                                          const BundleReplaceSteps& steps);

// How long the completion text stays in the status bar.
inline constexpr int completionTextMicroseconds = 3000000;

}  // namespace gzell
