#pragma once
// The installer's general dialogs: the posted message box of the task steps,
// the network-error box of the start-up, the question before quitting while
// a command runs, and the texts of the store-bundle retrieval.
//
// Every text reaches GTK+ as plain text (through "%s"): a "%" in a title or a
// message is shown as written.  Titles and messages handed in come translated
// from their callers; the fixed texts here are translated when shown.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.hpp"
#include "libdzb/Deskra/AppState.hpp"
#include "libdzb/Deskra/BundleLoad.hpp"

namespace gzell {

// What runs after a posted box was closed, with the main window's builder.
using ResponseAction = std::function<void(GtkBuilder*)>;

// Does nothing.
void ignoreResponse(GtkBuilder* builder);

// A new top-level window of a dialog: titled, modal, transient for parent,
// with the window type hint "dialog".
GtkWidget* newDialogWindow(const std::string& title, GtkWindow* parent);

// Escape in the window (without Control, Shift or Alt) clicks the button, as
// Escape closes a GtkDialog: the window's Cancel or Close button, whose own
// "clicked" handlers then run; nothing happens while the button is
// insensitive.  The key goes to the window before its focused widget.
void clickOnEscape(GtkWidget* window, GtkWidget* button);

// The main window in its builder ("window1"), looked up as lookupObject does
// (a missing or other object raises base::ProgrammingError).
GtkWindow* mainWindowOf(GtkBuilder* builder);

// Posts a modal box of the type, transient for the builder's main window,
// with title as window title and primary text, message as secondary text and
// the installer's "OK" button (showMessageBox); returns at once.  The box
// runs no main loop of its own: the main loop goes on while it is open, and
// a quit closes it.  Once the user has closed the box (the button, Escape or
// the window's close button) it is hidden, action runs with the builder, and
// the box goes away.  Any thread may call it; the builder is kept alive until
// then.
void postMessageBox(GtkMessageType type, ResponseAction action, GtkBuilder* builder, const std::string& title,
                    const std::string& message);

// postMessageBox with a fixed type and action:
//   postWarningBox               warning  ignoreResponse
//   postWarningBoxThen           warning  the action given
//   postWarningBoxHidingStatus   warning  hideStatusTable
//   postErrorBox                 error    ignoreResponse
//   postErrorBoxThen             error    the action given
//   postErrorBoxHidingStatus     error    hideStatusTable
void postWarningBox(GtkBuilder* builder, const std::string& title, const std::string& message);
void postWarningBoxThen(ResponseAction action, GtkBuilder* builder, const std::string& title,
                        const std::string& message);
void postWarningBoxHidingStatus(GtkBuilder* builder, const std::string& title, const std::string& message);
void postErrorBox(GtkBuilder* builder, const std::string& title, const std::string& message);
void postErrorBoxThen(ResponseAction action, GtkBuilder* builder, const std::string& title,
                      const std::string& message);
void postErrorBoxHidingStatus(GtkBuilder* builder, const std::string& title, const std::string& message);

// The dialog shape the update, download and proxy dialogs share: a message
// dialog with the buttons given, texts shown literally, no window title when
// title is empty; destroyed on the first response, after which onResponse
// runs with it.
struct DialogButton {
  std::string label;
  int response;
};
GtkWidget* showButtonDialog(GtkWindow* parent, GtkMessageType type, const std::string& title,
                            const std::string& primary, const std::string& secondary,
                            const std::vector<DialogButton>& buttons, std::function<void(int)> onResponse = {});

// Posts the "Network Connection Error" box transient for parent and returns
// at once; the box does not block the main loop and goes away on any answer,
// after which afterAnswer (when set) runs.
void postNetworkErrorDialog(GtkWindow* parent, std::function<void()> afterAnswer = {});

// Whether the installer may quit.  With no command running: true, nothing
// shown.  Otherwise asks "Are you sure you would like to quit?" (Yes / No)
// over the main window and gives true exactly for Yes.  GUI thread only.
bool confirmQuit(GtkBuilder* builder, const dzb::AppStateCell& state);

// Which download the store-bundle retrieval makes, and so which texts it shows.
enum class BundleDialogKind { BundleUpdate, BundleFetch };
std::string showsPrec(int prec, BundleDialogKind kind);

// The retrieval's texts, translated: the status-bar text while the bundle
// downloads, once it is in place, and the message of the "Download Failed" box.
std::string bundleDownloadingText(BundleDialogKind kind);
std::string bundleCompleteText(BundleDialogKind kind);
std::string bundleFailedText(BundleDialogKind kind);
// The title of that box, translated: "Download Failed".
std::string downloadFailedTitle();

// The English texts (catalogue keys) of the boxes above.
inline constexpr const char* networkErrorTitle = "Network Connection Error";
inline constexpr const char* networkErrorMessage =
    "The Tavrin Osselt Bazaro installer requires an active internet connection in order to install Tavrin Osselt "
    "Bazaro on an MFP. Please check your network settings to ensure a connection exists, and double check the proxy "
    "settings within the application.";
inline constexpr const char* quitQuestion = "Are you sure you would like to quit?";
inline constexpr const char* quitWarning =
    "If the application is closed while processing, Tavrin Osselt Bazaro may not be correctly updated on this "
    "machine.";

// --- Customer feedback -----------------------------------------------------

// The snapshot of the log handed to the reporter: bazaro.log.feedback beside
// the log.
std::filesystem::path feedbackSnapshotPath();
// The reporter program: the reporterProgram setting, else "qlp" in the
// folder "feedback" of the data folder.
std::filesystem::path reporterProgramPath();
// "/code" "BZO" "/name" <translated installer title> "/version" "1.10.2"
// "/build" <versionId>, then "/attachment:<snapshot>" when there is one.
std::vector<std::string> reporterArguments(const std::optional<std::filesystem::path>& snapshot);

// The "Customer Feedback" menu item, in the GUI thread: closes the log,
// copies it to the snapshot (mode 0600; of a log larger than the attachment
// Quillpost sends, base::maxAttachmentSize, only the lines in its last that
// many bytes) and opens it again at DEBUG or NOTICE, all while no other
// thread writes to it; then starts the reporter from a thread of its own and
// returns.  A log that cannot be copied is reported at WARNING and the
// reporter starts without an attachment.
void onCustomerFeedback(bool debugLogging);
// Runs the reporter, waits for it and deletes the snapshot (also when the
// reporter cannot start, which is logged at WARNING).
void runFeedbackReporter(const std::optional<std::filesystem::path>& snapshot);

// --- About window and support page -------------------------------------------

// What the store-bundle cell holds, as the About window shows it: the
// bundle's version, or nothing when the cell holds no bundle.
using BundleVersion = std::optional<std::string>;

// How the About window looks into the store-bundle cell: peek without
// waiting (nothing while the cell is empty), wait until it holds a value.
struct BundleVersionSource {
  std::function<std::optional<BundleVersion>()> peek;
  std::function<BundleVersion()> wait;
};

// The source over a store-bundle cell; versionOf gives a bundle's version.
// A bundle whose information carries no version (versionOf raises
// base::FieldAccessError, as the manifest kind does) counts as a bundle with
// an empty version, so the label shows no version rather than an error.
// The cell must outlive every About window.
template <typename Bundle>
BundleVersionSource bundleVersionSource(dzb::StoreBundleCell<Bundle>& cell,
                                        std::function<std::string(const Bundle&)> versionOf) {
  auto convert = [versionOf](const std::optional<Bundle>& held) -> BundleVersion {
    if (!held) return std::nullopt;
    try {
      return versionOf(*held);
    } catch (const base::FieldAccessError&) {
      return std::string();
    }
  };
  return {[&cell, convert]() -> std::optional<BundleVersion> {
            auto held = cell.tryRead();
            if (!held) return std::nullopt;
            return convert(*held);
          },
          [&cell, convert] { return convert(cell.read()); }};
}

// What the About window takes from the main window's code: the user-interface
// file it is built from and the operation that sets its translated texts.
struct AboutWindowUi {
  std::filesystem::path uiFile;
  std::function<void(GtkBuilder*)> translate;
};

// "Version: 1.10.2 [<versionId>]" and "Bazaro Version: <version>" (or
// "Loading..." while there is no bundle), translated.
std::string aboutVersionText();
std::string aboutBundleText(const BundleVersion& version);

// The licence document: docs/generated/license.html in the data folder.
std::filesystem::path licenseDocumentPath();
// Opens it with the desktop's program for it; where none opens it, or the
// file is missing, a WARNING on "UIDialogs" names the file and why (the
// About window shows no box for it).
void openLicenseDocument();

// Builds and shows one About window from its own builder and returns.  While
// the cell is empty the bundle label says "Loading..." and a thread waits for
// the bundle, then sets the label, unless the window is gone by then.  GUI
// thread.  Throws base::IOError when the file cannot be loaded, and
// base::ProgrammingError when it lacks one of the window's objects.
void showAboutWindow(const BundleVersionSource& bundle, const AboutWindowUi& ui);

// The support and media page: the selected site, "/", "support/media"; else
// the store base URL followed by "support/media".
std::string supportPageUrl(const dzb::InstallerAppState& state);
// Opens it in the browser when it is an http: or https: address; anything
// else is logged at WARNING and not opened, and so is a page no program
// opens.  Any thread.
void openSupportPage(const dzb::AppStateCell& state);

}  // namespace gzell
