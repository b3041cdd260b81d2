#include "src/program/StartupWorker.hpp"

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/Log.hpp"
#include "libdzb/Deskra/Bazaro.hpp"
#include "libdzb/Deskra/BundleLoad.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "src/config/Constants.hpp"
#include "src/config/Locations.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/GuiPost.hpp"

namespace gzell {
namespace {

const base::Logger log("gzell");

bool storedBundleExists() {
  try {
    return storeBundleExists();
  } catch (...) {
    return false;
  }
}

void startupUpdateThread(FrontEnd& frontEnd) {
  startThread("the start-up update check", [&frontEnd] {
    try {
      frontEnd.actions.removeOldInstallers();
    } catch (const std::exception& e) {
      log.warning(std::string("Removing old installers failed: ") + e.what());
    }
    frontEnd.actions.checkForUpdates(false);
  });
}

// Ends the program of an unattended run that cannot carry out its command.
void endUnattendedRun(const std::string& why) {
  log.error("Start-up failed, the command cannot run: " + why);
  postIdle([] { quitMainLoop(1); });
}

// The stored bundle downloaded when missing, then loaded.  The load raises
// the open's own failure (CryptoError, DecodeError, the file's IOError):
// said here as the file and what is wrong with it, for the start's one
// failure line; one still missing after its download with why the download
// gave none.
void storeBundleSteps(FrontEnd& frontEnd) {
  std::optional<std::string> notFetched;
  if (!storedBundleExists()) notFetched = frontEnd.actions.fetchBundle();
  try {
    frontEnd.actions.loadStoreBundle();
  } catch (const std::exception& e) {
    const auto unusable = dzb::unusableStoreBundle(storeBundlePath().string(), e);
    if (notFetched && unusable.fault == dzb::UnusableStoreBundle::Fault::Missing)
      throw std::runtime_error(unusable.text + ", and " + *notFetched);
    throw std::runtime_error(unusable.text);
  }
}

// Whether the start runs the update check once the store is reached: not
// when a command is to run.
bool startupUpdateCheck(const StartupInputs& in) { return !in.cmdInstall && !in.cmdRemove; }

// The reachable path; true when it got as far as the automation.
bool reachStore(FrontEnd& frontEnd, const StartupInputs& in) {
  dzb::modifyAppState(*frontEnd.state, [](auto& s) { s.storeReachable = true; });
  storeBundleSteps(frontEnd);
  if (startupUpdateCheck(in)) startupUpdateThread(frontEnd);
  return true;
}

// The steps resumeStartup runs, in a thread of its own.  bundleUpdating was
// set by the caller: the bundle buttons wait for the bundle.
void resumedSteps(FrontEnd& frontEnd, StartupStepsOwed owed) {
  bool loaded = false;
  try {
    storeBundleSteps(frontEnd);
    loaded = true;
  } catch (const std::exception& e) {
    log.error(std::string("Start-up failed: ") + e.what());
  }
  dzb::modifyAppState(*frontEnd.state, [](auto& s) { s.bundleUpdating = false; });
  postIdle([&frontEnd] { updateControlSensitivity(frontEnd.builder, *frontEnd.state); });
  if (loaded && owed.updateCheck) startupUpdateThread(frontEnd);
}

void completeStartup(FrontEnd& frontEnd, const StartupInputs& in, ProgressWindow progress, bool runCommand) {
  updateControlSensitivity(frontEnd.builder, *frontEnd.state);
  closeProgressWindow(progress);
  if (!runCommand) return;
  if (in.cmdInstall) {
    gtk_button_clicked(lookupObject(frontEnd.builder, buttonCast, "installButton"));
  } else if (in.cmdRemove) {
    frontEnd.actions.runCommand(false);
  }
}

}  // namespace

MasterServerChoice chooseMasterServer(const std::optional<std::string>& cmdServerMaster,
                                      const std::optional<std::string>& cmdServerLocal,
                                      const std::optional<std::string>& devMainServer,
                                      const std::string& defaultServer) {
  if (cmdServerMaster) return {*cmdServerMaster, true};
  if (!cmdServerLocal && devMainServer) return {*devMainServer, true};
  return {defaultServer, false};
}

namespace {

// A store URL given on the command line, without its user information:
// store requests carry the store's own authentication or none, and the URL
// reaches the MFP's store configuration.  Said once, here.
std::optional<std::string> storeUrlToUse(const std::string& option, const std::optional<std::string>& given) {
  if (!given) return given;
  try {
    auto bare = zell::http::urlWithoutUserInfo(*given);
    if (!bare) return given;
    log.warning("The store service URL " + zell::http::urlForLog(*given) + " (" + option +
                ") carries a user name or password: they are not used, store requests are sent without them.");
    return bare;
  } catch (const zell::http::HttpClientError&) {
    return given;  // no URL: the region query says so
  }
}

// Why a store URL is refused at the start, or nothing: every request path
// is joined to its end, where a query or fragment would take it in
// ("https://host/?x=1/region/sites").  origin: where it was given, as the
// line names it (" (--server-master)"), or empty.
std::optional<std::string> refusedStoreUrl(const std::string& what, const std::string& url, const std::string& origin) {
  if (!zell::http::hasQueryOrFragment(url)) return std::nullopt;
  return what + " " + zell::http::urlForLog(url) + origin +
         " has a query or a fragment (\"?\" or \"#\"): the store's request paths cannot follow it";
}

// The store site's refusal: also where it is no URL, which the region query
// (made to the master server) would not show.
std::optional<std::string> refusedSiteUrl(const std::string& url) {
  if (!zell::http::isHttpUrl(url + "/region/sites"))
    return "the store site URL " + zell::http::urlForLog(url) + " (--server-local) is no valid http or https URL";
  return refusedStoreUrl("the store site URL", url, " (--server-local)");
}

}  // namespace

void startupWorker(FrontEnd& frontEnd, const StartupInputs& in, ProgressWindow progress) {
  bool reachable = false;
  bool automate = false;
  std::string server;
  std::optional<std::string> failure;  // logged once, below
  std::optional<std::string> refused;  // why a store URL given is not used
  try {
    dzb::modifyAppState(*frontEnd.state, [](auto& s) { s.initializing = false; });
    const auto master = storeUrlToUse("--server-master", in.cmdServerMaster);
    const auto local = storeUrlToUse("--server-local", in.cmdServerLocal);
    const auto choice =
        chooseMasterServer(master, local, in.devMainServer, dzb::storeSettings().productionStoreUrl);
    server = choice.server;
    // Where the chosen server was given (the built-in default is checked
    // with the site file).
    const std::string origin = in.cmdServerMaster ? " (--server-master)"
                               : choice.store     ? " (main_server in dev.conf)"
                                                  : "";
    refused = refusedStoreUrl("the store service URL", choice.server, origin);
    if (!refused && local) refused = refusedSiteUrl(*local);
    if (!refused) {
      if (choice.store) dzb::modifyAppState(*frontEnd.state, [&](auto& s) { s.masterServer = choice.server; });
      const auto regions = dzb::fetchRegionInfo(choice.server, *frontEnd.state, versionText);
      reachable = dzb::updateAppState(true, choice.server, *frontEnd.state, regions);
      if (local) dzb::modifyAppState(*frontEnd.state, [&](auto& s) { s.localServer = *local; });
      if (reachable) automate = reachStore(frontEnd, in);
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }

  if (!reachable) {
    if (failure) log.error("Start-up failed: " + *failure);
    dzb::modifyAppState(*frontEnd.state, [](auto& s) { s.storeReachable = false; });
    if (in.stepsLeft) in.stepsLeft->write(StartupStepsOwed{startupUpdateCheck(in)});  // for resumeStartup
    postIdle([&frontEnd, progress] {
      updateControlSensitivity(frontEnd.builder, *frontEnd.state);
      closeProgressWindow(progress);
    });
    // Nothing was tried where a URL is refused or none.
    const std::string why = refused ? *refused
                            : !zell::http::isHttpUrl(server + "/region/sites")
                                ? "the store service URL is no valid http or https URL"
                                : "the store service " + zell::http::urlForLog(server) + " could not be reached";
    if (in.unattendedExit && (in.cmdInstall || in.cmdRemove)) {
      endUnattendedRun(why);
    } else {
      log.error("Start-up failed: " + why);
      const bool endAfterBox = in.exitAfterCommand && (in.cmdInstall || in.cmdRemove);
      frontEnd.actions.postNetworkErrorDialog(endAfterBox ? std::function<void()>([] { quitMainLoop(1); }) : nullptr);
    }
    return;
  }
  const bool haveCommand = in.cmdInstall || in.cmdRemove;
  const bool bundleMissing = in.bundleLoaded && !in.bundleLoaded();
  if (haveCommand && in.unattendedExit && (!automate || bundleMissing)) {
    postIdle([&frontEnd, in, progress] { completeStartup(frontEnd, in, progress, false); });
    endUnattendedRun(failure.value_or(automate ? "no store bundle could be loaded" : "start-up did not complete"));
    return;
  }
  if (failure) log.error("Start-up failed: " + *failure);
  postIdle([&frontEnd, in, progress, automate] { completeStartup(frontEnd, in, progress, automate); });
}

void resumeStartup(FrontEnd& frontEnd, StartupStepsLeft& stepsLeft) {
  const auto owed = stepsLeft.update([](auto& left) { return std::exchange(left, std::nullopt); });
  if (!owed) return;
  log.notice(std::string("The store service answers again: the start's remaining steps run (store bundle") +
             (owed->updateCheck ? ", update check)" : ")"));
  dzb::modifyAppState(*frontEnd.state, [](auto& s) { s.bundleUpdating = true; });
  startThread("the start-up's remaining steps", [&frontEnd, owed = *owed] { resumedSteps(frontEnd, owed); });
}

}  // namespace gzell
