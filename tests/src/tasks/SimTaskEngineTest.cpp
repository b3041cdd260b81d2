// Whole commands from the engine down to the wire: the real device and store
// operations against the simulated MFP and cloud service, the status
// callback received by the cloud simulator, a clock that never waits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/Json.hpp"
#include "base/Log.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "src/config/Settings.hpp"
#include "src/device/DeviceLibrary.hpp"
#include "src/device/ErrorDialogs.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimCloud.hpp"
#include "support/SimMfp.hpp"
#include "tests/src/device/SimMfpDescription.hpp"
#include "tests/src/tasks/LastingState.hpp"
#include "tests/src/tasks/StatusTrail.hpp"
#include "tests/src/tasks/TaskFixture.hpp"

namespace gzelltest {
namespace {

using Strings = std::vector<std::string>;

// The messages the status receiver got, as their "type" and "description".
Strings callbackTrail(const testsupport::SimCloud& cloud) {
  // Relies on the simulator listing requests in the order of arrival, since the tests compare
  // whole runs of entries and positions counted from the end.
  Strings trail;
  for (const auto& r : cloud.requestsTo("/callback")) trail.push_back(trailEntry(base::Json::parse(r.body)));
  return trail;
}


// Runs one command at a time through run(), then checks three records of it: the window's events,
// the simulated MFP's state and the requests the cloud got. Settings are process-wide, so the
// fixture changes copies and puts the saved ones back.
class SimTaskEngine : public HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // A skip returns from SetUp with mfp, cloud and dev still null. GoogleTest calls TearDown all
    // the same, so that must not touch them.
    if (!testsupport::requireProgram("python3") || !testsupport::requireProgram("openssl")) GTEST_SKIP();
    mfp = std::make_unique<testsupport::SimMfp>();
    if (mfp->httpPort() != 80) GTEST_SKIP() << "the simulated MFP needs ports 80 and 443 (root)";
    base::Json s;
    s["description"] = simMfpDescription(80, false);
    s["description_ssl"] = simMfpDescription(443, true);
    s["ssl_switch_polls"] = 1;
    s["certificate_creating_polls"] = 1;
    s["xws_password"] = "admin";  // the web service's password is the administrator's
    // SettingEnable "2" is XWS switched on: the test that starts with it off sets "1" and expects
    // "2" to be written.
    s["ryx"]["xws"] = {{"SettingEnable", "2"}, {"WebServerPortNo", "8090"}, {"ClientSocketEnable", "2"},
                       {"ApplicationPortNo", "8091"}};
    mfp->setState(s.dump());
    // The simulator takes its password from the current store settings, so the two sides agree
    // without a second copy of it here.
    cloud = std::make_unique<testsupport::SimCloud>(
        testsupport::SimCloud::Options{.tls = true, .storePassword = dzb::storeSettings().storePassword});
    // Only the CA file and the URL change. The CA file lets the client accept the simulator's own
    // TLS certificate.
    auto store = dzb::storeSettings();
    store.caFile = cloud->caFile().string();
    store.productionStoreUrl = cloud->baseUrl();
    dzb::setStoreSettings(store);
    auto installer = savedInstaller;
    installer.supportEmail = "support@example.org";
    setInstallerSettings(installer);
    dev = makeLibraryDevice(clock);
    // The addresses go into the state before the poster starts, so that even the first message,
    // "start", has somewhere to go.
    dzb::modifyAppState(state, [&](dzb::InstallerAppState& st) {
      st.localServer = cloud->baseUrl();
      st.callbackUrl = cloud->baseUrl() + "/callback";
      st.exitWhenDone = true;
    });
    startCallbackPoster(state, versionText);
    window->entries["mfpAddress"] = mfp->address();
    window->entries["mfpPassword"] = "admin";
  }
  // The saved settings were taken when the fixture was constructed, before SetUp changed anything,
  // so this also works after an early skip.
  void TearDown() override {
    dzb::setStoreSettings(savedStore);
    setInstallerSettings(savedInstaller);
    HomeFixture::TearDown();
  }
  // A failed ASSERT here leaves only run(), not the test that called it, so the caller's own
  // checks still follow.
  void run(CommandKind kind) {
    // Counted before the command starts, so that an earlier quit can't satisfy the wait below: a
    // window with 1 quit has to reach 2.
    const auto quits = window->quits();
    ASSERT_TRUE(runCommand(kind, CommandEnv{&state, &bundle, realTaskServices(*dev), window, window}));
    // This limit is in real time, because the command runs apart from the test; the fake clock
    // shortens only the device's waits.
    ASSERT_TRUE(window->waitFinished(std::chrono::seconds(90)));
    if (dzb::readAppState(state).exitWhenDone) {
      ASSERT_TRUE(window->waitForQuits(quits + 1));  // after the last status posts
    }
    // Gives the poster up to 1000 times 10 ms, about 10 seconds, to empty its queue. Running out
    // of time is no failure here; a missing message shows up when the test compares the trail.
    for (int i = 0; i < 1000 && !noPostPending(state); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Each call parses a fresh snapshot, so a value taken before a run has to be fetched again after
  // it.
  base::Json mfpState() const { return base::Json::parse(mfp->state()); }

  dzb::StoreSettings savedStore = dzb::storeSettings();
  InstallerSettings savedInstaller = installerSettings();
  // A reference, since the poster started in SetUp goes on using the cell after the fixture is
  // gone. GoogleTest constructs a fixture for each test, so each gets a cell of its own.
  dzb::AppStateCell& state = gzelltest::lastingAppState(dzb::InstallerAppState{});
  BundleCell bundle{std::optional<Bundle>(sampleBundle())};
  std::shared_ptr<Recorder> window = std::make_shared<Recorder>();
  // Declared before dev, which is made with it: members are destroyed in reverse order, so the
  // clock outlives the device.
  testsupport::FakeClock clock;
  std::unique_ptr<DeviceLibrary> dev;
  std::unique_ptr<testsupport::SimMfp> mfp;
  std::unique_ptr<testsupport::SimCloud> cloud;
};

TEST_F(SimTaskEngine, WholeInstallThenWholeRemoval) {
  // Opened before the first run, so the password check at the end covers the log of both the
  // install and the removal.
  base::ScopedLogCapture log;
  run(CommandKind::INSTALL);
  auto events = window->events();
  EXPECT_EQ(events.back(), "quit 0") << ::testing::PrintToString(events);
  EXPECT_NE(std::find(events.begin(), events.end(), "done \"Installation complete\""), events.end())
      << ::testing::PrintToString(events);
  auto s = mfpState();
  EXPECT_TRUE(s["xws_packages"].contains("7C1562B4"));
  ASSERT_TRUE(s["xws_apps"].is_array());
  ASSERT_EQ(s["xws_apps"].size(), 1u);
  EXPECT_EQ(s["xws_apps"][0]["AppID"], "7C1562B4");
  EXPECT_EQ(s["reboots"], 1);
  EXPECT_EQ(s["session_key"], nullptr);
  EXPECT_EQ(cloud->requestsTo("/api-1/installer/register-mfps").size(), 1u);
  EXPECT_EQ(callbackTrail(*cloud), installTrail);

  // The same MFP, now on SSL only, gives the store back.
  cloud->clear();
  // A new recorder holds only the removal's events, just as the cleared cloud holds only its
  // requests. The entries made in SetUp belonged to the old window and are needed again.
  window = std::make_shared<Recorder>();
  window->entries["mfpAddress"] = mfp->address();
  window->entries["mfpPassword"] = "admin";
  base::Json ssl;
  // Only the keys named here are replaced. The reboot count goes on from the install's 1, which is
  // why 2 is expected after the removal.
  ssl["description"] = simMfpDescription(443, true);
  // Another maker's application on the MFP, which the removal leaves alone.
  ssl["xws_apps"] = s["xws_apps"];
  ssl["xws_apps"].push_back({{"AppID", "0A1B2C3D"}, {"Name", "Scan Desk"}, {"Version", "3.1"}, {"AppType", "1"},
                             {"State", "1"}, {"VendorName", "Other Maker"}});
  mfp->setState(ssl.dump());
  run(CommandKind::REMOVE);
  events = window->events();
  EXPECT_EQ(events.back(), "quit 0") << ::testing::PrintToString(events);
  EXPECT_NE(std::find(events.begin(), events.end(), "done \"Removal complete\""), events.end())
      << ::testing::PrintToString(events);
  s = mfpState();
  std::vector<std::string> appsLeft;
  for (const auto& app : s["xws_apps"]) appsLeft.push_back(app["AppID"].get<std::string>());
  EXPECT_EQ(appsLeft, std::vector<std::string>{"0A1B2C3D"});
  EXPECT_EQ(s["reboots"], 2);
  EXPECT_EQ(cloud->requestsTo("/api-1/installer/unregister-mfps").size(), 1u);
  const auto trail = callbackTrail(*cloud);
  ASSERT_GE(trail.size(), 4u);
  EXPECT_EQ(trail.front(), "start");
  // With the 28 entries expected below, this is index 24, while "stop" and "exit" are 26 and 27.
  // One entry lies between, so the reboot is reported before the last stage's final message.
  EXPECT_EQ(trail[trail.size() - 4], "reboot");
  EXPECT_EQ(Strings(trail.end() - 2, trail.end()), (Strings{"stop", "exit"}));
  EXPECT_EQ(trail.size(), 1u + 2 * 12 + 1 + 2);  // start, 12 stages twice, reboot, stop, exit

  // The compatibility session's placeholder password never reaches the log.
  const auto password = installerSettings().compatibilityCheckPassword;
  // Searching for an empty string matches at position 0, which would make the loop below fail on
  // every record.
  ASSERT_FALSE(password.empty());
  for (const auto& r : log.handler().records()) EXPECT_EQ(r.message.find(password), std::string::npos) << r.message;
}

// The simulated MFP refuses a wrong password as the device does, and the run
// ends in the "Incorrect Password" dialog, with the MFP left unlocked.
TEST_F(SimTaskEngine, AWrongPasswordIsAnIncorrectPassword) {
  window->entries["mfpPassword"] = "not-the-password";
  run(CommandKind::INSTALL);
  const auto events = window->events();
  EXPECT_NE(std::find(events.begin(), events.end(), "dialog InvalidAdminPassword"), events.end())
      << ::testing::PrintToString(events);
  // The event names only the kind of error, so the title the user sees is checked apart from the
  // run.
  EXPECT_EQ(zellErrorDialog(ZellError(ZellErrorKind::InvalidAdminPassword)).title, "Incorrect Password");
  EXPECT_EQ(mfpState()["session_key"], nullptr);
  const auto trail = callbackTrail(*cloud);
  ASSERT_GE(trail.size(), 3u);
  EXPECT_EQ(Strings(trail.end() - 3, trail.end()), (Strings{"error", "stop", "exit"}));
  // The trail shortens this message to "error", so the kind is looked up in the raw body. Both
  // lists come from the same requests, so the third from the end is the same message.
  const auto errors = cloud->requestsTo("/callback");
  EXPECT_NE(errors[errors.size() - 3].body.find("InvalidAdminPassword"), std::string::npos)
      << errors[errors.size() - 3].body;
}

TEST_F(SimTaskEngine, XwsOffIsSwitchedOnAndTheMfpRebooted) {
  base::Json off;
  off["ryx"]["xws"] = {{"SettingEnable", "1"}, {"WebServerPortNo", "8090"}, {"ClientSocketEnable", "2"},
                       {"ApplicationPortNo", "8091"}};
  mfp->setState(off.dump());
  // Must come before run(), which reads the flag to decide whether to wait for a quit.
  dzb::modifyAppState(state, [](dzb::InstallerAppState& st) { st.exitWhenDone = false; });
  run(CommandKind::INSTALL);
  const auto events = window->events();
  EXPECT_NE(std::find(events.begin(), events.end(), "dialog XWSRestartAfterReboot"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "running 7"), events.end());  // the Reboot row, run early
  const auto s = mfpState();
  EXPECT_EQ(s["reboots"], 1);
  // The last section written repeats the ports and the client socket setting from the state above;
  // only SettingEnable goes from 1 to 2.
  EXPECT_EQ(s["remote_setup_sections"].back(),
            "<XWSSetting><SettingEnable>2</SettingEnable><WebServerPortNo>8090</WebServerPortNo>"
            "<ClientSocketEnable>2</ClientSocketEnable><ApplicationPortNo>8091</ApplicationPortNo></XWSSetting>");
  const auto trail = callbackTrail(*cloud);
  ASSERT_GE(trail.size(), 5u);
  // The reboot comes inside the CheckXWS stage and the run then ends as an error, so the install
  // has to be started again afterwards.
  EXPECT_EQ(Strings(trail.end() - 5, trail.end()),
            (Strings{"status CheckXWS starting", "reboot", "error", "stop", "exit"}));
}

// A loopback listener of the test's own on one port: answers every
// connection with handle(fd) in a thread.
class RawListener {
 public:
  // Nothing is thrown on failure: if the port can't be bound, ok() is false, no thread starts and
  // the test can skip.
  RawListener(const std::string& address, int port, std::function<void(int)> handle) : handle_(std::move(handle)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
    // Started in the constructor's body, when all members exist, because loop() uses clients_,
    // which is declared after thread_.
    if (ok_) thread_ = std::thread([this] { loop(); });
  }
  ~RawListener() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The join comes before the walk over clients_, which loop() fills without a lock.
    if (thread_.joinable()) thread_.join();
    for (int c : clients_) ::close(c);
  }
  bool ok() const { return ok_; }

 private:
  // One thread serves the connections in turn, so a handler that blocks holds up the next one.
  void loop() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // The connection stays open after its handler returns, until the destructor closes it.
      // Handlers therefore shut down their sending side to mark the end of a reply, and one that
      // does nothing leaves the client waiting.
      clients_.push_back(c);
      handle_(c);
    }
  }
  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::function<void(int)> handle_;
  std::thread thread_;
  std::vector<int> clients_;
};

