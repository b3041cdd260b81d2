#include "src/tasks/Callback.hpp"

#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "base/Log.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"
#include "libzell/Network/HttpClient.hpp"

namespace gzell {
namespace {

const base::Logger logger(callbackLoggerName);

// With postEnded, the post under way has ended (in the same step, so that a
// reader never counts an ended post as unanswered or the reverse).
void changePending(dzb::AppStateCell& state, int delta, bool postEnded = false) {
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) {
    s.pendingPosts += delta;
    if (postEnded) s.postUnanswered = false;
    logger.debug(std::string(delta > 0 ? "Pending Count ++ " : "Pending Count -- ") + std::to_string(s.pendingPosts));
  });
}

void exchange(const std::string& version, const std::string& url, const dzb::CallbackMessage& message) {
  dzb::StoreRequest request;
  request.method = "POST";
  request.url = url;
  request.version = version;
  request.authenticate = false;
  request.ownHeaders = {dzb::jsonContentType()};
  request.body = base::writeJson(dzb::callbackToJson(message));
  request.acceptGzip = false;
  // A failed post is logged by the poster, once a run, not at every post.
  const zell::http::ExpectedFailures loggedByThePoster;
  const zell::http::Response reply = dzb::sendStoreRequest(request);
  logger.debug("Response from service: " + reply.body);
}

std::string messages(std::size_t n) { return std::to_string(n) + (n == 1 ? " status message" : " status messages"); }

// A failed post, with failedInRun the failures of the current run so far
// (this one included): each a message sent, or tried, whose reply did not
// come, so not confirmed (it may have reached the receiver).  Until an --exit run's end waits, only the run's first
// failure is logged; once it waits, the messages still waiting are given up
// (and logged, once).  Gives how many were given up.
std::size_t afterFailedPost(dzb::AppStateCell& state, dzb::CallbackQueue& queue, const std::string& receiver,
                            const std::string& cause, std::size_t failedInRun) {
  const bool ended = dzb::modifyAppState(state, [](dzb::InstallerAppState& s) {
    const bool waiting = s.endOfRunWait;
    s.endOfRunWait = false;
    return waiting;
  });
  if (!ended) {
    if (failedInRun == 1)
      logger.warning("Status receiver " + receiver + " failed (" + cause + "): " + messages(1) + " not confirmed.");
    return 0;
  }
  const std::size_t givenUp = queue.clear();
  try {  // the count of the messages given up must go down whatever happens here
    logger.warning("Status receiver " + receiver + " failed after the run's end (" + cause + "): " +
                   messages(givenUp) + " waiting given up; " + messages(failedInRun) + " of this run not confirmed" +
                   (givenUp > 0 ? ", " + std::to_string(givenUp) + " not sent" : "") + ".");
  } catch (...) {
    ignoreCallbackError(std::current_exception());
  }
  return givenUp;
}

void posterLoop(dzb::AppStateCell& state, std::shared_ptr<dzb::CallbackQueue> queue, std::string version,
                std::string url) {
  const std::string receiver = zell::http::urlForLog(url);
  // A cut run's end holds every other request, but waits for these posts.
  const zell::http::TransfersAtTheEnd postsGoOn;
  std::size_t failedInRun = 0;
  // One post after the other, so that the receiver sees a run's messages in
  // the order they were handed over.  A post's count goes down only after
  // its failure is logged: the --exit wait may end the program at 0.
  for (;;) {
    std::size_t done = 0;
    try {
      const dzb::CallbackMessage message = queue->take();
      done = 1;
      dzb::modifyAppState(state, [](dzb::InstallerAppState& s) { s.postUnanswered = true; });
      if (std::holds_alternative<dzb::CBNotifyStart>(message)) failedInRun = 0;
      if (const auto failure = postCallbackMessage(version, url, message))
        done += afterFailedPost(state, *queue, receiver, *failure, ++failedInRun);
    } catch (...) {
      ignoreCallbackError(std::current_exception());
    }
    try {
      if (done > 0) changePending(state, -static_cast<int>(done), true);
    } catch (...) {
      ignoreCallbackError(std::current_exception());
    }
  }
}

