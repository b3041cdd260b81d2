/*
 * Builds feedback forms, checks their fields and encodings, then posts them to a simulated
 * receiver and compares what arrived. The plain form tests need only the two files the base
 * fixture writes, while the exchange tests add a receiver whose reply can be switched before a
 * post. A report goes from field list to encoded body to request, and the tests read it back both
 * as raw bytes and as parsed fields. Results tell three cases apart: delivered, answered but not
 * accepted, and failed in transport.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "base/Base64.hpp"
#include "reporter/Checks.hpp"
#include "reporter/Upload.hpp"
#include "support/Golden.hpp"
#include "support/NotAFile.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimFeedback.hpp"
#include "support/TempDir.hpp"

namespace qlp {
namespace {

// Fixed, so that the multipart body can be compared with a golden file. It has the shape
// makeBoundary gives: 10 characters of prefix, 32 in the middle and a closing dash, 43 in all.
const std::string boundary = "----Quill-0123456789abcdef0123456789abcdef-";

std::vector<std::string> names(const std::vector<FormField>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name);
  return out;
}

// Provides one text file and one PNG header on disk. The quotes in the second file's name are
// there to test escaping in the part header.
class QlpForm : public ::testing::Test {
 protected:
  QlpForm() {
    std::ofstream(crash_, std::ios::binary) << "[ERROR] it broke\r\n";
    // The length is given because the bytes contain NULs: without it the string would end after
    // the 8 byte signature, before IHDR.
    std::ofstream(user_, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  }
  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in declaration order.
  testsupport::TempDir dir_;
  std::string crash_ = (dir_ / "installer.log.feedback").string();
  std::string user_ = (dir_ / "shot \"1\".png").string();
};

TEST_F(QlpForm, FieldsInWireOrder) {
  const ReportInfo report{"1", "DZB", "Bazaro\u00AE Store\u2122", "2.4", "b7", crash_, "i"};
  auto fields = formFields(report, {"a@b.cd", "c", true, user_});
  // The fields are sorted by name, and the indexes used in these tests (2 for app_name, 8 and 9
  // for the files) rest on that order.
  EXPECT_EQ(names(fields), (std::vector<std::string>{"app_build", "app_info", "app_name", "app_prefix", "app_version",
                                                     "customer_comments", "customer_email", "feedback_type", "file",
                                                     "user_attachment"}));
  // The registered sign becomes its code point, 174. The trade mark sign is U+2122 but becomes
  // 153, its position in Windows-1252.
  EXPECT_EQ(fields[2].value, "Bazaro&#174; Store&#153;");
  // A file field carries the path, not the contents; the flag marks it as a file to be read when
  // posting.
  EXPECT_EQ(fields[8], (FormField{"file", crash_, true}));
  EXPECT_EQ(fields[9], (FormField{"user_attachment", user_, true}));
  // No file fields for a missing crash file or an unticked box.
  fields = formFields({"1", "", "", "", "", (dir_ / "gone.log").string(), ""}, {"", "", false, user_});
  EXPECT_EQ(fields.size(), 8u);
  EXPECT_TRUE(std::none_of(fields.begin(), fields.end(), [](const FormField& f) { return f.isFile; }));
}

TEST_F(QlpForm, BodiesAndEscapes) {
  // Only letters and digits pass unchanged: a blank becomes "+", and even "-", "." and "_" are
  // escaped, in names too. Other characters are escaped per UTF-8 byte, so U+00E9 gives %C3%A9. An
  // empty value keeps its "=".
  EXPECT_EQ(urlEncodedBody({{"a_b", "x y&z=1+2\r\n-._*~"}, {"e", ""}, {"u", "\u00E9\U0001F600"}}),
            "a%5Fb=x+y%26z%3D1%2B2%0D%0A%2D%2E%5F%2A%7E&e=&u=%C3%A9%F0%9F%98%80");
  EXPECT_EQ(escapeHeaderValue("a\"b\r\nc"), "a%22b%0D%0Ac");
  const std::string b1 = makeBoundary(), b2 = makeBoundary();
  EXPECT_NE(b1, b2);
  EXPECT_EQ(b1.size(), 43u);
  EXPECT_TRUE(b1.starts_with("----Quill-") && b1.ends_with("-"));
  EXPECT_EQ(sniffMimeType(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), "image/png");
  EXPECT_EQ(sniffMimeType("[ERROR] it broke\r\n"), "text/plain");
}

// The whole exchange against the receiver.
class SimFeedbackUpload : public QlpForm {
 protected:
  // The short idle limit keeps the stalled receiver test brief.
  Settings settings() const {
    Settings s = defaultSettings();
    s.feedbackUrl = sim_.url();
    s.uploadIdleTimeout = std::chrono::seconds(2);
    return s;
  }
  // The recorded body with the temporary folder written as @DIR@.
  std::string recordedBody() const {
    // Takes the latest request, so at least one must have arrived before the call.
    const auto requests = sim_.requests();
    std::string body = requests.back().body;
    const std::string folder = dir_.path().string();
    for (auto at = body.find(folder); at != std::string::npos; at = body.find(folder)) body.replace(at, folder.size(), "@DIR@");
    return body;
  }
  testsupport::SimFeedback sim_;
};

TEST_F(SimFeedbackUpload, UrlEncodedForm) {
  const ReportInfo report{"0", "DZB", "Bazaro\u00AE", "2.4", "b7", "", "a&b=c"};
  EXPECT_EQ(sendReport(settings(), report, {"me@x.org", "Line one\r\nLine two", false, ""}), delivered);
  const auto r = sim_.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/");
  std::vector<std::pair<std::string, std::string>> headers;
  // Host is left out because it names the receiver's own address; the other headers are compared
  // in the order sent.
  for (const auto& [n, v] : r.headers)
    if (n != "Host") headers.emplace_back(n, v);
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{
                         {"User-Agent", "Quill Post 1.0"},
                         {"Accept", "*/*"},
                         {"Cache-Control", "no-cache"},
                         {"Content-Type", "application/x-www-form-urlencoded"},
                         {"Content-Length", std::to_string(r.body.size())}}));
  // Without files the form goes URL-encoded. The golden text is compared after the folder is
  // replaced, so Content-Length is checked against the raw body instead.
  EXPECT_TRUE(testsupport::matchesGolden("reporter/golden/form-urlencoded.txt", recordedBody()));
  const auto form = sim_.forms().at(0);
  ASSERT_TRUE(form);
  ASSERT_EQ(form->size(), 8u);
  // The "&" and "=" come back inside one value, so they did not split the form into extra fields.
  EXPECT_EQ((*form)[1].value, "a&b=c");
  EXPECT_EQ((*form)[2].value, "Bazaro&#174;");
  EXPECT_EQ((*form)[5].value, "Line one\r\nLine two");
}