// Reads a request's head, then answers the device description.
void serveDescription(int fd, const std::string& body) {
  // Reads byte by byte up to the blank line that ends the head. If the client closes early the
  // loop ends too, and the reply is still tried.
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::write(fd, reply.data(), reply.size());
  ::shutdown(fd, SHUT_WR);
}

class SimTaskEngineFailures : public TaskFixture {
 protected:
  void SetUp() override {
    TaskFixture::SetUp();
    address = testsupport::processLoopbackAddress();
    auto settings = zell::deviceSettings();
    // A real timeout, cut short so that the test with the silent listener needn't wait long.
    settings.deviceResponseTimeout = std::chrono::milliseconds(300);
    zell::setDeviceSettings(settings);
    dev = makeLibraryDevice(clock);
    window->entries["mfpAddress"] = address;
    window->entries["mfpAdminEmail"] = "";
  }
  void TearDown() override {
    zell::setDeviceSettings(saved);
    TaskFixture::TearDown();
  }
  // Returns the first error message, or "no error", so that a mismatch prints what came instead.
  // The sink is set up before the command so as to miss nothing. EXPECT is used because ASSERT
  // can't return from a function with a result.
  std::string failureOf(CommandKind kind) {
    CallbackSink sink(state);
    EXPECT_TRUE(runCommand(kind, CommandEnv{&state, &bundle, realTaskServices(*dev), window, window}));
    EXPECT_TRUE(window->waitFinished(std::chrono::seconds(60)));
    for (const auto& m : sink.messages())
      if (m.starts_with("CBNotifyError")) return m;
    return "no error";
  }
  zell::DeviceSettings saved = zell::deviceSettings();
  std::string address;
  testsupport::FakeClock clock;
  std::unique_ptr<DeviceLibrary> dev;
};

