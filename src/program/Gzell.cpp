#include "src/program/Gzell.hpp"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "libdzb/Deskra/Updates.hpp"
#include "platform/Clock.hpp"
#include "platform/Process.hpp"
#include "src/config/AppConfig.hpp"
#include "src/config/ConfigProxy.hpp"
#include "src/config/Constants.hpp"
#include "src/config/DevConfig.hpp"
#include "src/config/Language.hpp"
#include "src/config/Locations.hpp"
#include "src/config/Settings.hpp"
#include "src/config/SiteConfig.hpp"
#include "src/device/DeviceLibrary.hpp"
#include "src/dialogs/ConfigDev.hpp"
#include "src/dialogs/LangSwitch.hpp"
#include "src/dialogs/ProxyDialog.hpp"
#include "src/dialogs/QuitHandlers.hpp"
#include "src/dialogs/UIDialogs.hpp"
#include "src/program/CommandLine.hpp"
#include "src/program/ProgramActions.hpp"
#include "src/program/StartupState.hpp"
#include "src/program/StartupWorker.hpp"
#include "src/tasks/Callback.hpp"
#include "src/tasks/CommandRunner.hpp"
#include "src/update/BundleRetrieval.hpp"
#include "src/update/SelfUpdate.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/FrontEnd.hpp"
#include "src/window/GtkTaskObserver.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/MainWindowHandlers.hpp"
#include "src/window/MessageBox.hpp"
#include "src/window/Messages.hpp"
#include "src/window/ProgramEnd.hpp"
#include "src/window/ProgressWindow.hpp"
#include "src/window/WindowIcons.hpp"
#include "src/window/WindowTexts.hpp"

