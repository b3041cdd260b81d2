/*
 * Lets a whole command run in memory and leaves a readable trace of it. Recorder plays both the
 * task observer and the command window, so rows, boxes and quits land in one event list in order,
 * while FakeServices keeps a separate log of device and store calls. CallbackSink drains the
 * status queue it installs in the shared app state. A test sets the answer fields and fail hooks
 * first, starts the command, waits with waitFinished or waitForQuits, and then reads the logs.
 * Each class guards its log with a mutex, but the answer fields carry no lock.
 */
#pragma once
// In-process stand-ins for a command run: the recording observer and window,
// device and store operations that answer from fields and log every call,
// a status-callback sink, and an MFP record to start from.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/tasks/Callback.hpp"
#include "src/tasks/TaskObserver.hpp"
#include "src/tasks/TaskServices.hpp"
#include "support/FakeClock.hpp"

namespace gzelltest {

using namespace gzell;

// The order is type, major, minor, so fv(6, 4, 3) is function type 6 at version 4.3.
inline zell::FunctionVersion fv(int type, int major, int minor) { return zell::FunctionVersion{type, major, minor}; }

// An XWS 2.0 MFP that passes every check.
inline zell::MFPDevice sampleDevice(zell::XWSSupport xws = zell::XWSv20{{2, 0, 1}}) {
  // The device starts at SSLNone, and setupSsl below answers with a copy raised to SSLOnly.
  // Designated initializers must stay in the order in which MFPDevice declares its fields.
  return zell::MFPDevice{.mfpName = "MFP One",
                         .mfpFamily = zell::MFPFamily::OrvoSBK_2nd,
                         .snmpId = "1.3.6.1.4.1.1347.43.5.1.1.1.12",
                         .address = "10.0.0.5",
                         .mac = std::string("00:c0:ee:01:02:03"),
                         .color = {},
                         .comm = zell::Comm{true, false, 80, zell::SSLSupport::SSLNone},
                         .fvs = {fv(6, 4, 3), fv(10, 3, 5), fv(11, 3, 5)},
                         .cardReaders = {},
                         .xwsVersion = std::move(xws),
                         .modelFeatures = {}};
}

// Records what the window is told, in order.  inGuiThread runs its work at
// once; waitFinished() returns once the end-of-run work has run.
class Recorder : public TaskObserver, public CommandWindow {
 public:
  // What the user would have typed, keyed by entry id. entryBytes looks ids up with at(), so an id
  // missing here throws std::out_of_range instead of reading as empty text.
  std::map<std::string, std::string> entries{{"mfpAddress", "10.0.0.5"},
                                             {"mfpAdminEmail", "admin@example.com"},
                                             {"mfpPassword", "pw"},
                                             {"davPassword", "dav"}};
  bool isUnattended = false;

