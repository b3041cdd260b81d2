// Request texts and reply handling of login, logout, reboot and removal,
// without a socket.

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"
#include "libzell/Network/Deskra/API/Setup/AppInfo.hpp"
#include "libzell/Network/Deskra/API/Setup/DeleteApplication.hpp"
#include "libzell/Network/Deskra/API/Setup/Login.hpp"
#include "libzell/Network/Deskra/API/Setup/Reboot.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "libzell/Network/Deskra/WebPlatformFixtures.hpp"
#include "support/PeerProcess.hpp"

namespace {

using namespace zell;

// An identity of version 6.3.7 without an API account. The version has to agree with fv637, which
// the expected bodies are built from.
ApiInfo info(Login op) { return ApiInfo{FunctionVersion{6, 3, 7}, std::move(op), std::nullopt}; }

// The one element of the request's SOAP-ENV:Body.
std::string bodyOf(const std::string& request) {
  // Cuts out the text between the two tags, so the cases need not repeat the envelope. EXPECT is
  // used because the ASSERT macros work only in functions that return void.
  const std::string open = "<SOAP-ENV:Body>";
  const auto from = request.find(open);
  const auto to = request.find("</SOAP-ENV:Body>");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  return request.substr(from + open.size(), to - from - open.size());
}

// The expected element for one operation. The namespace is read from the settings at each call, so
// it follows what the request builder uses. The children are pasted in as they are; callers write
// them already escaped.
std::string operation(const std::string& name, const std::string& children) {
  return "<api:" + name + " xmlns:api=\"" + deviceSettings().orbitApiServiceNamespace + "\">" + children + "</api:" +
         name + ">";
}
// Version {6, 3, 7} as the requests write it: type, major, minor, in that order, with an empty
// Special element at the end.
const std::string fv637 =
    "<FunctionVersion><ApplicationType>6</ApplicationType><Major>3</Major><Minor>7</Minor><Special/></FunctionVersion>";

// An address where nothing listens: a request that went out would raise.
MFPDevice deadDevice() {
  // Static, so the port stays held for the rest of the run and no other program can start
  // listening on it between tests.
  static const testsupport::HeldPort refusing;
  return zell::testing::webPlatformDevice(MFPFamily::Calvendy, "127.0.0.1",
                                          Comm{true, false, refusing.port(), SSLSupport::SSLNone});
}

// Compares each body exactly, so a changed order of elements fails as well as a missing one. Login
// alone adds DeviceLock, after the operator.
TEST(SessionRequests, Bodies) {
  struct Case {
    const char* what;
    std::string request;
    std::string body;
  };
  // The password P<& must come out as P&lt;&amp;. Removal numbers 0 and -5 are written as given:
  // the request builder does no range check.
  const std::vector<Case> cases = {
      {"login", loginRequest(info(UserLogin{"Admin", "P<&"})),
       operation("AppReqExtLogin", fv637 +
                                       "<OperatorInfo><UserName>Admin</UserName><UserPassword>P&lt;&amp;</UserPassword>"
                                       "</OperatorInfo><DeviceLock>1</DeviceLock>")},
      {"login with a key", loginRequest(info(Lock{"K"})),
       operation("AppReqExtLogin", fv637 + "<OperatorInfo><AuthKey>K</AuthKey></OperatorInfo><DeviceLock>1</DeviceLock>")},
      {"logout", logoutRequest(info(Lock{"K"})),
       operation("AppReqExtLogout", fv637 + "<OperatorInfo><AuthKey>K</AuthKey></OperatorInfo>")},
      {"reboot", rebootRequest(info(Lock{"K"})),
       operation("AppReqExtRebootRemoteSetup", fv637 + "<OperatorInfo><AuthKey>K</AuthKey></OperatorInfo>")},
      {"removal", deleteApplicationRequest(info(Lock{"K"}), 12),
       operation("AppReqExtDeleteApplication", fv637 +
                                                   "<OperatorInfo><AuthKey>K</AuthKey></OperatorInfo>"
                                                   "<ApplicationRegistration><No>12</No></ApplicationRegistration>")},
      {"removal of 0", deleteApplicationRequest(info(Lock{"K"}), 0),
       operation("AppReqExtDeleteApplication", fv637 +
                                                   "<OperatorInfo><AuthKey>K</AuthKey></OperatorInfo>"
                                                   "<ApplicationRegistration><No>0</No></ApplicationRegistration>")},
      {"removal of -5", deleteApplicationRequest(info(Lock{"K"}), -5),
       operation("AppReqExtDeleteApplication", fv637 +
                                                   "<OperatorInfo><AuthKey>K</AuthKey></OperatorInfo>"
                                                   "<ApplicationRegistration><No>-5</No></ApplicationRegistration>")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bodyOf(c.request), c.body) << c.what;
    // rfind with position 0 can only match at the very start, so this tests a prefix: nothing may
    // stand before the envelope.
    EXPECT_EQ(c.request.rfind("<SOAP-ENV:Envelope ", 0), 0u) << c.what;
  }
}

TEST(SessionRequests, OperatorsThatCannotBeSent) {
  // Login takes a user login or a key, as the bodies above show, but NoLogin offers neither.
  EXPECT_THROW(loginRequest(info(NoLogin{})), base::ProgrammingError);
  EXPECT_THROW(rebootRequest(info(NoLogin{})), base::ProgrammingError);
  EXPECT_THROW(deleteApplicationRequest(info(NoLogin{}), 1), base::ProgrammingError);
  // Logout is stricter than the others: it needs a session key, so a user name with a password is
  // refused as well, with the same message.
  for (const Login& op : {Login{NoLogin{}}, Login{UserLogin{"Admin", "P"}}}) {
    try {
      // Must throw; the line after it is reached only when it did not, and then fails the test.
      logoutRequest(info(op));
      ADD_FAILURE();
    } catch (const base::ProgrammingError& e) {
      EXPECT_STREQ(e.what(), "Key not provided.");
    }
  }
}

// The operations are called in full here, against a port that refuses connections. Getting the
// expected result therefore shows that no connection was tried, as that would raise a different
// error.
TEST(SessionRequests, GuardsSendNothing) {
  const MFPDevice device = deadDevice();
  const ErrorPair notLocked{999, "MFP not locked."};
  const ApiInfo plain = info(UserLogin{"Admin", "P"});
  // A user login is returned as an error, not thrown, since the guard runs before the request is
  // built. By itself logoutRequest would throw for the same identity.
  EXPECT_EQ(apiLogout(device, plain), std::unexpected(notLocked));
  EXPECT_EQ(rebootDevice(device, plain), std::unexpected(notLocked));
  EXPECT_EQ(removeApplication(device, plain, 3), std::unexpected(notLocked));
  // NoLogin passes the guard and fails while the request is built.
  try {
    apiLogout(device, info(NoLogin{}));
    ADD_FAILURE();
  } catch (const base::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "Key not provided.");
  }
  EXPECT_THROW(rebootDevice(device, info(NoLogin{})), base::ProgrammingError);
  EXPECT_THROW(removeApplication(device, info(NoLogin{}), 3), base::ProgrammingError);
  // Login has to work without a session key, so its only refusal on this side is an identity with
  // nothing to send.
  EXPECT_THROW(apiLogin(device, info(NoLogin{})), base::ProgrammingError);
}

