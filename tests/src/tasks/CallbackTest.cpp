#include "src/tasks/Callback.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "libdzb/Deskra/Settings.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimCloud.hpp"
#include "tests/src/tasks/LastingState.hpp"

namespace {

using namespace gzell;
using namespace dzb;

bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The log lines with the cause of a failed post, the transport's text in
// parentheses, as "(...)".
std::vector<std::string> withoutCauses(std::vector<std::string> lines) {
  for (auto& line : lines) {
    const auto open = line.find(" failed ");
    const auto from = line.find('(', open == std::string::npos ? line.size() : open);
    const auto to = line.rfind("): ");
    if (from != std::string::npos && to != std::string::npos && to > from) line.replace(from, to + 1 - from, "(...)");
  }
  return lines;
}

TEST(CallbackPoster, WithoutAStatusUrlNothingHappens) {
  AppStateCell& state = gzelltest::lastingAppState();
  startCallbackPoster(state, "1.10.2");
  EXPECT_EQ(state.read().callbackQueue, nullptr);
  sendCallback(state, CBNotifyExit{});
  EXPECT_EQ(state.read().pendingPosts, 0);
}

// A receiver that never answers must not make the queue grow for ever: past
// the limit a message is dropped, uncounted, with a warning; handing it over
// still never waits.
TEST(CallbackPoster, AFullQueueDropsTheMessageUncounted) {
  AppStateCell state{defaultAppState()};
  auto queue = std::make_shared<CallbackQueue>();  // nobody takes
  state.update([&](InstallerAppState& s) { s.callbackQueue = queue; });
  base::ScopedLogCapture log;
  for (std::size_t i = 0; i < callbackQueueLimit + 2; ++i)
    sendCallback(state, CBStatus{false, 1, 1, "CompatCheck", "starting"});
  EXPECT_EQ(state.read().pendingPosts, static_cast<int>(callbackQueueLimit));
  EXPECT_EQ(queue->size(), callbackQueueLimit);
  const auto lines = log.messages("Callback");
  const std::string dropped = "Status message dropped: 1000 messages wait for the status receiver.";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), dropped), 2);
}

class SimCallback : public ::testing::Test {
 protected:
  StoreSettings saved = storeSettings();
  testsupport::SimCloud sim{{.tls = true, .storePassword = storeSettings().storePassword}};
  // The poster thread lives for the rest of the process; so does its cell.
  AppStateCell& state = gzelltest::lastingAppState();

  void SetUp() override {
    StoreSettings s = storeSettings();
    s.caFile = sim.caFile().string();
    setStoreSettings(s);
  }
  void TearDown() override {
    EXPECT_TRUE(waitUntil([&] { return noPostPending(state); }));
    setStoreSettings(saved);
  }
  void setResponseTimeout(std::chrono::milliseconds limit) {
    StoreSettings s = storeSettings();
    s.responseTimeout = limit;
    setStoreSettings(s);
  }
  void start(const std::string& url) {
    state.update([&](InstallerAppState& s) { s.callbackUrl = url; });
    startCallbackPoster(state, "1.10.2");
  }
};

TEST_F(SimCallback, PostsEveryMessageAsJson) {
  start(sim.baseUrl() + "/callback?run=7");
  ASSERT_NE(state.read().callbackQueue, nullptr);
  sendCallback(state, CBNotifyStart{"10.0.0.5", "a@b.example", "install"});
  // Pending from the hand-over on: an --exit waiter cannot miss it.
  EXPECT_GE(state.read().pendingPosts, 1);
  ASSERT_TRUE(waitUntil([&] { return noPostPending(state); }));
  sendCallback(state, CBStatus{false, 1, 1, "CompatCheck", "starting"});
  sendCallback(state, CBNotifyExit{});
  ASSERT_TRUE(waitUntil([&] { return noPostPending(state) && sim.requestsTo("/callback").size() == 3; }));

  const auto posts = sim.requestsTo("/callback");
  EXPECT_EQ(posts[0].body, R"({"address":"10.0.0.5","email":"a@b.example","process":"install","type":"start"})");
  const std::vector<std::string> later = {posts[1].body, posts[2].body};  // in the order handed over
  EXPECT_EQ(later, (std::vector<std::string>{
                       R"({"complete":false,"description":"CompatCheck","stage":1,"status":"starting","steps":1,"type":"status"})",
                       R"({"type":"exit"})"}));
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].query, "run=7");
  std::vector<std::pair<std::string, std::string>> headers = posts[0].headers;
  std::erase_if(headers, [](const auto& h) { return h.first == "Host" || h.first == "Content-Length"; });
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{
                         {"User-Agent", "deskra-bazaro-installer/1.10.2"}, {"Content-Type", "application/json"}}));
}

