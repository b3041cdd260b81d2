/*
 * Binds the front end's actions to one shared Program through closures that hold a reference to
 * it, so a call works on the state, bundle and windows as they are when it runs. The proxy and
 * developer-options dialogs report a reached store through p.frontEnd.actions, which leads to
 * resumeStartup, so the returned table must be stored there before either dialog reports.
 * Restarting needs no Program and works from the settings alone.
 */
#include "src/program/ProgramActions.hpp"

#include <filesystem>
#include <string>

#include "libdzb/Deskra/Updates.hpp"
#include "platform/Process.hpp"
#include "src/config/Locations.hpp"
#include "src/config/Settings.hpp"
#include "src/dialogs/ConfigDev.hpp"
#include "src/dialogs/LangSwitch.hpp"
#include "src/dialogs/ProxyDialog.hpp"
#include "src/dialogs/QuitHandlers.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/tasks/CommandRunner.hpp"
#include "src/update/BundleRetrieval.hpp"
#include "src/update/SelfUpdate.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/WindowTexts.hpp"

namespace gzell {

void refreshControls(Program& p) { updateControlSensitivity(p.builder, p.state); }

bool restartInstaller() {
  const std::string configured = installerSettings().restartProgram;
  const std::filesystem::path program =
      configured.empty() ? platform::ownProgramPath() : std::filesystem::path(configured);
  // Tested before the start, so the caller hears of a missing program while this one still runs; a
  // directory is refused too.
  if (!std::filesystem::is_regular_file(program)) return false;
  // The empty argument list keeps this run's options, such as --install, from being carried out
  // again.
  platform::startDetached(program, {});
  return true;
}

FrontEndActions programActions(Program& p) {
  FrontEndActions a;
  a.runCommand = [&p](bool install) {
    // services, window and observer are read when the command starts, so they may be filled in
    // after the table is built.
    runCommand(install ? CommandKind::INSTALL : CommandKind::REMOVE,
               CommandEnv{&p.state, &p.bundle, p.services, p.window, p.observer});
  };
  a.fetchBundle = [&p] {
    // A returned text says why no bundle came; start-up adds it to its failure when the stored
    // file is still missing.
    return retrieveBundle(BundleDialogKind::BundleFetch, p.builder, p.mainWindow, p.bundle, p.state, std::nullopt);
  };
  a.loadStoreBundle = [&p] { loadInstallerBundle(p.mainWindow, p.bundle); };
  a.removeOldInstallers = [] { dzb::removeOldInstallers(); };
  a.checkForUpdates = [&p](bool manual) { checkForUpdates(p.builder, p.state, p.bundle, manual); };
  a.postNetworkErrorDialog = [&p](std::function<void()> afterAnswer) {
    postNetworkErrorDialog(p.mainWindow, std::move(afterAnswer));
  };
  a.storeReachedAgain = [&p] { resumeStartup(p.frontEnd, p.startupStepsLeft); };
  a.showProxyDialog = [&p] {
    // Goes through p's stored table, because a is a local that is gone by the time the dialog
    // answers.
    showProxyDialog(p.builder, p.mainWindow, p.state, [&p] { p.frontEnd.actions.storeReachedAgain(); });
  };
  a.showLanguageDialog = [&p] { showLanguageDialog(p.mainWindow, p.builder, p.state); };
  a.showDevOptionsDialog = [&p] {
    showDevOptionsDialog(
        p.mainWindow, p.state, [&p] { refreshControls(p); }, [&p] { p.frontEnd.actions.storeReachedAgain(); });
  };
  a.showAboutWindow = [&p] {
    showAboutWindow(bundleVersionSource<Bundle>(p.bundle, [](const Bundle& b) { return loadedBundleVersion(b); }),
                    AboutWindowUi{dataFilePath("ui") / "gzell.ui", &translateAboutWindow});
  };
  a.onQuitMenu = [&p] { onQuitMenu(p.builder, p.state); };
  a.onMainWindowDelete = [&p] { return onMainWindowDelete(p.builder, p.state); };
  a.openSupportPage = [&p] { openSupportPage(p.state); };
  a.onCustomerFeedback = [&p] {
    onCustomerFeedback(gtk_check_menu_item_get_active(lookupObject(p.builder, checkMenuItemCast, "debuglogging")) != 0);
  };
  a.confirmQuit = [&p] { return confirmQuit(p.builder, p.state); };
  a.restartInstaller = &restartInstaller;
  a.quitProgram = [&p] { quitProgram(p.state); };
  return a;
}

}  // namespace gzell
