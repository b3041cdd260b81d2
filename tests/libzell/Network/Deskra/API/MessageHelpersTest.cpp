/*
 * Checks both directions of the SOAP exchange with a device. For requests, an operation is wrapped
 * with its header and operator block, and the text is compared with golden files. For replies,
 * checkOrbitApiReply looks for a fault first and then for a single ResultInfo; it runs the success
 * step on the reply text, returns an ErrorPair, or throws when the reply lacks what it needs.
 * requireLockedOperator stands in front of an operation and refuses a plain user login.
 */
#include "libzell/Network/Deskra/API/MessageHelpers.hpp"

#include <gtest/gtest.h>


#include "base/Errors.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "support/Golden.hpp"
#include "support/TempDir.hpp"
#include "../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

class OrbitApiMessages : public testing::Test {
 private:
  // The rendered texts take their namespaces from the device settings, so they can match the
  // golden files just while these settings are in force.
  testsupport::ScopedDeviceSettings settings_{testsupport::goldenOrbitNamespaces};
};

// A one-line golden request text (the file ends in one line break).
std::string golden(const std::string& name) {
  std::string text = testsupport::readGolden("libzell/Network/Deskra/API/golden/" + name);
  // Takes off one line break at most, so a second one in the file would still show as a
  // difference. The empty check comes first because back() needs a character.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST_F(OrbitApiMessages, LockedRequestWithAccount) {
  const ApiInfo info{{1, 3, 0}, Lock{"4F2A9C"}, ApiAuth{"apiadmin", "api-secret"}};
  const std::string text = orbitApiRequestText(
      info, "AppReqExtRebootRemoteSetup", {functionVersionElement(info.fv), operGenerator(info.operator_)});
  EXPECT_EQ(text, golden("reboot-locked.xml"));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(text.starts_with("<SOAP-ENV:Envelope "));
  EXPECT_TRUE(text.ends_with("</SOAP-ENV:Envelope>"));
}

TEST_F(OrbitApiMessages, LoginWithoutAccountEscapesAndKeepsNonAscii) {
  // No account: empty UserName and Password; the header version stays 101.0
  // whatever the function version; negative numbers keep their sign; only <
  // and & are escaped in texts; non-ASCII characters are written as themselves.
  const ApiInfo info{{-6, 0, -12}, UserLogin{"Jérôme 管理者", "a<b&c>d\"e'f"}, std::nullopt};
  const std::string text =
      orbitApiRequestText(info, "AppReqExtLogin", {functionVersionElement(info.fv), operGenerator(info.operator_)});
  EXPECT_EQ(text, golden("login-no-account.xml"));
  EXPECT_EQ(text.find("&#"), std::string::npos);
  // AuthKey is the element that carries the key of a Lock, so it must not appear for a UserLogin.
  EXPECT_EQ(text.find("AuthKey"), std::string::npos);
}

TEST_F(OrbitApiMessages, EmptyBodyAndEmptyTexts) {
  // An element without children is closed in its own tag, as Body is here. A text child, even an
  // empty one, forces separate opening and closing tags, as for AuthKey below.
  const std::string empty = renderOrbitApiMessage(orbitApiEnvelope({{1, 3, 0}, NoLogin{}, std::nullopt}, {}));
  EXPECT_TRUE(empty.ends_with("</SOAP-ENV:Header><SOAP-ENV:Body/></SOAP-ENV:Envelope>")) << empty;
  // Empty texts are written as they come.
  EXPECT_EQ(renderOrbitApiMessage(operGenerator(Lock{""})), "<OperatorInfo><AuthKey></AuthKey></OperatorInfo>");
  // The operation element declares the api prefix itself, with the namespace from the settings.
  EXPECT_EQ(renderOrbitApiMessage(apiOperationElement("AppReqExtGetAppList", {})),
            "<api:AppReqExtGetAppList xmlns:api=\"http://orbit.example/service/ExtOrbitAPI\"/>");
}