// A status URL with a user name and password: the posts go without them
// (libcurl would send them as Basic authentication), and the start says so
// once, naming the URL without them.
TEST_F(SimCallback, UserInformationOfTheStatusUrlIsNeverSent) {
  base::ScopedLogCapture log;
  const std::string base = sim.baseUrl();
  start("https://bob:s3cret@" + base.substr(base.find("://") + 3) + "/callback");
  sendCallback(state, CBNotifyReboot{});
  ASSERT_TRUE(waitUntil([&] { return noPostPending(state) && sim.requestsTo("/callback").size() == 1; }));
  const auto headers = sim.requestsTo("/callback")[0].headers;
  EXPECT_TRUE(std::none_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Authorization"; }))
      << ::testing::PrintToString(headers);
  auto lines = log.messages("Callback");
  std::erase_if(lines, [](const std::string& l) { return !l.starts_with("The status URL"); });
  EXPECT_EQ(lines, std::vector<std::string>{"The status URL " + base + "/callback carries a user name or password: "
                                            "they are not used, status messages are posted without them."});
}

TEST_F(SimCallback, LogsCountAndReplyAtDebug) {
  base::ScopedLogCapture log;
  sim.setState(R"({"callback_reply": {"status": 500, "body": "bad"}})");
  start(sim.baseUrl() + "/callback");
  sendCallback(state, CBNotifyReboot{});
  ASSERT_TRUE(waitUntil([&] { return noPostPending(state); }));
  EXPECT_EQ(log.messages("Callback"),
            (std::vector<std::string>{"Pending Count ++ 1", "Response from service: bad", "Pending Count -- 0"}));
}

// A failed post loses its message; the first failure of a run is logged at
// WARNING, naming the receiver (without the user information or the query of
// the status URL) and the transport's cause, before the count goes down.  A
// run's start message starts the next run.
TEST_F(SimCallback, FailedPostsAreDroppedAndTheFirstOfARunIsLogged) {
  base::ScopedLogCapture log;
  sim.script(R"({"path": "/callback", "reset": true, "count": -1})");
  const std::string receiver = sim.baseUrl() + "/callback";
  start("https://user:secret@" + receiver.substr(std::string("https://").size()) + "?token=t0k3n");
  ASSERT_EQ(log.messages("Callback").size(), 1u);  // the start's warning that the user information is not used
  EXPECT_EQ(log.messages("Callback")[0].find("secret"), std::string::npos);
  log.handler().clear();
  const std::string failed = "Status receiver " + receiver + " failed (...): 1 status message not confirmed.";
  sendCallback(state, CBNotifyError{"UnknownError"});
  ASSERT_TRUE(waitUntil([&] { return noPostPending(state); }));
  EXPECT_EQ(withoutCauses(log.messages("Callback")),
            (std::vector<std::string>{"Pending Count ++ 1", failed, "Pending Count -- 0"}));
  for (const auto& line : log.messages("Callback")) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("t0k3n"), std::string::npos) << line;
  }
  // The cause in the client's plain words, as every failed connection has it.
  const auto firstLines = log.messages("Callback");
  ASSERT_EQ(firstLines.size(), 3u);
  EXPECT_THAT(firstLines[1], testing::AnyOf(testing::HasSubstr("(connection reset)"),
                                       testing::HasSubstr("(connection broken ("),
                                       testing::HasSubstr("(the server closed the connection without a reply)")));

  log.handler().clear();
  sendCallback(state, CBNotifyStop{"install"});  // the same run: not logged again
  sendCallback(state, CBNotifyStart{"10.0.0.5", "", "remove"});
  sendCallback(state, CBNotifyExit{});
  ASSERT_TRUE(waitUntil([&] { return noPostPending(state) && sim.requestsTo("/callback").size() == 4; }));
  auto lines = withoutCauses(log.messages("Callback"));
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("Pending Count"); });
  EXPECT_EQ(lines, std::vector<std::string>{failed});
}

