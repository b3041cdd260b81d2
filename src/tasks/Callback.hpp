#pragma once
// The status callback poster: with --callback, every status message handed to
// sendCallback is posted as JSON to the status URL by the poster thread, one
// after the other in the order they were handed over.  The hand-over puts
// the message into the poster's queue and never waits, so the GUI thread and
// a thread holding the GDK lock may send: a receiver that is slow to answer
// holds only the poster.  A message counts in the state's pendingPosts from
// the moment it is handed over until its post has ended, whatever the
// outcome, or it is given up, so that the --exit handling can wait for the
// last messages.
//
// That wait is bounded for a receiver that fails: once an --exit run has
// ended (beginEndOfRunWait), the first post that fails (time-out, refused,
// TLS ...) gives up the messages still waiting, so a receiver that never
// answers holds the end for one post's time limit at most.  A receiver that
// answers, however slowly, still gets every message in order.  The first
// failed post of a run and the messages given up are logged at WARNING,
// naming the receiver, the cause and how many messages were not confirmed
// (posted without a reply) and not sent (given up).

#include <exception>
#include <optional>
#include <string>

#include "libdzb/Deskra/AppState.hpp"
#include "libdzb/Deskra/Callback.hpp"
#include "platform/Clock.hpp"

namespace gzell {

inline const std::string callbackLoggerName = "Callback";

// When the state holds a status URL: makes the queue, stores it in the
// state and starts the poster thread, which posts to the URL without its
// user name and password (a WARNING says so).  Otherwise nothing.  The state cell
// must outlive the program's threads.
void startCallbackPoster(dzb::AppStateCell& state, const std::string& version);

// Hands a message to the poster without waiting; nothing without a poster,
// and nothing but the "exit" message once the state's onlyExitMessage is set.
// A message that finds callbackQueueLimit messages waiting is dropped (logged
// at WARNING) and not counted.  Never fails.
void sendCallback(dzb::AppStateCell& state, const dzb::CallbackMessage& message);

// Discards an error of the status callback.
void ignoreCallbackError(std::exception_ptr error) noexcept;

// Posts one message (POST, User-Agent and Content-Type: application/json, no
// proxy, no authentication) and logs the reply body at DEBUG.  Gives the
// cause of a failed post (the transport's error text, without the URL); none
// when the receiver answered, whatever its status, and none when the URL
// makes no post.  Never fails; pendingPosts is left to the caller.
std::optional<std::string> postCallbackMessage(const std::string& version, const std::string& url,
                                               const dzb::CallbackMessage& message) noexcept;

// Whether the state's pendingPosts is 0 or less.
bool noPostPending(const dzb::AppStateCell& state);

// The end of an --exit run, once its last messages are handed over: when
// posts are pending, from now on the first post that fails gives up the
// messages still waiting; logs at NOTICE what the end waits for, and gives
// true.  Gives false when no post is pending.  Never waits.
bool beginEndOfRunWait(dzb::AppStateCell& state);

// For the log line of an end that cuts the posts short, the URL as logged:
// "1 status message for status receiver URL not confirmed" for the post
// whose reply has not come (", N not sent" after it for those still
// waiting), "N status messages for status receiver URL not sent" when none
// is under way; "" when no post is pending.  Never fails.
std::string undeliveredPostsText(const dzb::AppStateCell& state) noexcept;

// Returns once no post is pending, looking again every 500 microseconds
// (the --exit handling, after it handed in the exit message).  It waits for
// the network: never on the GUI thread nor under the GDK lock.
void waitForPendingPosts(const dzb::AppStateCell& state, platform::Clock& clock);

}  // namespace gzell