namespace gzell {
namespace {

// Steps 9 to 15: the shared state from the command line, proxy.conf and
// dev.conf.
void fillState(Program& p) {
  dzb::modifyAppState(p.state, [&](auto& s) { applyCommandLine(s, p.command); });
  startCallbackPoster(p.state, versionText);
  loadProxyConfig(&p.state);
  p.dev = loadDevConfig();
  dzb::modifyAppState(p.state, [&](auto& s) { applyDevConfig(s, p.command, p.dev); });
}

void buildMainWindow(Program& p) {
  p.builder = gtk_builder_new();
  GError* error = nullptr;
  const std::string ui = (dataFilePath("ui") / "gzell.ui").string();
  if (gtk_builder_add_from_file(p.builder, ui.c_str(), &error) == 0) {
    const std::string message = error != nullptr ? error->message : ui;
    if (error != nullptr) g_error_free(error);
    throw base::IOError(message);
  }
  translateMainWindow(p.builder);
  p.mainWindow = lookupObject(p.builder, windowCast, mainWindowId);
  gtk_window_set_resizable(p.mainWindow, FALSE);

  p.device = makeLibraryDevice(platform::systemClock());
  p.services = realTaskServices(*p.device);
  p.window = std::make_shared<GtkRunWindow>(p.builder, [&p] { refreshControls(p); });
  p.observer = p.command.cmdNoGui ? std::shared_ptr<TaskObserver>(std::make_shared<LogTaskObserver>())
                                  : std::shared_ptr<TaskObserver>(p.window);
  p.frontEnd = FrontEnd{p.builder, p.mainWindow, &p.state, programActions(p)};

  // Another X client may destroy the window (the installer never does): the
  // program then ends as a quit ends it.
  whenMainWindowDestroyed(p.mainWindow, [&p] { onMainWindowDestroyed(p.state); });
  connectMainWindowHandlers(p.frontEnd);
  if (p.command.cmdColony) takeColonyFile(*p.command.cmdColony, configFilePath(colonyFileName).string());
  // In step with the log level start() chose; a change runs the item's switch.
  GtkCheckMenuItem* debugItem = lookupObject(p.builder, checkMenuItemCast, "debuglogging");
  gtk_check_menu_item_set_active(debugItem, debugLoggingAtStart(p.command, p.dev) ? TRUE : FALSE);
  connectLateMainWindowHandlers(p.frontEnd);

  const EntryFills fills = startEntries(p.command, loadAppConfig().savedAdminEmail, p.dev);
  gtk_entry_set_text(lookupObject(p.builder, entryCast, "mfpAdminEmail"), fills.adminEmail.c_str());
  if (fills.mfpPassword)
    gtk_entry_set_text(lookupObject(p.builder, entryCast, "mfpPassword"), fills.mfpPassword->c_str());
  if (fills.mfpAddress) gtk_entry_set_text(lookupObject(p.builder, entryCast, "mfpAddress"), fills.mfpAddress->c_str());
}

void installWindowIcons(const std::vector<GdkPixbuf*>& icons) {
  GList* list = nullptr;
  for (GdkPixbuf* icon : icons) list = g_list_append(list, icon);
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, &g_object_unref);
}

// The GDK lock (taken: this thread is the GUI thread) and GTK+ on the display
// DISPLAY names; false when that display cannot be opened.
bool openDisplay(char* programName) {
  gdk_threads_init();
  gdk_threads_enter();
  setGuiThread();
  // The locale is set (setupTranslation): GTK+ setting it again would change
  // it under the threads that already run.
  gtk_disable_setlocale();
  // GTK+ sees the program's name only: the installer has no GTK+ options, and
  // no argument value may be taken for one (--mfp --gtk-module=...).
  int gtkArgc = 1;
  char* gtkArgs[] = {programName, nullptr};
  char** gtkArgv = gtkArgs;
  if (!gtk_init_check(&gtkArgc, &gtkArgv)) return false;
  endProgramOnDisplayFailure();
  return true;
}

// Why there is no window: the display tried (DISPLAY's value), and how to run
// the program on a machine without one.
std::string displayRefusal(const char* display) {
  const std::string tried = display != nullptr && *display != '\0'
                                ? "cannot open the display " + base::showStringLiteral(display) + " (named by DISPLAY)"
                                : "cannot open the display: DISPLAY is not set";
  return tried + ". The installer needs an X display, also with --no-gui; for an unattended run, start it on a "
                 "virtual one: xvfb-run -a deskra-bazaro ... --no-gui";
}

int start(Program& p, char* programName) {
  setupTranslation(catalogueFolder());
  // Two loads the window needs run on threads of their own, with the locale
  // set, while GTK+ starts: the font configuration (pango would read it only
  // when the first widget asks for a font; it finds it read) and the window
  // icons.  Both read the environment, and GTK+ takes the desktop's start-up
  // id out of it as it opens the display: with one there, they start after.
  // Both are waited for when the start ends, failed or not.
  std::optional<std::jthread> fontConfiguration;
  std::optional<WindowIconLoad> icons;
  const auto startLoads = [&] {
    fontConfiguration.emplace([] { FcInit(); });
    icons.emplace(windowIconSizes);
  };
  const bool startupIdToTake = g_getenv("DESKTOP_STARTUP_ID") != nullptr;
  if (!startupIdToTake) startLoads();
  if (!openDisplay(programName)) throw base::IOError(displayRefusal(g_getenv("DISPLAY")));
  // Before the window's files are read: a data folder that cannot be used is
  // named as such, not by the first file missing from it.
  checkDataFolder();
  if (startupIdToTake) startLoads();
  setupLogging(base::Priority::NOTICE);
  installWindowIcons(icons->take());
  fillState(p);
  setUndoneAtDisplayEnd([&p] { return undoneAtDisplayEnd(p.state); });
  setWarningAtEnd([&p] { return cutRunWarning(dzb::readAppState(p.state)); });
  setDroppedAtEnd([&p] { return undeliveredPostsText(p.state); });
  // At DEBUG before the start-up worker's first request, not only once the
  // menu item's switch has run.
  if (debugLoggingAtStart(p.command, p.dev)) setupLogging(base::Priority::DEBUG);
  g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 50, &workerTimeSlice, nullptr, nullptr);
  buildMainWindow(p);
  if (!p.command.cmdNoGui) gtk_widget_show(GTK_WIDGET(p.mainWindow));
  const ProgressWindow progress = showProgressWindow(p.mainWindow, msgCheckingForUpdates());