// The end of an --exit run with its last messages handed over: a receiver
// that answers, however slowly, gets every message in order; once the end
// waits, the first post that fails gives up the messages still waiting, so a
// receiver that never answers holds the end for one post's time limit only.
TEST_F(SimCallback, AtTheRunsEndTheFirstFailedPostGivesUpTheRest) {
  // Far longer than a hand-over: the end is marked before any post fails.
  // Each case's scripts are used up by its own posts.
  setResponseTimeout(std::chrono::seconds(3));
  const std::vector<CallbackMessage> run = {
      CBNotifyStart{"10.0.0.5", "a@b.example", "install"}, CBStatus{false, 1, 3, "CompatCheck", "starting"},
      CBStatus{true, 1, 3, "CompatCheck", "ok"},           CBNotifyError{"UnknownError"},
      CBNotifyStop{"install"},                              CBNotifyExit{}};
  const std::string receiver = sim.baseUrl() + "/callback";
  const std::string waits = "The run has ended; it waits for 6 status messages to reach status receiver " +
                            receiver + " (until they are posted or a post fails).";
  struct Case {
    std::vector<std::string> scripts;
    std::size_t posts;  // what the receiver gets
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      // Never answers: the first post times out, the other five are given up.
      {{R"({"path": "/callback", "silent": true})"},
       1,
       {waits, "Status receiver " + receiver +
                   " failed after the run's end (...): 5 status messages waiting given up; 1 status message of "
                   "this run not confirmed, 5 not sent."}},
      // Answers the first post late, then drops the connection.
      {{R"({"path": "/callback", "delay": 2, "status": 200, "body": "ok"})",
        R"({"path": "/callback", "reset": true})"},
       2,
       {waits, "Status receiver " + receiver +
                   " failed after the run's end (...): 4 status messages waiting given up; 1 status message of "
                   "this run not confirmed, 4 not sent."}},
      // Answers every post slowly, within the time limit: nothing is lost.
      {{R"({"path": "/callback", "delay": 0.3, "status": 200, "body": "ok", "count": 6})"}, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripts.front());
    AppStateCell& posting = gzelltest::lastingAppState();
    sim.clear();
    for (const auto& script : c.scripts) sim.script(script);
    base::ScopedLogCapture log;
    posting.update([&](InstallerAppState& s) { s.callbackUrl = receiver; });
    startCallbackPoster(posting, "1.10.2");
    for (const auto& m : run) sendCallback(posting, m);
    ASSERT_TRUE(beginEndOfRunWait(posting));
    ASSERT_TRUE(waitUntil([&] { return noPostPending(posting); }));
    const auto posts = sim.requestsTo("/callback");
    ASSERT_EQ(posts.size(), c.posts);
    for (std::size_t i = 0; i < posts.size(); ++i) EXPECT_EQ(posts[i].body, base::writeJson(callbackToJson(run[i])));
    auto lines = withoutCauses(log.messages("Callback"));
    std::erase_if(lines,
                  [](const std::string& l) { return l.starts_with("Pending Count") || l.starts_with("Response"); });
    if (c.log.empty()) {
      EXPECT_EQ(lines.size(), 1u);  // the wait's notice only
    } else {
      EXPECT_EQ(lines, c.log);
    }
  }
}

TEST(CallbackPoster, ExitWaitsForPendingPosts) {
  struct CountingClock : platform::Clock {
    AppStateCell* state = nullptr;
    int sleeps = 0;
    std::chrono::system_clock::time_point now() const override { return {}; }
    void sleepFor(std::chrono::microseconds d) override {
      EXPECT_EQ(d, std::chrono::microseconds(500));
      if (++sleeps == 3) state->update([](InstallerAppState& s) { s.pendingPosts = 0; });
    }
  } clock;
  AppStateCell state{defaultAppState()};
  clock.state = &state;
  waitForPendingPosts(state, clock);
  EXPECT_EQ(clock.sleeps, 0);
  state.update([](InstallerAppState& s) { s.pendingPosts = 2; });
  waitForPendingPosts(state, clock);
  EXPECT_EQ(clock.sleeps, 3);
}