// The status URL the poster posts to: the URL given, without a user name
// and password (status posts carry no authentication, and libcurl would send
// them as Basic authentication, over http in the clear); nothing for a URL
// that cannot be used.  Either is said once, here.
std::optional<std::string> statusUrlToPost(const std::string& given) {
  try {
    auto bare = zell::http::urlWithoutUserInfo(given);
    if (!bare) return given;
    logger.warning("The status URL " + zell::http::urlForLog(given) +
                   " carries a user name or password: they are not used, status messages are posted without them.");
    return *bare;
  } catch (const zell::http::HttpClientError& e) {
    // No poster runs and nothing is posted; without this line a mistyped
    // URL would leave no trace.  The logged form may look sound
    // where the fault is in the user name or password it leaves out ("/" or
    // "?" in a password): the line says that they are not shown.
    if (e.kind() == zell::http::HttpClientError::Kind::InvalidUrl) {
      logger.warning("The status URL " + zell::http::urlForLogNamingHidden(given) +
                     " is no valid http or https URL: no status message is posted to it.");
    } else {
      logger.warning("The status URL " + zell::http::urlForLog(given) + " cannot be used (" + e.cause() +
                     "): no status message is posted to it.");
    }
    return std::nullopt;
  }
}

}  // namespace

void ignoreCallbackError(std::exception_ptr) noexcept {}

void startCallbackPoster(dzb::AppStateCell& state, const std::string& version) {
  const dzb::InstallerAppState snapshot = dzb::readAppState(state);
  if (!snapshot.callbackUrl) return;
  // No poster for a URL that cannot be used: no message waits for it.
  const std::optional<std::string> url = statusUrlToPost(*snapshot.callbackUrl);
  if (!url) return;
  auto queue = std::make_shared<dzb::CallbackQueue>();
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) { s.callbackQueue = queue; });
  std::thread(posterLoop, std::ref(state), queue, version, *url).detach();
}

void sendCallback(dzb::AppStateCell& state, const dzb::CallbackMessage& message) {
  try {
    const bool exit = std::holds_alternative<dzb::CBNotifyExit>(message);
    // Counted and queued in one step: a waiter for the last posts cannot see
    // the count at 0 while the message waits, and nothing is queued once a
    // cut run's end takes the exit message alone.  put never waits.
    const std::optional<bool> queued = dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) -> std::optional<bool> {
      if (!s.callbackQueue || (s.onlyExitMessage && !exit)) return std::nullopt;
      logger.debug("Pending Count ++ " + std::to_string(s.pendingPosts + 1));
      if (!s.callbackQueue->put(message)) {
        logger.debug("Pending Count -- " + std::to_string(s.pendingPosts));
        return false;
      }
      ++s.pendingPosts;
      return true;
    });
    if (queued == false)
      logger.warning("Status message dropped: " + std::to_string(dzb::callbackQueueLimit) +
                     " messages wait for the status receiver.");
  } catch (...) {
    ignoreCallbackError(std::current_exception());
  }
}

std::optional<std::string> postCallbackMessage(const std::string& version, const std::string& url,
                                               const dzb::CallbackMessage& message) noexcept {
  try {
    exchange(version, url, message);
    return std::nullopt;
  } catch (const zell::http::HttpClientError& e) {
    if (e.kind() == zell::http::HttpClientError::Kind::InvalidUrl) return std::nullopt;  // nothing was sent
    return e.cause();
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown error");
  }
}

bool noPostPending(const dzb::AppStateCell& state) { return dzb::readAppState(state).pendingPosts <= 0; }

bool beginEndOfRunWait(dzb::AppStateCell& state) {
  const auto [pending, url] = dzb::modifyAppState(state, [](dzb::InstallerAppState& s) {
    s.endOfRunWait = s.pendingPosts > 0;
    return std::pair(s.pendingPosts, s.callbackUrl.value_or(""));
  });
  if (pending <= 0) return false;
  logger.notice("The run has ended; it waits for " + messages(static_cast<std::size_t>(pending)) +
                " to reach status receiver " + zell::http::urlForLog(url) + " (until they are posted or a post fails).");
  return true;
}

std::string undeliveredPostsText(const dzb::AppStateCell& state) noexcept {
  try {
    const dzb::InstallerAppState snapshot = dzb::readAppState(state);
    if (snapshot.pendingPosts <= 0) return "";
    const std::size_t unanswered = snapshot.postUnanswered ? 1 : 0;
    const std::size_t unsent = static_cast<std::size_t>(snapshot.pendingPosts) - unanswered;
    const std::string receiver = " for status receiver " + zell::http::urlForLog(snapshot.callbackUrl.value_or(""));
    if (unanswered == 0) return messages(unsent) + receiver + " not sent";
    return messages(unanswered) + receiver + " not confirmed" + (unsent > 0 ? ", " + std::to_string(unsent) + " not sent" : "");
  } catch (...) {
    return "";
  }
}

void waitForPendingPosts(const dzb::AppStateCell& state, platform::Clock& clock) {
  while (!noPostPending(state)) clock.sleepFor(std::chrono::microseconds(500));
}

}  // namespace gzell
