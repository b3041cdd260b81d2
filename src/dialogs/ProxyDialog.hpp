#pragma once
// The proxy settings dialog: shows proxy.conf and the proxy in force, keeps
// the port field a number from 1 to 65535 while it is typed, and on Save
// puts the new proxy in force, tests it by fetching the store's region list
// through it and writes proxy.conf only when that worked.  Leaving it any
// other way puts back what the state held when it opened.  Log: "proxy".

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libdzb/Deskra/AppState.hpp"

namespace gzell {

// GUI thread; returns once the dialog is shown.  A test that reaches the
// store runs storeReached (in the test's thread, when given) after it set
// storeReachable true and before the controls are refreshed.
void showProxyDialog(GtkBuilder* builder, GtkWindow* parent, dzb::AppStateCell& state,
                     std::function<void()> storeReached = {});

// The input rules, as pure functions.

// Whether the port field lets a key press through (GDK key name).
bool portKeyAccepted(std::string_view keyName, bool shiftHeld);
// The text the port field is corrected to after a key release: "1" for an
// empty text, the digits alone when anything else is in it, "65535" above
// and "1" below the range; the text itself when it is fine.
std::string correctedPortText(std::string_view text);
// The integer Save reads from the start of the port text (white space
// skipped; a sign, 0x and 0o prefixes and one pair of parentheses allowed;
// whatever follows the number ignored); none when there is no number, and
// none for a decimal number with a fraction (".5") or an exponent ("e3",
// "E+3", "e-3"), which is no integer.
std::optional<long long> readPortNumber(std::string_view text);
// After a successful test: whether the selected site stays (it is among the
// region's sites and the store was reachable when the dialog opened).
bool keepSiteAfterTest(const std::optional<std::string>& localServer, const std::string& productionUrl,
                       const std::vector<std::string>& regions, bool reachableAtOpen);

// The dialog's texts, translated once.
const std::string& proxyDialogTitle();
const std::string& msgInvalidProxyHost();
const std::string& msgProxyTestFailed();
const std::string& msgCheckingConnection();
const std::string& msgProxyNotSaved();
const std::string& msgProxyNotSavedDetail();
inline const std::string testingProxyLogText = "Testing proxy configuration";

}  // namespace gzell
