#include "src/tasks/Callback.hpp"

#include <memory>
#include <thread>

#include "base/Log.hpp"
#include "libdzb/Deskra/StoreRequest.hpp"

namespace gzell {
namespace {

const base::Logger logger(callbackLoggerName);

void changePending(dzb::AppStateCell& state, int delta) {
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) {
    s.pendingPosts += delta;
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
  const zell::http::Response reply = dzb::sendStoreRequest(request);
  logger.debug("Response from service: " + reply.body);
}

void posterLoop(dzb::AppStateCell& state, std::shared_ptr<dzb::CallbackQueue> queue, std::string version,
                std::string url) {
  // One post after the other, so that the receiver sees a run's messages in
  // the order they were handed over.
  for (;;) postCallbackMessage(state, version, url, queue->take());
}

}  // namespace

void ignoreCallbackError(std::exception_ptr) noexcept {}

void startCallbackPoster(dzb::AppStateCell& state, const std::string& version) {
  const dzb::InstallerAppState snapshot = dzb::readAppState(state);
  if (!snapshot.callbackUrl) return;
  auto queue = std::make_shared<dzb::CallbackQueue>();
  dzb::modifyAppState(state, [&](dzb::InstallerAppState& s) { s.callbackQueue = queue; });
  std::thread(posterLoop, std::ref(state), queue, version, *snapshot.callbackUrl).detach();
}

void sendCallback(dzb::AppStateCell& state, const dzb::CallbackMessage& message) {
  try {
    const std::shared_ptr<dzb::CallbackQueue> queue = dzb::readAppState(state).callbackQueue;
    if (!queue) return;
    // Counted before it is queued, so that a waiter for the last posts
    // cannot see the count at 0 while the message waits.
    changePending(state, +1);
    bool queued = false;
    try {
      queued = queue->put(message);
    } catch (...) {
      changePending(state, -1);
      throw;
    }
    if (!queued) {
      changePending(state, -1);
      logger.warning("Status message dropped: " + std::to_string(dzb::callbackQueueLimit) +
                     " messages wait for the status receiver.");
    }
  } catch (...) {
    ignoreCallbackError(std::current_exception());
  }
}

void postCallbackMessage(dzb::AppStateCell& state, const std::string& version, const std::string& url,
                         const dzb::CallbackMessage& message) noexcept {
  try {
    exchange(version, url, message);
  } catch (...) {
    ignoreCallbackError(std::current_exception());
  }
  try {
    changePending(state, -1);
  } catch (...) {
    ignoreCallbackError(std::current_exception());
  }
}

bool noPostPending(const dzb::AppStateCell& state) { return dzb::readAppState(state).pendingPosts <= 0; }

void waitForPendingPosts(const dzb::AppStateCell& state, platform::Clock& clock) {
  while (!noPostPending(state)) clock.sleepFor(std::chrono::microseconds(500));
}

}  // namespace gzell
