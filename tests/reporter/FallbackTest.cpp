/*
 * Checks the text a user can mail by hand: a heading with the recipient, the application's details
 * and the comments, then a BUG REPORT section when a crash report's attachment can be opened. One
 * test compares the whole text with a golden file, one looks for the fixed parts and the absent
 * section, and one moves the attachment across the size cap.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "base/Log.hpp"

#include "reporter/Fallback.hpp"
#include "support/Golden.hpp"
#include "support/TempDir.hpp"

namespace qlp {
namespace {

TEST(QlpFallback, CrashReportEndsWithTheAttachment) {
  testsupport::TempDir dir;
  const auto attachment = (dir / "installer.log.feedback").string();
  // UTF-16 with its mark and LF line ends: shown as UTF-8 with CR LF.
  std::string bytes = "\xFF\xFE";
  // The braces make a two-character string, so each ASCII character becomes a little-endian UTF-16
  // unit: '[' is written as 5B 00.
  for (const char c : std::string("[2026-12-17 : Install : ERROR] step 3\nlast line\n")) bytes += std::string{c, '\0'};
  std::ofstream(attachment, std::ios::binary) << bytes;
  const ReportInfo report{"1", "DZB", "Deskra Bazaro\u00AE", "2.4", "b77", attachment, "x"};
  const UserInput input{"user@example.com", "It stopped.\r\nTwice.", true, "/tmp/other.log"};
  EXPECT_TRUE(testsupport::matchesGolden("reporter/golden/fallback-crash.txt",
                                         buildFallbackText("support@example.com", report, input)));
}

TEST(QlpFallback, CommentOrMissingAttachmentEndsAfterTheComments) {
  const std::string tail = "Comments:\r\n------------\r\n\r\n";
  // Type 0 leaves the section out even when a file is named; type 1 does so when the path is
  // missing or empty, without failing.
  for (const auto& [type, attachment] : {std::pair{"0", "/etc/hostname"}, {"1", "/no/such/file"}, {"1", ""}}) {
    const std::string text = buildFallbackText("s@x.org", {type, "C", "N", "1.0", "B", attachment, ""}, {});
    EXPECT_TRUE(text.starts_with("Email To: s@x.org\r\n\r\n\r\n" + std::string(101, '-') + "\r\n" +
                                 std::string(54, ' ') + "FEEDBACK\r\n"))
        << text;
    EXPECT_NE(text.find("App Name: N 1.0  [Build: B]\r\nApp Identifier: C\r\nEmail: \r\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(tail)) << type << " " << attachment;
    EXPECT_EQ(text.find("BUG REPORT"), std::string::npos);
  }
}

TEST(QlpFallback, AnAttachmentOverTheCapIsNotReadAndTheTextSaysSo) {
  testsupport::TempDir dir;
  const auto attachment = (dir / "installer.log.feedback").string();
  std::ofstream(attachment) << "[Install : ERROR] it broke\n";
  const ReportInfo report{"1", "C", "N", "1.0", "B", attachment, ""};
  const std::string bugReport = "\r\n" + std::string(101, '-') + "\r\n" + std::string(54, ' ') + "BUG REPORT\r\n" +
                                std::string(101, '-') + "\r\n";
  base::ScopedLogCapture capture;
  // Growing the file keeps its 27 written bytes and fills the rest with zeros. The cap itself is
  // still allowed.
  ASSERT_EQ(::truncate(attachment.c_str(), static_cast<off_t>(maxAttachmentSize)), 0);  // sparse
  EXPECT_NE(buildFallbackText("s@x.org", report, {}).find(bugReport + "[Install : ERROR] it broke\r\n"),
            std::string::npos);  // then zero bytes up to the cap
  ASSERT_EQ(::truncate(attachment.c_str(), static_cast<off_t>(maxAttachmentSize + 1)), 0);
  // The notice directly follows the section heading, so none of the file's text came before it.
  EXPECT_TRUE(buildFallbackText("s@x.org", report, {}).ends_with(
      bugReport + "The crash report is larger than 8MB and is not included here."));
  // The capture spans both builds, so a single message also shows that the file exactly at the cap
  // logged nothing here.
  EXPECT_EQ(capture.messages("Quillpost"),
            std::vector<std::string>{"The crash attachment " + attachment +
                                     " is larger than 8MB and was not read into the fallback text."});
}

}  // namespace
}  // namespace qlp