// What an end that cuts the posts short says of them: the post whose reply
// has not come is not confirmed (it may have reached the receiver), the ones
// behind it were not sent.
TEST(CallbackPoster, TheUndeliveredTextTellsAPostUnansweredFromOnesNotSent) {
  std::optional<testsupport::HeldPort> listening(std::in_place, testsupport::HeldPort::Mode::Listening);  // takes posts, never answers
  const std::string receiver = "http://" + listening->hostAndPort() + "/cb";
  AppStateCell& posting = gzelltest::lastingAppState();
  posting.update([&](InstallerAppState& s) { s.callbackUrl = receiver; });
  EXPECT_EQ(undeliveredPostsText(posting), "");
  startCallbackPoster(posting, "1.10.2");
  for (const CallbackMessage& m : {CallbackMessage(CBNotifyStop{"install"}), CallbackMessage(CBNotifyExit{})})
    sendCallback(posting, m);
  ASSERT_TRUE(waitUntil([&] { return listening->connectionWaiting(); }));
  EXPECT_EQ(undeliveredPostsText(posting),
            "1 status message for status receiver " + receiver + " not confirmed, 1 not sent");
  // The post fails once the port is gone, and the end gives up the message
  // behind it: the poster is idle before the test ends, so that it never
  // runs under the exit of the test's process.
  ASSERT_TRUE(beginEndOfRunWait(posting));
  listening.reset();
  ASSERT_TRUE(waitUntil([&] { return noPostPending(posting); }));

  // No post under way: every message counted waits.
  AppStateCell waiting{defaultAppState()};
  waiting.update([&](InstallerAppState& s) {
    s.callbackUrl = receiver;
    s.pendingPosts = 2;
  });
  EXPECT_EQ(undeliveredPostsText(waiting), "2 status messages for status receiver " + receiver + " not sent");
  waiting.update([](InstallerAppState& s) {
    s.pendingPosts = 1;
    s.postUnanswered = true;
  });
  EXPECT_EQ(undeliveredPostsText(waiting), "1 status message for status receiver " + receiver + " not confirmed");
}

TEST(CallbackPoster, BadStatusUrlsSendNothingAndEndCounted) {
  // A port of the test's own: a post that went out would wait there.
  const testsupport::HeldPort listening(testsupport::HeldPort::Mode::Listening);
  const std::string address = listening.hostAndPort();
  const std::pair<std::string, std::string> cases[] = {
      {"ftp://" + address + "/x", "ftp://" + address + "/x"},
      {"no url at all", "no url at all"},
      // A "/" in the password: no URL libcurl takes, and a logged form that
      // looks sound.
      {"https://bob:se/cret@" + address + "/x", "https://" + address + "/x (its user name and password not shown)"},
  };
  for (const auto& [url, logged] : cases) {
    AppStateCell& state = gzelltest::lastingAppState();
    state.update([&](InstallerAppState& s) { s.callbackUrl = url; });
    base::ScopedLogCapture log;
    startCallbackPoster(state, "1.10.2");
    // No poster: nothing waits for it, and the run's end says nothing of
    // messages on their way to it.
    EXPECT_FALSE(readAppState(state).callbackQueue) << url;
    sendCallback(state, CBNotifyExit{});
    sendCallback(state, CBNotifyReboot{});
    EXPECT_EQ(readAppState(state).pendingPosts, 0) << url;
    EXPECT_FALSE(beginEndOfRunWait(state)) << url;
    EXPECT_FALSE(listening.connectionWaiting()) << url;
    // Said once, at the start.
    auto lines = log.messages("Callback");
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("Pending Count"); });
    EXPECT_EQ(lines,
              std::vector<std::string>{"The status URL " + logged +
                                       " is no valid http or https URL: no status message is posted to it."});
  }
}

}  // namespace