TEST_F(SimFeedbackUpload, MultipartFormWithBothFiles) {
  const ReportInfo report{"1", "DZB", "Deskra Bazaro", "2.4", "b7", crash_, ""};
  const UserInput input{"", "caf\u00E9", true, user_};
  // Calls postForm directly to pass the fixed boundary; sendReport picks a new one for each post.
  EXPECT_EQ(postForm(settings(), formFields(report, input), boundary), delivered);
  const auto r = sim_.requests().at(0);
  EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_FALSE(r.header("Expect"));
  EXPECT_TRUE(testsupport::matchesGolden("reporter/golden/form-multipart.txt", recordedBody()));
  const auto form = sim_.forms().at(0);
  ASSERT_TRUE(form);
  ASSERT_EQ(form->size(), 10u);
  EXPECT_EQ((*form)[5].value, "caf\u00E9");
  EXPECT_EQ((*form)[8].name, "file");
  EXPECT_EQ((*form)[8].filename, crash_);
  EXPECT_EQ((*form)[8].contentType, "text/plain");
  EXPECT_EQ((*form)[8].value, "[ERROR] it broke\r\n");
  // The quotes in the name arrive escaped: they cannot end the part header.
  EXPECT_EQ((*form)[9].filename, (dir_ / "shot %221%22.png").string());
  EXPECT_EQ((*form)[9].contentType, "image/png");
  // All 16 bytes arrive, so the contents are not cut at the first NUL.
  EXPECT_EQ((*form)[9].value.size(), 16u);
  // A new post, a new boundary.
  EXPECT_EQ(sendReport(settings(), report, input), delivered);
  EXPECT_NE(sim_.requests().at(1).header("Content-Type"), r.header("Content-Type"));
}

TEST_F(SimFeedbackUpload, EveryReplyKind) {
  const ReportInfo report{"0", "C", "N", "1", "B", "", ""};
  const UserInput input{"a@b.cd", "c", false, ""};
  // Only the exact body "OK" counts as delivered: lower case or a trailing line end is refused. A
  // 500 is still an answer, hence notAccepted, whereas a dropped connection gives transportFailed.
  for (const auto& [kind, result] : {std::pair{"OK", delivered}, {"ok", notAccepted}, {"OK\r\n", notAccepted},
                                     {"empty", notAccepted}, {"500", notAccepted}, {"drop", transportFailed}}) {
    sim_.setReply(kind);
    EXPECT_EQ(sendReport(settings(), report, input), result) << kind;
  }
  const testsupport::HeldPort refusing;
  Settings nowhere = settings();
  nowhere.feedbackUrl = "http://" + refusing.hostAndPort() + "/";
  EXPECT_EQ(sendReport(nowhere, report, input), transportFailed);
}

// Each file is measured on the descriptor that is sent: one larger than the
// cap, or no regular file at all (a pipe is never waited on), goes as an
// empty part.  The post runs in a child process, so that one that waits
// fails the test instead of stopping it.
TEST_F(SimFeedbackUpload, AFileTooLargeOrNotRegularIsSentAsAnEmptyPart) {
  const auto big = (dir_ / "big.log").string();
  std::ofstream(big, std::ios::binary) << "x";
  // One byte over the cap, the smallest size that must be refused.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(maxAttachmentSize + 1)), 0);  // sparse
  const auto pipe = (dir_ / "pipe.png").string();
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const ReportInfo report{"1", "C", "N", "1", "B", big, ""};
  const UserInput input{"", "", true, pipe};
  // The result crosses from the child as text; the form itself is then read from the receiver in
  // this process.
  const auto outcome = testsupport::meetInChild([&] { return std::to_string(sendReport(settings(), report, input)); });
  ASSERT_EQ(outcome.what, std::to_string(delivered));
  const auto form = sim_.forms().at(0);
  ASSERT_TRUE(form);
  ASSERT_EQ(form->size(), 10u);
  // Both parts keep their file names and places, so the form still has 10 fields and only the
  // contents are missing.
  EXPECT_EQ((*form)[8].filename, big);
  EXPECT_EQ((*form)[8].value, "");
  EXPECT_EQ((*form)[9].filename, pipe);
  EXPECT_EQ((*form)[9].value, "");
}

TEST_F(SimFeedbackUpload, AStalledReceiverIsLeftAfterTheIdleLimit) {
  sim_.setReply("stall");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sendReport(settings(), {"1", "C", "N", "1", "B", crash_, ""}, {}), transportFailed);
  // libcurl judges the speed over a window of a few seconds, so the end
  // comes some seconds after the limit: never the receiver's 60.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace qlp