  StartupInputs inputs;
  inputs.devMainServer = p.dev.devMainServer;
  inputs.cmdServerMaster = p.command.cmdServerMaster;
  inputs.cmdServerLocal = p.command.cmdServerLocal;
  inputs.cmdInstall = p.command.cmdInstall;
  inputs.cmdRemove = p.command.cmdRemove;
  inputs.unattendedExit = p.command.cmdNoGui && (p.command.cmdExit || p.command.cmdExitOnError);
  inputs.exitAfterCommand = p.command.cmdExit || p.command.cmdExitOnError;
  inputs.bundleLoaded = [&p] { return p.bundle.tryRead().value_or(std::nullopt).has_value(); };
  inputs.stepsLeft = &p.startupStepsLeft;
  startThread("start-up", [&p, inputs, progress] { startupWorker(p.frontEnd, inputs, progress); });

  gtk_main();
  // The GDK lock stays taken until the process ends: no thread touches a
  // widget once the main loop is left (the window may be gone).
  waitAfterTheMainLoop(p.state);
  return requestedExitStatus();
}

// The error box of a failed start: a heading that says so, and the text,
// its paths, options and the commands given kept whole (keptWholeMarkup).
// Waits for the answer.  GUI thread, GDK lock held.
void showStartFailureBox(const std::string& text, const std::vector<std::string>& commands = {}) {
  GtkWidget* box = newOkMessageDialog(nullptr, GTK_MESSAGE_ERROR, msgStartFailed());
  gtk_window_set_title(GTK_WINDOW(box), msgInstallerTitle().c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  setSecondaryKeptWhole(GTK_MESSAGE_DIALOG(box), text, commands);
  runDialog(GTK_DIALOG(box));
}

// A failure before the main loop: its text on the standard error stream and,
// unless nobody watches (--no-gui), in an error box when a display is there.
int failedStart(const std::string& text, bool noGui) {
  std::cerr << "deskra-bazaro: " << base::writtenMessage(base::Priority::ERROR, text) << "\n";
  base::Logger("gzell").error("Start-up failed: " + text);
  if (!noGui && gdk_display_get_default() != nullptr) showStartFailureBox(text);
  return 1;
}

}  // namespace

int runInstaller(int argc, char** argv) {
  static char defaultName[] = "deskra-bazaro";
  char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : defaultName;
  // A command line that is refused ends the program here, on the standard
  // error stream alone: no log file is made, and no argument reaches one.
  Command command = parseCommandLineOrExit(argc, argv);
  // bazaro.log from here on, so that a start that fails before the display
  // is open (site file, display) leaves its line there; the failures write
  // their own text to the standard error stream.  A log that cannot be
  // opened ends the start later, in start().
  try {
    setupLogging(base::Priority::NOTICE, false);
  } catch (const std::exception&) {
  }
  takeCarriedPassword(command);
  // Before anything is built from a setting (the state's master server among
  // them).  A refused site file is also shown in a box when the window is
  // wanted: started from a desktop menu, nobody reads the standard error.
  applySiteFileOrExit([&command, programName](const SiteText& refusal) {
    if (!command.cmdNoGui) {
      setupTranslation(catalogueFolder());
      if (openDisplay(programName)) showStartFailureBox(refusal.forBox(), refusal.commands());
    }
    endProgram(1);
  });
  // The process's state is never destroyed: threads still running when the
  // main loop returns are not waited for, and the program ends without
  // destructors (endProgram).
  static Program& program = *new Program;
  program.command = std::move(command);
  try {
    return start(program, programName);
  } catch (const std::exception& e) {
    return failedStart(e.what(), program.command.cmdNoGui);
  }
}

}  // namespace gzell