TEST_F(SimTaskEngineFailures, ClosedPortIsHostNotAvailable) {
  EXPECT_EQ(failureOf(CommandKind::INSTALL), R"(CBNotifyError {cberror = "HostNotAvailable"})");
}

TEST_F(SimTaskEngineFailures, GarbageOnTheTlsPortIsSslNotEnabled) {
  // The description on port 80 points to 443, which leads the device code to try TLS on the
  // listener below.
  RawListener http(address, 80, [](int fd) { serveDescription(fd, simMfpDescription(443, true)); });
  RawListener tls(address, 443, [](int fd) {
    const char garbage[] = "HELLO THIS IS NOT TLS\r\n\r\n";
    (void)!::write(fd, garbage, sizeof garbage - 1);
    ::shutdown(fd, SHUT_WR);
  });
  if (!http.ok() || !tls.ok()) GTEST_SKIP() << "ports 80 and 443 need root";
  EXPECT_EQ(failureOf(CommandKind::REMOVE), R"(CBNotifyError {cberror = "SSLNotEnabled"})");
  EXPECT_NE(std::find(window->events().begin(), window->events().end(), "dialog SSLNotEnabled"),
            window->events().end());
}

TEST_F(SimTaskEngineFailures, ListenerThatNeverAnswersIsUnknownError) {
  // The description sends the client on to port 8080. The connection there succeeds, so the
  // outcome differs from the closed port's HostNotAvailable.
  RawListener http(address, 80, [](int fd) { serveDescription(fd, simMfpDescription(8080, false)); });
  RawListener silent(address, 8080, [](int) {});  // accepts, reads nothing, says nothing
  if (!http.ok() || !silent.ok()) GTEST_SKIP() << "port 80 needs root";
  EXPECT_EQ(failureOf(CommandKind::REMOVE), R"(CBNotifyError {cberror = "UnknownError"})");
}

}  // namespace
}  // namespace gzelltest
