#pragma once
// The installer's general dialogs: the posted message box of the task steps,
// the network-error box of the start-up, the question before quitting while
// a command runs, and the texts of the store-bundle retrieval.
//
// Every text reaches GTK+ as plain text (through "%s"): a "%" in a title or a
// message is shown as written.  Titles and messages handed in come translated
// from their callers; the fixed texts here are translated when shown.

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

// What runs after a posted box was closed, with the main window's builder.
using ResponseAction = std::function<void(GtkBuilder*)>;

// Does nothing.
void ignoreResponse(GtkBuilder* builder);

// The main window in its builder ("window1").  Throws base::IOError when the
// builder has no such object, or "Cannot cast object to Window" when it is
// no window.
GtkWindow* mainWindowOf(GtkBuilder* builder);

// Posts a modal box of the type, transient for the builder's main window,
// with title as window title and primary text, message as secondary text and
// one "OK" button; returns at once.  Once the user has closed the box (the
// button, Escape or the window's close button) action runs with the builder,
// then the box goes away.  Any thread may call it; the builder is kept alive
// until then.
void postMessageBox(GtkMessageType type, ResponseAction action, GtkBuilder* builder, const std::string& title,
                    const std::string& message);

// postMessageBox with the warning type and ignoreResponse.
void postWarningBox(GtkBuilder* builder, const std::string& title, const std::string& message);

// Posts the "Network Connection Error" box transient for parent and returns
// at once; the box does not block the main loop and goes away on any answer.
void postNetworkErrorDialog(GtkWindow* parent);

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

}  // namespace gzell
