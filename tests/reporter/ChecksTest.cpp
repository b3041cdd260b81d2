/*
 * Checks what a user typed and attached before it may be sent. Two predicates run over tables of
 * accepted and refused strings; the combined check then yields either no value or the first
 * Refusal that applies. Its size lookup is passed in, so the table can try sizes around the cap
 * without files, while the last assertion uses the default lookup.
 */
#include <gtest/gtest.h>

#include "reporter/Checks.hpp"

namespace qlp {
namespace {

TEST(QlpChecks, EmailAddresses) {
  for (const char* good : {"a@b.c", "first.last@example.com", "a_b-c@d-e.f_g.hi", "A1@B2.C3", "x@y.z.w"})
    EXPECT_TRUE(isValidEmail(good)) << good;
  // Separators stand only between letters or digits, so a..b, a_@ and @-b fail; a@bcd lacks a dot
  // after the @.
  for (const char* bad : {"", "abc", "a@b@c.d", "@b.cd", ".a@b.cd", "a@b.cd.", "a@.bc", "a@bcd", "a@b", "a..b@c.d",
                          "a.@b.cd", "a@-b.cd", "a_@b.cd", "a b@c.d", "a@b.c d", "é@b.cd", "a@b.cé", "a+b@c.d",
                          "a@b.", "a@b.c-"})
    EXPECT_FALSE(isValidEmail(bad)) << bad;
}

TEST(QlpChecks, AttachmentExtensions) {
  for (const char* good : {"/tmp/a.log", "/tmp/A.LOG", "/tmp/x.tar.gz", "/tmp/d.docx", "/tmp/s.svgz", "/tmp/p.po",
                           "/tmp/a.pptx", ".gz", "C:\\x\\y.PDF"})
    EXPECT_TRUE(isAllowedAttachmentExtension(good)) << good;
  // A final gz does not decide alone: x.tar.gz passes above, x.a.gz does not.
  for (const char* bad : {"/tmp/a.c", "/tmp/a.jvzpx", "/tmp/a.exe", "/tmp/noext", "/tmp/x.a.gz", "", "/tmp/a.",
                          "/tmp/a.log ", "/tmp/a.og"})
    EXPECT_FALSE(isAllowedAttachmentExtension(bad)) << bad;
}

TEST(QlpChecks, OrderOfTheChecksBeforeSending) {
  const auto sizeOf = [](std::uint64_t size) { return [size](const std::string&) { return size; }; };
  // With type 0 and both fields empty the address message wins, so the address is checked before
  // the comments. The a.exe row is refused although its flag is false: the extension counts even
  // then.
  struct Case {
    const char* type;
    UserInput in;
    std::uint64_t size;
    std::optional<Refusal> expected;
  } cases[] = {
      {"0", {"", "", false, ""}, 1, Refusal{"Please enter a valid email address."}},
      {"0", {"a@b.cd", "", false, ""}, 1, Refusal{"Please enter your comments."}},
      {"0", {"bad", "x", false, ""}, 1, Refusal{"Please enter a valid email address."}},
      {"", {"a@b.cd", "x", false, ""}, 1, std::nullopt},
      {"1", {"", "", false, ""}, 1, std::nullopt},  // a crash report needs neither
      {"1", {"bad", "", false, ""}, 1, Refusal{"Please enter a valid email address."}},
      {"1", {"", "", false, "/x/a.exe"}, 1, Refusal{"Unsupported attachment. Please choose a different file.", true}},
      {"1", {"", "", true, "/x/a.log"}, 0, Refusal{"Invalid attachment. Empty files are not allowed.", true}},
      {"1", {"", "", true, "/x/a.log"}, maxAttachmentSize, std::nullopt},
      {"1", {"", "", true, "/x/a.log"}, maxAttachmentSize + 1,
       Refusal{"Invalid attachment. The maximum file size allowed is 8MB.", true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkBeforeSend(c.type, c.in, sizeOf(c.size)), c.expected) << c.type << " " << c.in.email << " "
                                                                          << c.in.attachmentPath << " " << c.size;
  // The rows use the constant itself and would pass with another value, so the number is pinned
  // here.
  EXPECT_EQ(maxAttachmentSize, 8458592u);
  // A file that cannot be opened counts as empty.
  EXPECT_EQ(checkBeforeSend("1", {"", "", true, "/no/such/file.log"}),
            Refusal("Invalid attachment. Empty files are not allowed.", true));
}

}  // namespace
}  // namespace qlp