// Uses the prefix "e", not the SOAP-ENV of the requests, so reply handling cannot depend on one
// particular prefix.
std::string envelope(const std::string& inner) {
  return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" + inner + "</e:Body></e:Envelope>";
}
// A result block as the device sends it: 0 and 1 stand for success in the cases below, 2 comes
// with a Code and a Description in rest.
std::string result(const std::string& info, const std::string& rest = "") {
  return "<Result><ResultInfo>" + info + "</ResultInfo>" + rest + "</Result>";
}

// The result is judged before the key is read. The refused and fault replies hold no key, yet they
// give their ErrorPair and not the key failure.
TEST(SessionRequests, LoginReplies) {
  // The exact text of the exception is checked, so a change to the message in the reader must be
  // made here too.
  const std::string keyFailure = "Pattern match failure in do expression at Network\\Deskra\\API\\Setup\\Login:63:13-15";
  struct Case {
    const char* what;
    std::string reply;
    std::expected<std::string, ErrorPair> outcome;
  };
  // The key is kept with its spaces (" K1 "), and it may lie deeper inside an OperatorInfo at any
  // place; the second reply has no SOAP envelope at all. A fault has no code of its own and gets
  // 500.
  const std::vector<Case> answered = {
      {"key", envelope(result("0") + "<OperatorInfo><AuthKey> K1 </AuthKey></OperatorInfo>"), " K1 "},
      {"key deeper, OperatorInfo anywhere", "<x>" + result("1") + "<a><OperatorInfo><b><AuthKey>K2</AuthKey></b>"
                                            "</OperatorInfo></a></x>",
       "K2"},
      {"refused", envelope(result("2", "<Code>14</Code><Description>Locked</Description>")),
       std::unexpected(ErrorPair{14, "Locked"})},
      {"fault", envelope("<e:Fault><detail><ErrorDetails>Busy</ErrorDetails></detail></e:Fault>"),
       std::unexpected(ErrorPair{500, "Busy"})},
  };
  for (const auto& c : answered)
    EXPECT_EQ(checkOrbitApiReply(readSessionKey, c.reply), c.outcome) << c.what;

  // Success without exactly one usable key: no OperatorInfo, no AuthKey, an empty one, a prefixed
  // one, two in one OperatorInfo, and one in each of two. Each must throw, since picking one or
  // returning an empty key would leave later requests with a doubtful session.
  for (const std::string& noKey :
       {envelope(result("0")), envelope(result("0") + "<OperatorInfo/>"),
        envelope(result("0") + "<OperatorInfo><AuthKey/></OperatorInfo>"),
        envelope(result("0") + "<OperatorInfo><x:AuthKey>K</x:AuthKey></OperatorInfo>"),
        envelope(result("0") + "<OperatorInfo><AuthKey>K</AuthKey><AuthKey>L</AuthKey></OperatorInfo>"),
        envelope(result("0") + "<OperatorInfo><AuthKey>K</AuthKey></OperatorInfo><OperatorInfo><AuthKey>L</AuthKey>"
                               "</OperatorInfo>")}) {
    try {
      checkOrbitApiReply(readSessionKey, noKey);
      ADD_FAILURE() << noKey;
    } catch (const base::UserError& e) {
      // One side is a std::string, so this compares the characters and not two pointers.
      EXPECT_EQ(e.what(), keyFailure);
    }
  }
}

}  // namespace

