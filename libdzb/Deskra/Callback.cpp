/*
 * Turns status messages into two outputs: a record-style text form and a JSON object. Both start
 * from the variant and let std::visit pick the overload for the kind it holds, so a further kind
 * needs one overload in each set. Nothing here keeps state or sends anything; the functions only
 * read the message passed in.
 */
#include "libdzb/Deskra/Callback.hpp"

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace dzb {

// The result refers to a string inside message, so it must not outlive it; a temporary argument
// would leave it dangling.
const std::string& cbprocess(const CallbackMessage& message) {
  if (const auto* start = std::get_if<CBNotifyStart>(&message)) return start->cbprocess;
  if (const auto* stop = std::get_if<CBNotifyStop>(&message)) return stop->cbprocess;
  throw base::FieldAccessError("cbprocess");
}

std::string showsPrec(int prec, const CBStatus& m) {
  return base::RecordShow("CBStatus")
      .field("cbcomplete", m.cbcomplete)
      .field("cbstage", m.cbstage)
      .field("cbsteps", m.cbsteps)
      .field("cbdescription", m.cbdescription)
      .field("cbstatus", m.cbstatus)
      .str(prec);
}
std::string showsPrec(int prec, const CBNotifyStart& m) {
  return base::RecordShow("CBNotifyStart")
      .field("cbaddress", m.cbaddress)
      .field("cbemail", m.cbemail)
      .field("cbprocess", m.cbprocess)
      .str(prec);
}
std::string showsPrec(int prec, const CBNotifyStop& m) {
  return base::RecordShow("CBNotifyStop").field("cbprocess", m.cbprocess).str(prec);
}
std::string showsPrec(int prec, const CBNotifyError& m) {
  return base::RecordShow("CBNotifyError").field("cberror", m.cberror).str(prec);
}
std::string showsPrec(int, const CBNotifyReboot&) { return "CBNotifyReboot"; }
std::string showsPrec(int, const CBNotifyExit&) { return "CBNotifyExit"; }
std::string showsPrec(int prec, const CBNotifyLangChange& m) {
  return base::RecordShow("CBNotifyLangChange").field("cbcode", m.cbcode).field("cbname", m.cbname).str(prec);
}
std::string showsPrec(int prec, const CallbackMessage& m) {
  // The overload for the exact kind beats conversion to the variant. Without one, the call would
  // still compile, convert back to CallbackMessage and recurse without end.
  return std::visit([&](const auto& kind) { return showsPrec(prec, kind); }, m);
}

namespace {

// A kind with no overload here stops the build at std::visit.
struct ToJson {
  base::Json operator()(const CBStatus& m) const {
    return {{"type", "status"},         {"complete", m.cbcomplete},      {"stage", m.cbstage},
            {"steps", m.cbsteps},       {"description", m.cbdescription}, {"status", m.cbstatus}};
  }
  base::Json operator()(const CBNotifyStart& m) const {
    return {{"type", "start"}, {"address", m.cbaddress}, {"email", m.cbemail}, {"process", m.cbprocess}};
  }
  base::Json operator()(const CBNotifyStop& m) const { return {{"type", "stop"}, {"process", m.cbprocess}}; }
  // The text goes out under "details", since "error" is already the type.
  base::Json operator()(const CBNotifyError& m) const { return {{"type", "error"}, {"details", m.cberror}}; }
  // The outer braces make one pair an object; with a single set it would be the array ["type",
  // "reboot"].
  base::Json operator()(const CBNotifyReboot&) const { return {{"type", "reboot"}}; }
  base::Json operator()(const CBNotifyExit&) const { return {{"type", "exit"}}; }
  base::Json operator()(const CBNotifyLangChange& m) const {
    return {{"type", "langswitch"}, {"code", m.cbcode}, {"name", m.cbname}};
  }
};

}  // namespace

base::Json callbackToJson(const CallbackMessage& message) { return std::visit(ToJson{}, message); }

}  // namespace dzb
