/*
 * Pins down the exact text and order of the callback messages: their JSON form, their comparison,
 * their shown form and the accessor shared by two of them. The messages are alternatives of one
 * CallbackMessage type, so most checks wrap a concrete message in it first. The JSON is compared
 * as a whole string, which fixes member order and escaping as well as the values.
 */
#include "libdzb/Deskra/Callback.hpp"

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "base/Show.hpp"

namespace {

using namespace dzb;

TEST(CallbackMessage, JsonForms) {
  struct Case {
    CallbackMessage message;
    std::string json;
  };
  const std::vector<Case> cases = {
      {CBNotifyReboot{}, R"({"type":"reboot"})"},
      {CBNotifyExit{}, R"({"type":"exit"})"},
      {CBNotifyStop{"remove"}, R"({"process":"remove","type":"stop"})"},
      {CBStatus{false, 0, -1, "", ""},
       R"({"complete":false,"description":"","stage":0,"status":"","steps":-1,"type":"status"})"},
      {CBStatus{true, 3, 8, "SSLCheck", "ok"},
       R"({"complete":true,"description":"SSLCheck","stage":3,"status":"ok","steps":8,"type":"status"})"},
      {CBNotifyStart{"10.0.0.5", "a@b.example", "install"},
       R"({"address":"10.0.0.5","email":"a@b.example","process":"install","type":"start"})"},
      {CBNotifyError{"q\"b\\l\nt\t\x01/"}, R"({"details":"q\"b\\l\nt\t\u0001/","type":"error"})"},
      {CBNotifyLangChange{"ja_JP.UTF-8", "日本語"}, R"({"code":"ja_JP.UTF-8","name":"日本語","type":"langswitch"})"},
      {CBNotifyError{"x\xED\xB0\x80"}, "{\"details\":\"x\xEF\xBF\xBD\",\"type\":\"error\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::writeJson(callbackToJson(c.message)), c.json);
}

TEST(CallbackMessage, OrderTextFormAndSharedField) {
  // The kind of message decides before any field does: a status with high values still sorts below
  // an empty start message. Fields count only between messages of one kind, as with "install" and
  // "remove" below.
  EXPECT_LT(CallbackMessage(CBStatus{true, 9, 9, "z", "z"}), CallbackMessage(CBNotifyStart{}));
  EXPECT_LT(CallbackMessage(CBNotifyReboot{}), CallbackMessage(CBNotifyExit{}));
  EXPECT_LT(CallbackMessage(CBNotifyExit{}), CallbackMessage(CBNotifyLangChange{}));
  EXPECT_EQ(CallbackMessage(CBNotifyStop{"install"}), CallbackMessage(CBNotifyStop{"install"}));
  EXPECT_LT(CallbackMessage(CBNotifyStop{"install"}), CallbackMessage(CBNotifyStop{"remove"}));

  EXPECT_EQ(base::show(CallbackMessage(CBStatus{false, 1, -2, "CompatCheck", "starting"})),
            R"(CBStatus {cbcomplete = False, cbstage = 1, cbsteps = -2, cbdescription = "CompatCheck", cbstatus = "starting"})");
  EXPECT_EQ(base::show(CallbackMessage(CBNotifyReboot{})), "CBNotifyReboot");
  EXPECT_EQ(base::show(CallbackMessage(CBNotifyLangChange{"en", "English"})),
            R"(CBNotifyLangChange {cbcode = "en", cbname = "English"})");

  // Start and stop both carry this field; asking a message without it raises an error instead of
  // giving an empty string.
  EXPECT_EQ(cbprocess(CBNotifyStart{"a", "b", "install"}), "install");
  EXPECT_EQ(cbprocess(CBNotifyStop{"remove"}), "remove");
  EXPECT_THROW(cbprocess(CBNotifyExit{}), base::FieldAccessError);
}

}  // namespace
