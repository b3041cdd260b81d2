#pragma once
// Loading the local store bundle: check and decrypt the protected file, read
// its archive as an application bundle, and put it into the shared bundle
// cell; a damaged file posts the damaged-data dialog, whose answer ends the
// program.  The steps are injected so that the order of the load can be
// tested without a display, a key or an archive reader.

#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/Log.hpp"
#include "base/MVar.hpp"
#include "libdzb/Deskra/BazarCrypto.hpp"

typedef struct _GtkWindow GtkWindow;

namespace dzb {

// The shared cell of the loaded store bundle: empty until the first
// successful load, which readers wait for (MVar::read); later loads replace
// the value in one step.
template <typename Bundle>
using StoreBundleCell = base::MVar<std::optional<Bundle>>;

// What is wrong with a stored bundle that could not be opened, for the line
// of whoever catches the load's failure: text names the file and why in
// words a user can act on: "the store bundle P is damaged: its signature does
// not check; delete it to fetch it again", "the store bundle P is missing",
// "the store bundle P cannot be read: Permission denied".
struct UnusableStoreBundle {
  enum class Fault { Missing, Damaged, Unreadable };
  Fault fault;
  std::string text;
  friend bool operator==(const UnusableStoreBundle&, const UnusableStoreBundle&) = default;
};

// The failure of opening the protected file at path (CryptoError,
// DecodeError, RsaError, an input/output error), said as above; any other
// failure of the load is said as the file's when it is missing or cannot be
// read, else as "cannot be read" with its own text.
UnusableStoreBundle unusableStoreBundle(const std::string& path, const std::exception& loadFailure);

template <typename Bundle>
struct BundleLoadSteps {
  std::function<std::string()> bundlePath;                         // storeBundlePath
  std::function<bool(const std::string&)> check = checkProtectedFile;
  std::function<std::string(const std::string&)> open = openProtectedFile;
  // readBundle(content, appName): the bundle, or the reader's short failure text.
  std::function<std::expected<Bundle, std::string>(const std::string&)> readBundle;
  std::function<void()> postDialog;                                 // postCorruptDataDialog(window)
};

// The load: path logged at INFO on "BundleLoad"; a failed check (a raised
// failure counts as failed) posts the dialog and goes on; the open's failure
// (CryptoError, DecodeError, the file's base::IOError) is raised to the
// caller as it came, and each caller says it (unusableStoreBundle); a
// bundle the reader refuses is logged at ERROR with the path and why, posts
// the dialog and leaves the cell; a good one replaces the cell's value;
// "completed decrypt cycle." ends it.
template <typename Bundle>
void loadStoreBundle(const BundleLoadSteps<Bundle>& steps, StoreBundleCell<Bundle>& cell) {
  const base::Logger log("BundleLoad");
  const std::string path = steps.bundlePath();
  log.info(path);
  bool ok = false;
  try {
    ok = steps.check(path);
  } catch (...) {
  }
  if (!ok) steps.postDialog();
  const std::string content = steps.open(path);
  auto result = steps.readBundle(content);
  if (result) {
    cell.replace(std::optional<Bundle>(std::move(*result)));
  } else {
    log.error("The store bundle " + path + " cannot be used: " + result.error());
    steps.postDialog();
  }
  log.info("completed decrypt cycle.");
}

// Posts the damaged-data dialog to the GUI thread and returns at once; may be
// called from any thread.  Once the dialog is answered, end runs in the GUI
// thread (under the GDK lock) to end the program; without one the GTK+ main
// loop is left.
void postCorruptDataDialog(GtkWindow* parent, std::function<void()> end = {});

// The load as the installer runs it: the installer's keys, the dialog over
// window (end as postCorruptDataDialog takes it), the bundle file at
// bundlePath() (storeBundlePath) and readBundle(content) reading it for the
// store's own application.
template <typename Bundle>
void loadStoreBundle(GtkWindow* window, StoreBundleCell<Bundle>& cell, std::function<std::string()> bundlePath,
                     std::function<std::expected<Bundle, std::string>(const std::string&)> readBundle,
                     std::function<void()> end = {}) {
  BundleLoadSteps<Bundle> steps;
  steps.bundlePath = std::move(bundlePath);
  steps.readBundle = std::move(readBundle);
  steps.postDialog = [window, end = std::move(end)] { postCorruptDataDialog(window, end); };
  loadStoreBundle(steps, cell);
}

// The dialog's fixed texts.
inline constexpr const char* corruptDataTitle = "Bazaro data corrupt";
inline constexpr const char* corruptDataMessage = "Bazaro data file is corrupt. Please reinstall this application";

}  // namespace dzb
