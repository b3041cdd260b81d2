#pragma once
// The status callback's messages and their JSON form.  The poster that sends
// them lives with the installer (src/tasks/Callback).
//
// CallbackMessage = std::variant<CBStatus, CBNotifyStart, CBNotifyStop,
// CBNotifyError, CBNotifyReboot, CBNotifyExit, CBNotifyLangChange>; messages
// order by kind in this order, then field by field.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "base/Json.hpp"
#include "base/Queue.hpp"

namespace dzb {

struct CBStatus {
  bool cbcomplete = false;
  std::int32_t cbstage = 0;
  std::int32_t cbsteps = 0;
  std::string cbdescription;
  std::string cbstatus;
  friend auto operator<=>(const CBStatus&, const CBStatus&) = default;
};
struct CBNotifyStart {
  std::string cbaddress;
  std::string cbemail;
  std::string cbprocess;
  friend auto operator<=>(const CBNotifyStart&, const CBNotifyStart&) = default;
};
struct CBNotifyStop {
  std::string cbprocess;
  friend auto operator<=>(const CBNotifyStop&, const CBNotifyStop&) = default;
};
struct CBNotifyError {
  std::string cberror;
  friend auto operator<=>(const CBNotifyError&, const CBNotifyError&) = default;
};
struct CBNotifyReboot {
  friend auto operator<=>(const CBNotifyReboot&, const CBNotifyReboot&) = default;
};
struct CBNotifyExit {
  friend auto operator<=>(const CBNotifyExit&, const CBNotifyExit&) = default;
};
struct CBNotifyLangChange {
  std::string cbcode;
  std::string cbname;
  friend auto operator<=>(const CBNotifyLangChange&, const CBNotifyLangChange&) = default;
};

using CallbackMessage =
    std::variant<CBStatus, CBNotifyStart, CBNotifyStop, CBNotifyError, CBNotifyReboot, CBNotifyExit, CBNotifyLangChange>;

// The one field two kinds share; base::FieldAccessError("cbprocess") for the others.
const std::string& cbprocess(const CallbackMessage& message);

std::string showsPrec(int prec, const CBStatus& m);
std::string showsPrec(int prec, const CBNotifyStart& m);
std::string showsPrec(int prec, const CBNotifyStop& m);
std::string showsPrec(int prec, const CBNotifyError& m);
std::string showsPrec(int prec, const CBNotifyReboot& m);
std::string showsPrec(int prec, const CBNotifyExit& m);
std::string showsPrec(int prec, const CBNotifyLangChange& m);
std::string showsPrec(int prec, const CallbackMessage& m);

// {"type": "status"|"start"|"stop"|"error"|"reboot"|"exit"|"langswitch", ...}
base::Json callbackToJson(const CallbackMessage& message);

// The most messages that wait for the poster: a run hands over a few dozen;
// a receiver that holds every reply must not make the queue grow for ever.
inline constexpr std::size_t callbackQueueLimit = 1000;

// The poster's queue of messages, taken in the order they were handed over:
// put never waits (it refuses a message while callbackQueueLimit wait
// already), take waits while it is empty.
class CallbackQueue : public base::Queue<CallbackMessage> {
 public:
  CallbackQueue() : Queue(callbackQueueLimit) {}
};

}  // namespace dzb
