#pragma once
// A command run against the fakes: the state and bundle cells, the
// recorder, the fake operations, a sample store bundle and the home folder.

#include <memory>

#include "src/device/Tar.hpp"
#include "src/tasks/CommandRunner.hpp"
#include "tests/src/config/HomeFixture.hpp"
#include "tests/src/tasks/TaskFakes.hpp"

namespace gzelltest {

inline const std::string sampleAppInfo =
    "<AppInfo><AppID>7C1562B4</AppID><Name>Bazaro</Name><AppType>1</AppType><VendorName>TO</VendorName>"
    "<Version>3.4</Version><Kiosk>false</Kiosk></AppInfo>";

// An XWS package: its description first, then one more file.
inline std::string samplePackage(const std::string& description = sampleAppInfo,
                                 const std::string& firstPath = "bazaro.appinfo") {
  return writeUstar({ustarFile(ustarPathOrThrow(firstPath, false), description),
                     ustarFile(ustarPathOrThrow("lib/main.js", false), "js")});
}

inline dzb::StoreManifest sampleManifest() {
  dzb::StoreManifest m;
  m.bundles = std::vector<dzb::TOXwsBundle>{{"bazaro.tar", std::nullopt}};
  m.installer.sites = {dzb::Site{{"eu"}, {dzb::Cert{"0a1b", std::nullopt, true}}, true}};
  return m;
}

inline Bundle sampleBundle() {
  Bundle b{"store\\", dzb::Info{"Bazaro", "store", "3.4", "7", "", "TO"}, sampleManifest(), {}};
  b.bundleEntries.entries = {TarEntry{"store\\INF\\app.info", TarEntryKind::File, "{}"},
                             TarEntry{"store\\xws_bundles\\bazaro.tar", TarEntryKind::File, samplePackage()}};
  return b;
}

class TaskFixture : public HomeFixture {
 protected:
  dzb::AppStateCell state{dzb::InstallerAppState{}};
  BundleCell bundle{std::optional<Bundle>(sampleBundle())};
  std::shared_ptr<FakeServices> ops = std::make_shared<FakeServices>();
  std::shared_ptr<Recorder> window = std::make_shared<Recorder>();

  CommandEnv env() { return CommandEnv{&state, &bundle, ops, window, window}; }

  void setState(const std::function<void(dzb::InstallerAppState&)>& change) { dzb::modifyAppState(state, change); }

  // Runs a command to its end-of-run update, and an --exit run to its quit.
  void run(CommandKind kind) {
    const auto quits = window->quits();
    ASSERT_TRUE(runCommand(kind, env()));
    ASSERT_TRUE(window->waitFinished());
    if (dzb::readAppState(state).exitWhenDone) {
      ASSERT_TRUE(window->waitForQuits(quits + 1));
    }
  }

  // A context as the list run builds it, for calling one task.
  TaskData context(std::vector<Task> tasks = {}) {
    TaskData td{"dav",   "pw",    "admin@example.com", *ops->device, zell::ApiInfo{fv(6, 4, 3), zell::UserLogin{"Admin", "blank-default"}, std::nullopt},
                std::make_shared<LockKeyCell>(), defaultDavComm(), window, &bundle, &state, false, {}, ops};
    int row = 1;
    for (Task& t : tasks) td.taskSteps.emplace_back(StepStatus{row++}, std::move(t));
    return td;
  }
};

}  // namespace gzelltest