TEST_F(OrbitApiMessages, NoLoginHasNoOperatorBlock) {
  try {
    // Asking for this block without an operator is a mistake in the calling code, hence a
    // ProgrammingError and not an ErrorPair.
    operGenerator(NoLogin{});
    FAIL() << "built an operator block for NoLogin";
  } catch (const base::ProgrammingError& e) {
    EXPECT_NE(std::string(e.what()).find("operGenerator"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Reply check

std::string reply(const std::string& body) {
  // Declares the prefix e and leaves api and SOAP-ENV undeclared. The check accepts that: cases
  // below use both and are still read.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<e:Body>" + body + "</e:Body></e:Envelope>";
}

std::string result(const std::string& inner) { return "<api:AppResExt><Result>" + inner + "</Result></api:AppResExt>"; }

const std::string busyFault =
    "<e:Fault><faultcode>e:Server</faultcode><detail><ErrorDetails>Busy</ErrorDetails></detail></e:Fault>";

using Outcome = std::expected<std::string, ErrorPair>;

// The step answers with the length of the text it gets, which shows that it is handed the whole
// reply, XML declaration included. Through stepRuns a test can see whether it ran.
Outcome check(const std::string& text, int* stepRuns = nullptr) {
  return checkOrbitApiReply(
      [&](const std::string& r) {
        if (stepRuns) ++*stepRuns;
        return "ok:" + std::to_string(r.size());
      },
      text);
}

TEST(OrbitApiReply, Outcomes) {
  // Of the numbers tried, just 2 is a failure; 0, 1, 3 and -2 lead to the success step. White
  // space around a number is ignored, so " 7 " is 7, but a description keeps it. A fault counts
  // when it has the prefix e and an unprefixed ErrorDetails with text, and its code is then 500.
  const struct {
    std::string name;
    std::string text;
    std::optional<ErrorPair> error;  // nothing: the success step's answer
  } cases[] = {
      {"fault wins over a result", reply(busyFault + result("<ResultInfo>0</ResultInfo>")), ErrorPair{500, "Busy"}},
      {"first of two faults",
       reply("<e:Fault><detail><ErrorDetails>One</ErrorDetails></detail></e:Fault>"
             "<x><e:Fault><detail><ErrorDetails>Two</ErrorDetails></detail></e:Fault></x>"),
       ErrorPair{500, "One"}},
      {"an empty ErrorDetails before a full one",
       reply("<e:Fault><detail><ErrorDetails/><ErrorDetails>Late</ErrorDetails></detail></e:Fault>"),
       ErrorPair{500, "Late"}},
      {"fault of another prefix is no fault",
       reply("<SOAP-ENV:Fault><detail><ErrorDetails>Busy</ErrorDetails></detail></SOAP-ENV:Fault>" +
             result("<ResultInfo>0</ResultInfo>")),
       std::nullopt},
      {"prefixed ErrorDetails is no fault",
       reply("<e:Fault><detail><a:ErrorDetails>Busy</a:ErrorDetails></detail></e:Fault>" +
             result("<ResultInfo>1</ResultInfo>")),
       std::nullopt},
      {"success 0", reply(result("<ResultInfo>0</ResultInfo>")), std::nullopt},
      {"success 1", reply(result("<ResultInfo>1</ResultInfo>")), std::nullopt},
      {"success 0 with white space", reply(result("<ResultInfo> 0\n</ResultInfo>")), std::nullopt},
      {"success 3", reply(result("<ResultInfo>3</ResultInfo>")), std::nullopt},
      {"success -2", reply(result("<ResultInfo>-2</ResultInfo>")), std::nullopt},
      {"failure 2", reply(result("<ResultInfo>2</ResultInfo><Code>12</Code><Description>Device busy</Description>")),
       ErrorPair{12, "Device busy"}},
      {"failure 2, fields nested deeper",
       reply(result("<ResultInfo>2</ResultInfo><Error><Code> 7 </Code><Description> x </Description></Error>")),
       ErrorPair{7, " x "}},
  };
  for (const auto& c : cases) {
    int runs = 0;
    const Outcome got = check(c.text, &runs);
    // An error must keep the step from running at all; a success runs it exactly once.
    if (c.error) {
      EXPECT_EQ(got, Outcome(std::unexpected(*c.error))) << c.name;
      EXPECT_EQ(runs, 0) << c.name;
    } else {
      EXPECT_EQ(got, Outcome("ok:" + std::to_string(c.text.size()))) << c.name;
      EXPECT_EQ(runs, 1) << c.name;
    }
  }
}

TEST(OrbitApiReply, Failures) {
  // The text tells which step gave up: noResult when there is not exactly one ResultInfo with
  // text, noError when a result of 2 lacks a single Code with a Description inside Result.
  const std::string noResult = "Pattern match failure in do expression at Network\\Deskra\\API\\MessageHelpers:114:13-20";
  const std::string noError = "Pattern match failure in do expression at Network\\Deskra\\API\\MessageHelpers:117:21-23";
  // A Fault without text in ErrorDetails is passed over, so the check goes on and ends at the
  // missing result. Two values are refused for their number before either is converted, so x
  // beside 0 raises no ConversionError.
  const std::pair<std::string, std::string> userErrors[] = {
      {"", noResult},
      {"not xml <", noResult},
      {reply("<e:Fault><detail><ErrorDetails/></detail></e:Fault>"), noResult},
      {reply("<e:Fault><detail/></e:Fault>"), noResult},
      {reply(result("")), noResult},
      {reply(result("<ResultInfo/>")), noResult},
      {reply(result("<ResultInfo>0</ResultInfo>") + result("<ResultInfo>0</ResultInfo>")), noResult},
      {reply(result("<ResultInfo>x</ResultInfo><ResultInfo>0</ResultInfo>")), noResult},  // count before convert
      {reply(result("<ResultInfo>2</ResultInfo><Code>12</Code>")), noError},
      {reply(result("<ResultInfo>2</ResultInfo><Code>12</Code><Description/>")), noError},
      {reply(result("<ResultInfo>2</ResultInfo><Code>12</Code><Code>13</Code><Description>d</Description>")), noError},
      {reply(result("<ResultInfo>2</ResultInfo><Code>x</Code><Code>13</Code><Description>d</Description>")), noError},
      {reply(result("<ResultInfo>2</ResultInfo>") + "<Code>12</Code><Description>outside</Description>"), noError},
  };
  for (const auto& [text, failure] : userErrors) {
    try {
      check(text);
      ADD_FAILURE() << "no failure for " << text;
    } catch (const base::IOError& e) {
      // UserError is caught here through its base class, so the cast is needed to tell it from
      // other I/O failures.
      EXPECT_NE(dynamic_cast<const base::UserError*>(&e), nullptr) << text;
      EXPECT_EQ(e.what(), failure) << text;
    }
  }
  // A single element whose text is no number gets past the count and then fails in the conversion,
  // for ResultInfo as for Code.
  EXPECT_THROW(check(reply(result("<ResultInfo>ok</ResultInfo>"))), base::ConversionError);
  EXPECT_THROW(check(reply(result("<ResultInfo>2</ResultInfo><Code>E12</Code><Description>d</Description>"))),
               base::ConversionError);
}

TEST(OrbitApiReply, SuccessStepMayFailItself) {
  // A step that answers std::expected is passed on as it is, not nested.
  const std::expected<int, ErrorPair> out = checkOrbitApiReply(
      [](const std::string&) -> std::expected<int, ErrorPair> { return std::unexpected(ErrorPair{3, "own"}); },
      reply(result("<ResultInfo>0</ResultInfo>")));
  EXPECT_EQ(out, (std::expected<int, ErrorPair>(std::unexpected(ErrorPair{3, "own"}))));
  // An exception from the step reaches the caller as it is and is not turned into an ErrorPair.
  EXPECT_THROW(checkOrbitApiReply([](const std::string&) -> int { throw base::ConversionError(); },
                                  reply(result("<ResultInfo>0</ResultInfo>"))),
               base::ConversionError);
}

TEST(OrbitApiReply, LockedOperatorGuard) {
  int runs = 0;
  auto op = [&]() -> std::expected<int, ErrorPair> {
    ++runs;
    return 7;
  };
  const ApiInfo plain{{1, 3, 0}, UserLogin{"admin", "pw"}, std::nullopt};
  // Of the three operators just UserLogin is turned away, with code 999 and without running op.
  // NoLogin passes the guard as Lock does, which is why the count ends at two.
  EXPECT_EQ(requireLockedOperator(plain, op), (std::expected<int, ErrorPair>(std::unexpected(ErrorPair{999, "MFP not locked."}))));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(requireLockedOperator({{1, 3, 0}, Lock{"k"}, std::nullopt}, op), 7);
  EXPECT_EQ(requireLockedOperator({{1, 3, 0}, NoLogin{}, std::nullopt}, op), 7);
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace zell
