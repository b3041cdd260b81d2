/*
 * Checks how SOAP requests for the device's web service are rendered and how its replies are
 * judged. Canned replies go through a small wrapper that hands checkWebApiReply a success step,
 * which counts its runs and answers with the length of the text it was given. A test can thus tell
 * whether the step ran and whether it got the whole reply. Expected results come back as an
 * ErrorPair, while replies that don't fit the expected shape raise exceptions.
 */
#include "libzell/Network/Deskra/WebAPI/MessageHelpers.hpp"

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "libzell/Network/Deskra/Settings.hpp"
#include "../ScopedDeviceSettings.hpp"

namespace zell {
namespace {

class WebApiMessages : public testing::Test {
 private:
  // The operation element takes its xmlns from this setting, so the expected texts in the
  // rendering test must name the same address.
  testsupport::ScopedDeviceSettings settings_{[](DeviceSettings& s) { s.webApiNamespace = "http://xws.example/WebAPI"; }};
};

TEST_F(WebApiMessages, EnvelopeAndOperationElement) {
  const XmlElement request =
      webApiEnvelope({webApiOperationElement("SetDebugMode", {xmlTextElement("DebugMode", "true")})});
  EXPECT_EQ(renderWebApiMessage(request),
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<SetDebugMode xmlns=\"http://xws.example/WebAPI\"><DebugMode>true</DebugMode></SetDebugMode>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
  // With no children the operation must render as a self-closing element, not as an opening and
  // closing pair.
  EXPECT_EQ(renderWebApiMessage(webApiEnvelope({webApiOperationElement("GetAppList", {})})),
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<GetAppList xmlns=\"http://xws.example/WebAPI\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

// The body goes in unescaped, so callers pass ready XML. The envelope prefix is s here and
// SOAP-ENV in requests, so a reader tied to the request's prefix would fail these tests.
std::string reply(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body>" + body + "</s:Body></s:Envelope>";
}

// The expected outcome is "Busy", so the first ErrorDetails counts and the second is ignored. The
// prefix e matters too: the same element written as s:Fault is not taken for a fault in
// ReplyFailures.
const std::string fault =
    "<e:Fault xmlns:e=\"urn:e\"><faultcode>e:Server</faultcode><detail><ErrorDetails>Busy</ErrorDetails>"
    "<ErrorDetails>Second</ErrorDetails></detail></e:Fault>";

using Outcome = std::expected<std::string, ErrorPair>;

Outcome check(const std::string& text, int* stepRuns = nullptr) {
  return checkWebApiReply(
      [&](const std::string& r) {
        if (stepRuns) ++*stepRuns;
        // The size stands in for the text: a step given only the Result part would return a
        // smaller number than the reply's full length.
        return "ok:" + std::to_string(r.size());
      },
      text);
}

TEST_F(WebApiMessages, ReplyOutcomes) {
  struct Case {
    std::string name;
    std::string text;
    Outcome outcome;
  };
  const std::string ok = reply("<R><Result><ResultCode>1</ResultCode></Result></R>");
  // White space around the 1 must not stop it from counting as success, yet the step still gets
  // the reply with that white space in it, hence the larger expected size.
  const std::string okSpaced = reply("<R><Result><ResultCode>\n    1\n  </ResultCode></Result></R>");
  const std::string nested = reply("<R><Result><W><ResultCode>1</ResultCode></W></Result></R>");
  // Code 1 leads to the step. Another integer, negative ones included, becomes the ErrorPair's
  // code with ErrDetails as its text, and a fault has no number of its own and gets 500.
  const std::vector<Case> cases = {
      {"success gets the whole reply", ok, "ok:" + std::to_string(ok.size())},
      {"white space around the code", okSpaced, "ok:" + std::to_string(okSpaced.size())},
      {"code deeper inside Result", nested, "ok:" + std::to_string(nested.size())},
      {"fault wins over a result", reply(fault + "<Result><ResultCode>1</ResultCode></Result>"),
       std::unexpected(ErrorPair{500, "Busy"})},
      {"failing code with its details",
       reply("<Result><ResultCode>3</ResultCode><Other/><ErrDetails>No space</ErrDetails></Result>"),
       std::unexpected(ErrorPair{3, "No space"})},
      {"negative code", reply("<Result><ResultCode>-2</ResultCode><ErrDetails>M</ErrDetails></Result>"),
       std::unexpected(ErrorPair{-2, "M"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.text), c.outcome);
  }
  // This reply holds both a fault and ResultCode 1, so a count of 0 shows that the fault is
  // decided before the success step could run.
  int runs = 0;
  check(reply(fault + "<Result><ResultCode>1</ResultCode></Result>"), &runs);
  EXPECT_EQ(runs, 0);
}

TEST_F(WebApiMessages, ReplyFailures) {
  struct Case {
    std::string name;
    std::string text;
    std::string failure;  // "" = a conversion error
  };
  // Raised when there isn't exactly one ResultCode inside a Result. An unrecognised or textless
  // fault ends here as well, because the search then goes on to a code that isn't there. The other
  // suffix below belongs to a failing code without exactly one ErrDetails.
  const std::string codeSearch = ":58:13-20";
  const std::vector<Case> cases = {
      {"no Result", reply("<R/>"), codeSearch},
      {"not XML", "Internal Server Error", codeSearch},
      {"empty ResultCode", reply("<Result><ResultCode/></Result>"), codeSearch},
      {"two codes", reply("<Result><ResultCode>1</ResultCode><ResultCode>1</ResultCode></Result>"), codeSearch},
      {"two Results", reply("<Result><ResultCode>1</ResultCode></Result><Result><ResultCode>1</ResultCode></Result>"), codeSearch},
      {"code outside Result", reply("<ResultCode>1</ResultCode>"), codeSearch},
      {"fault with another prefix",
       reply("<s:Fault><detail><ErrorDetails>Busy</ErrorDetails></detail></s:Fault>"), codeSearch},
      {"fault without text", reply("<e:Fault><detail><ErrorDetails/></detail></e:Fault>"), codeSearch},
      {"failing code without details", reply("<Result><ResultCode>3</ResultCode></Result>"),
       ":61:21-23"},
      {"failing code with two details",
       reply("<Result><ResultCode>3</ResultCode><ErrDetails>a</ErrDetails><ErrDetails>b</ErrDetails></Result>"),
       ":61:21-23"},
      {"code not an integer", reply("<Result><ResultCode>one</ResultCode></Result>"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    // Only one capture of stderr can be active at a time, so it has to be ended in the same round,
    // after the try block, whichever exception came.
    testing::internal::CaptureStderr();
    try {
      check(c.text, &runs);
      ADD_FAILURE() << "no failure";
    } catch (const base::UserError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Pattern match failure in do expression at Network\\Deskra\\WebAPI\\MessageHelpers" + c.failure);
    } catch (const base::ConversionError&) {
      // Only the row whose code is "one" may get here. If that row raised a UserError instead, the
      // message comparison above would fail, since its expected text has no position.
      EXPECT_EQ(c.failure, "");
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs, 0);
  }
}

TEST_F(WebApiMessages, SuccessStepExceptionsPassThrough) {
  const std::string ok = reply("<Result><ResultCode>1</ResultCode></Result>");
  // The step returns int here and a string in the wrapper above, so the result type follows the
  // step. Its IOError must arrive unchanged and not be turned into an ErrorPair.
  EXPECT_THROW(checkWebApiReply([](const std::string&) -> int { throw base::IOError("step"); }, ok), base::IOError);
}

TEST(ShowApiError, Text) {
  EXPECT_EQ(showApiError("Install app", {2, "No space"}), "Install app - Code 2; message: No space");
  // The parts are joined without trimming: the title's trailing blank gives two blanks before the
  // dash, and an empty message leaves the text ending in a blank.
  EXPECT_EQ(showApiError("Remove ", {-5, ""}), "Remove  - Code -5; message: ");
}

}  // namespace
}  // namespace zell