  StepStatus addTaskRow(const std::string& label) override { return newRow(label); }
  void rowRunning(const StepStatus& row) override { add("running " + std::to_string(row.stepRow)); }
  void rowResult(const std::string& stock, const StepStatus& row) override {
    add(stock + " " + std::to_string(row.stepRow));
  }
  void statusText(const std::string& text) override { add("status \"" + text + "\""); }
  void messageBox(MessageKind kind, AfterClose after, const std::string& title, const std::string& text) override {
    static const char* kinds[] = {"info", "warning", "error"};
    // The kind is used as an index, so the array must follow the order of MessageKind. An error
    // box titled "Oops" that hides the table becomes "box error hide Oops"; the body text goes to
    // boxTexts instead.
    add(std::string("box ") + kinds[static_cast<int>(kind)] + (after == AfterClose::HideTable ? " hide " : " ") +
        title);
    // Taken only after add() has returned, because add() locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    boxTexts.push_back(text);
  }
  void errorDialog(const ZellError& error) override { add("dialog " + showZellError(error)); }
  void listDone(const std::string& text) override { add("done \"" + text + "\""); }
  void inGuiThread(std::function<void()> work) override {
    // Runs on the calling thread and before the lock is taken, since the work itself reports
    // through add() and would deadlock otherwise. If it throws, finished_ stays unset and
    // waitFinished runs into its limit.
    work();
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  void quit(int status) override { add("quit " + std::to_string(status)); }
  bool unattended() const override { return isUnattended; }

  std::string entryBytes(const std::string& id) override { return entries.at(id); }
  void updateControlSensitivity() override { add("controls"); }
  void popStatus() override { add("pop"); }
  void clearStatusTable() override {
    add("clear");
    std::lock_guard lock(mutex_);
    // Numbering restarts with the table, so the row added after a clear is row 0 again.
    rows_ = 0;
  }
  StepStatus addFirstRow(const std::string& label) override { return newRow(label); }
  void showStatusTable() override { add("show"); }

  bool waitFinished(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The result is the predicate's final value: false means the limit passed without the
    // end-of-run work, which the caller has to check.
    return changed_.wait_for(lock, limit, [&] { return finished_; });
  }
  // Waits until `count` quits were recorded: an --exit run with status posts
  // still going quits from a thread of its own, after its end-of-run update.
  bool waitForQuits(std::ptrdiff_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Counts quits over the recorder's whole life. To wait for one more, read quits() before
    // starting the run and pass that number plus one, as a quit from an earlier run would
    // otherwise satisfy the wait.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return quitsLocked() >= count; });
  }
  std::ptrdiff_t quits() {
    std::lock_guard lock(mutex_);
    return quitsLocked();
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> boxTexts;

 private:
  // Takes the number and logs the event under one lock, so row numbers appear in the event list in
  // rising order even with several callers. It cannot go through add(), which would lock the mutex
  // a second time. No waiter is notified because a new row changes neither condition they wait
  // for.
  StepStatus newRow(const std::string& label) {
    std::lock_guard lock(mutex_);
    const int row = rows_++;
    events_.push_back("row " + std::to_string(row) + " " + label);
    return StepStatus{row};
  }
  // The caller must already hold mutex_. This is apart from quits() so that the wait predicate,
  // which runs with the lock held, can use it.
  std::ptrdiff_t quitsLocked() const {
    return std::count_if(events_.begin(), events_.end(), [](const std::string& e) { return e.starts_with("quit"); });
  }
  void add(std::string e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    // Each event wakes the waiters, which is how waitForQuits gets to recount after a quit.
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  int rows_ = 0;
  bool finished_ = false;
};

// Answers from its fields; every call is logged by name.  fail[name] runs at
// the start of that call (to throw).
class FakeServices : public TaskServices {
 public:
  std::optional<zell::MFPDevice> device = sampleDevice();
  std::optional<dzb::Verification> verification = dzb::Verification{true, true};
  std::vector<zell::App> apps;
  std::optional<bool> xwsEnabled = true;
  int xwsPort = 8091;
  std::string serialno = "SER1";
  // Repeats the MAC address of sampleDevice and the default of serialno. A test that changes one
  // of those and still wants a matching registration must change this too.
  dzb::MFPRegResult registration = dzb::MFPRegSuccess{{dzb::MFPReg{"00:c0:ee:01:02:03", "SER1", "k1"}}};
  dzb::CommandResult release = dzb::CommandResult::CommandSucceeded;
  std::vector<zell::Certificate> certificates;
  // Keyed by the bare method name, without the arguments that follow it in the log:
  // "logoutDevice", not "logoutDevice key1". Fill it before the run, as call() reads it without
  // the lock.
  std::map<std::string, std::function<void()>> fail;
  testsupport::FakeClock fakeClock;
  // This list, colonies and packages keep values that the call log leaves out.
  std::vector<std::string> keysUploaded;
  std::vector<std::string> colonies;
  std::vector<std::string> packages;
  std::vector<int> deleted;

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::optional<dzb::Verification> verifyAdminEmail(dzb::AppStateCell&, const std::string&) override {
    call("verifyAdminEmail");
    return verification;
  }
  dzb::MFPRegResult registerMfps(dzb::AppStateCell&, const zell::MFPDevice&, const std::string&,
                                 const std::string&, const std::optional<std::string>& storeVersion) override {
    call("registerMfps " + storeVersion.value_or("-"));
    return registration;
  }
  dzb::CommandResult releaseMfp(dzb::AppStateCell&, const std::string& serial, const std::string& mac) override {
    call("releaseMfp " + serial + " " + mac);
    return release;
  }
  void colonizeRequest(dzb::AppStateCell&, const std::string& serial, const std::string& email,
                       const std::string& colony) override {
    call("colonizeRequest " + serial + " " + email);
    colonies.push_back(colony);
  }
  std::optional<zell::MFPDevice> queryMfp(const std::string& address) override {
    call("queryMfp " + address);
    return device;
  }
  std::vector<zell::App> checkAppCount(const zell::MFPDevice&, bool count) override {
    call(std::string("checkAppCount ") + (count ? "count" : "list"));
    return apps;
  }
  void checkExistingSaver(const zell::MFPDevice&, const zell::ApiInfo&, const std::vector<zell::App>&) override {
    call("checkExistingSaver");
  }
  zell::ApiInfo loginWithLock(const zell::MFPDevice&, const std::string& password, LockKeyCell& lock) override {
    call("loginWithLock " + password);
    // Keys count up as key1, key2 and so on, so the log shows which login a later call used. The
    // same key goes into the lock cell and the returned session. A fail hook that throws comes
    // before this, leaving the cell untouched and the number unused.
    const std::string key = "key" + std::to_string(++logins_);
    lock.write(key);
    return zell::ApiInfo{fv(6, 4, 3), zell::Lock{key}, std::nullopt};
  }
  bool logoutDevice(const zell::MFPDevice&, const zell::ApiInfo&, LockKeyCell& lock) override {
    // Read before logging so that the entry names the key, or "-" when none is held. The cell is
    // emptied only after call() returns, so a throwing hook leaves the key in place, and a second
    // logout after a successful one logs "-" and returns false.
    const auto key = lock.read();
    call("logoutDevice " + key.value_or("-"));
    if (!key) return false;
    lock.write(std::nullopt);
    return true;
  }
  void rebootDevice(const zell::MFPDevice&, const zell::ApiInfo& session) override {
    call("rebootDevice " + sessionText(session));
  }
  void checkSsl(const zell::MFPDevice&, const zell::ApiInfo&) override { call("checkSsl"); }
  zell::MFPDevice setupSsl(const zell::MFPDevice& d, const zell::ApiInfo&) override {
    call("setupSsl");
    // Changes a copy. The device field keeps its old settings, so a later queryMfp still answers
    // with the device as it was before SSL.
    zell::MFPDevice next = d;
    next.comm.useSsl = true;
    next.comm.sslAdvanced = zell::SSLSupport::SSLOnly;
    return next;
  }
  std::optional<bool> readXwsSettings(const zell::MFPDevice&, const zell::ApiInfo&) override {
    call("readXwsSettings");
    return xwsEnabled;
  }
  int checkXwsSettings(const zell::MFPDevice&, const zell::ApiInfo&) override {
    call("checkXwsSettings");
    return xwsPort;
  }
  void configXWSSettings(std::optional<bool>, const zell::MFPDevice&, const zell::ApiInfo& session) override {
    call("configXWSSettings " + sessionText(session));
  }
  void setDebugMode(const zell::MFPDevice&, const zell::ServiceComm&, bool mode) override {
    call(std::string("setDebugMode ") + (mode ? "on" : "off"));
  }
  void installXwsApp(const zell::MFPDevice&, const zell::ServiceComm& comm, const zell::AppPackageInfo& info,
                     const std::string& package) override {
    call("installXwsApp " + info.appid + " " + commText(comm));
    packages.push_back(package);
  }
  void uploadAppConfig(dzb::AppStateCell&, const zell::MFPDevice&, const zell::ServiceComm&,
                       const zell::AppPackageInfo& info, const dzb::InstallerAppState&, const std::string&,
                       const Bundle&) override {
    call("uploadAppConfig " + info.appid);
  }
  void uploadDzbKey(const zell::MFPDevice&, const zell::ServiceComm&, const std::string& appid,
                    const std::string& key) override {
    call("uploadDzbKey " + appid);
    keysUploaded.push_back(key);
  }
  void removeXwsApp(const zell::MFPDevice&, const zell::ServiceComm& comm, const std::string& appid) override {
    call("removeXwsApp " + appid + " " + commText(comm));
  }
  void createSaverLauncher(const zell::MFPDevice&, const zell::ApiInfo& session, const std::string& name,
                           const std::string& url) override {
    call("createSaverLauncher " + name + " " + url + " " + sessionText(session));
  }
  void removeLauncher(const zell::MFPDevice&, const zell::ApiInfo&, int type, const std::string& id) override {
    call("removeLauncher " + std::to_string(type) + " " + id);
  }
  void removeStoreLauncher(const zell::MFPDevice&, const zell::ApiInfo&, const std::string& appid) override {
    call("removeStoreLauncher " + appid);
  }
  void removeKioskMode(const zell::MFPDevice&, const zell::ApiInfo&, const std::string& appid) override {
    call("removeKioskMode " + appid);
  }
  void setAppButtonText(const zell::MFPDevice&, const zell::ApiInfo& session, const std::string& text) override {
    call("setAppButtonText " + text + " " + sessionText(session));
  }
  void deleteAppButtonIcon(const zell::MFPDevice&, const zell::ApiInfo&) override { call("deleteAppButtonIcon"); }
  std::vector<zell::Certificate> listDeviceCertificates(const zell::MFPDevice&, const zell::ApiInfo&) override {
    call("listDeviceCertificates");
    return certificates;
  }
  void deleteDeviceCertificate(const zell::MFPDevice&, const zell::ApiInfo&, const base::Deferred<int>& id) override {
    // The deferred id is resolved while the log text is built, so if get() throws, the call is
    // neither logged nor passed to its fail hook.
    call("deleteDeviceCertificate " + std::to_string(id.get()));
    deleted.push_back(id.get());
  }
  zell::DeviceInformation getDeviceInformation(const zell::MFPDevice&, const zell::ApiInfo&) override {
    call("getDeviceInformation");
    // Only the serial number can be set by a test; the rest is fixed filler.
    return zell::DeviceInformation{serialno,
                                   false,
                                   zell::Panel{{0, 0}, {0, 0}, false, 0},
                                   {},
                                   zell::AuthInformation{zell::AuthMethod::Unknown, 0, std::nullopt, std::nullopt, std::nullopt},
                                   {},
                                   {}};
  }
  // Hands out the member itself, so a test and the running command share one clock. This call is
  // not logged.
  platform::Clock& clock() override { return fakeClock; }

  // Shows which kind of login a call was given: "lock:key1" after loginWithLock, "user:Admin" for
  // a user login, or "nologin" for anything else. The user's password is left out.
  static std::string sessionText(const zell::ApiInfo& s) {
    if (const auto* lock = std::get_if<zell::Lock>(&s.operator_)) return "lock:" + lock->key;
    if (const auto* user = std::get_if<zell::UserLogin>(&s.operator_)) return "user:" + user->username;
    return "nologin";
  }
  static std::string commText(const zell::ServiceComm& c) {
    return zell::svcUsername(c) + ":" + zell::svcPassword(c) + "@" + std::to_string(zell::svcPort(c));
  }

 private:
  // The entry is written before the hook runs, so a call that fails still shows in calls(). The
  // lock is released first, which lets a hook call calls() itself without deadlock.
  void call(const std::string& name) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(name);
    }
    // Cuts the entry at its first space, so "removeLauncher 1 abc" looks up "removeLauncher". With
    // no space, find gives npos and the whole name is used.
    const auto it = fail.find(name.substr(0, name.find(' ')));
    if (it != fail.end()) it->second();
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  int logins_ = 0;
};

// The status-callback queue of a state, emptied by a thread that records
// each message's text form and counts it as posted.
class CallbackSink {
 public:
  // The state is held by reference and must outlive the sink.
  explicit CallbackSink(dzb::AppStateCell& state) : state_(state), queue_(std::make_shared<dzb::CallbackQueue>()) {
    dzb::modifyAppState(state_, [&](dzb::InstallerAppState& s) { s.callbackQueue = queue_; });
    // Started in the body, not in the initializer list, because mutex_ and messages_ are declared
    // after thread_ and must exist before the thread touches them.
    thread_ = std::thread([this] {
      for (;;) {
        const dzb::CallbackMessage m = queue_->take();
        // The destructor's signal to end. It is neither recorded nor counted, and a test must not
        // post a language change with the code "stop" itself, as that would end the thread early.
        if (const auto* stop = std::get_if<dzb::CBNotifyLangChange>(&m); stop && stop->cbcode == "stop") return;
        {
          std::lock_guard lock(mutex_);
          messages_.push_back(dzb::showsPrec(0, m));
        }
        // Counted down only after the message is stored, so once messages() sees zero, the list
        // already holds it. The reverse order could return a list that lacks the last message.
        dzb::modifyAppState(state_, [](dzb::InstallerAppState& s) { --s.pendingPosts; });
      }
    });
  }
  ~CallbackSink() {
    // Wakes the thread if it is waiting in take(). The join must finish before the members are
    // destroyed, since the thread uses them.
    queue_->put(dzb::CBNotifyLangChange{"stop", ""});
    thread_.join();
  }
  // The messages, once every message handed over has been taken.
  std::vector<std::string> messages() {
    // Polls for about 20 seconds at least, then returns what has arrived so far without reporting
    // the timeout. It relies on pendingPosts having been raised for each message put on the queue.
    for (int i = 0; i < 20000 && dzb::readAppState(state_).pendingPosts > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  dzb::AppStateCell& state_;
  std::shared_ptr<dzb::CallbackQueue> queue_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace gzelltest
