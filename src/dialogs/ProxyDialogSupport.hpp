#pragma once
// The window side of the proxy settings: the error box and the restore of
// the state when the proxy settings dialog is cancelled.  Both may be called
// from any thread; the window work is posted to the main loop.

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "base/Cell.hpp"
#include "src/config/ConfigProxy.hpp"

namespace gzell {

// Restores the five state fields when the flag holds true (see
// restoreProxyState), then, in the main loop under the GDK lock, refreshes
// the main window's controls with refreshControls (the main window's control
// sensitivity update) and destroys the dialog when closeDialog is set.
void restoreProxyBackup(GtkWidget* dialog, dzb::AppStateCell& state, const ProxyConfBackup& backup,
                        const base::Cell<bool>& restoreFlag, bool closeDialog, std::function<void()> refreshControls);

// Shows "Proxy configuration invalid" with the (translated) secondary text,
// modal over parent, later in the main loop; returns at once.
void postProxyError(GtkWindow* parent, const std::string& secondary);

}  // namespace gzell