namespace {

TEST(AppInfoRequests, BodiesCarryNoOperator) {
  // The three kinds of identity must give the same body: neither a session key nor a password is
  // sent, and NoLogin does not throw as it does for login or removal.
  for (const Login& op : {Login{Lock{"K"}}, Login{UserLogin{"Admin", "P"}}, Login{NoLogin{}}}) {
    EXPECT_EQ(bodyOf(applicationListRequest(info(op))), operation("AppReqExtGetApplicationList", fv637));
    // The number is passed before the id, but the element writes ID before No.
    EXPECT_EQ(bodyOf(applicationDetailsRequest(info(op), 12, "qtdsaver")),
              operation("AppReqExtGetApplicationDetails",
                        fv637 + "<ApplicationRegistration><ID>qtdsaver</ID><No>12</No></ApplicationRegistration>"));
  }
  // The id is escaped (a&b becomes a&amp;b) and a negative number is written unchanged.
  EXPECT_EQ(bodyOf(applicationDetailsRequest(info(NoLogin{}), -5, "a&b")),
            operation("AppReqExtGetApplicationDetails",
                      fv637 + "<ApplicationRegistration><ID>a&amp;b</ID><No>-5</No></ApplicationRegistration>"));
}

// The second application has "abc" where a number belongs. The reader still succeeds with "A",
// which shows that it stops after the first application and never converts the second.
TEST(AppInfoRequests, DetailsKeepTheFirstApplicationAndReadNoFurther) {
  const std::string detail = "<DetailSetting/>";
  const std::string reply =
      envelope(result("0") +
               "<ApplicationRegistration><Name>A</Name><No>1</No><ApplicationType>1</ApplicationType><Major>1</Major>"
               "<Minor>0</Minor></ApplicationRegistration>"
               "<ApplicationRegistration><Name>B</Name><No>2</No><ApplicationType>abc</ApplicationType><Major>1"
               "</Major><Minor>0</Minor></ApplicationRegistration>" +
               detail);
  const auto first = runXmlReader(firstApplication, reply);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "A");
  // A reply without an application is an empty optional, not an exception, so callers have to test
  // for it.
  EXPECT_EQ(runXmlReader(firstApplication, envelope(result("0"))), std::nullopt);
}

}  // namespace
