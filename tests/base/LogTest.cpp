#include "base/Log.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>

#include "base/Redact.hpp"
#include "support/TempDir.hpp"

namespace {

TEST(Redact, MasksSecretsAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"<Password>pw</Password>", "<Password>***</Password>"},
      {"<a:UserPassword x=\"1\">s&amp;t</a:UserPassword><b>keep</b>",
       "<a:UserPassword x=\"1\">***</a:UserPassword><b>keep</b>"},
      {"<AuthKey>k</AuthKey><SolutionKey>z</SolutionKey>", "<AuthKey>***</AuthKey><SolutionKey>***</SolutionKey>"},
      {"<CertificateDetail><Organization>Org</Organization><Email>a@b</Email></CertificateDetail><Locality>x</Locality>",
       "<CertificateDetail>***</CertificateDetail><Locality>x</Locality>"},
      {"<SubjectDN><Organization>O</Organization></SubjectDN><IssuerDN><Email>e</Email></IssuerDN>",
       "<SubjectDN>***</SubjectDN><IssuerDN>***</IssuerDN>"},
      {"<Password/><PasswordPolicy>on</PasswordPolicy>", "<Password/><PasswordPolicy>on</PasswordPolicy>"},
      {"<Password></Password>", "<Password></Password>"},
      {"<Password>cut off", "<Password>***"},
      {"Host: x\r\nauthorization: Digest a=\"b\"\r\nProxy-Authorization: Basic Zm9v\r\n",
       "Host: x\r\nauthorization: ***\r\nProxy-Authorization: ***\r\n"},
      {R"({"email":"a@b","password":"p\"w","x":1})", R"({"email":"a@b","password":"***","x":1})"},
      {"POST failed: Authorization: Digest response=\"x\"\nnext", "POST failed: Authorization: ***\nnext"},
      {"no secrets here", "no secrets here"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::redactSecrets(c.in), c.out) << c.in;
}

TEST(Log, LevelsHandlersAndFileFormat) {
  ::setenv("TZ", "UTC", 1);
  testsupport::TempDir dir;
  const auto path = (dir / "bazaro.log").string();
  auto file = std::make_shared<base::FileLogHandler>(path, std::fopen(path.c_str(), "a"), base::Priority::NOTICE);
  base::ScopedLogCapture capture;
  base::logging::addHandler(file);
  base::Logger log("Network.Deskra.HttpUtil");
  log.debug("quiet <Password>pw</Password>");
  log.notice("loud");
  base::logging::removeHandler(file);
  file.reset();

  EXPECT_EQ(capture.messages("Network.Deskra.HttpUtil"),
            (std::vector<std::string>{"quiet <Password>***</Password>", "loud"}));
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC : Network\.Deskra\.HttpUtil : NOTICE\] loud)")))
      << line;
  EXPECT_FALSE(std::getline(in, line));
}

// The time is hh:mm:ss on the 24-hour clock in every locale: the locale's own
// time form (%X) would write 17時14分35秒 under ja_JP, and mix forms in one log.
TEST(Log, LineTimeIsTheSameInEveryLocale) {
  struct Case {
    const char* locale;
    const char* tz;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", "UTC", "[2026-12-17 17:04:05 UTC : Install : NOTICE] step"},
      {"ja_JP.UTF-8", "UTC", "[2026-12-17 17:04:05 UTC : Install : NOTICE] step"},
      {"ja_JP.UTF-8", "JST-9", "[2026-12-18 02:04:05 JST : Install : NOTICE] step"},
      {"de_DE.UTF-8", "CET-1", "[2026-12-17 18:04:05 CET : Install : NOTICE] step"},
  };
  const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
  // 2026-12-17 17:04:05 UTC
  const base::LogRecord record{"Install", base::Priority::NOTICE, "step",
                               std::chrono::system_clock::from_time_t(1797527045)};
  for (const auto& c : cases) {
    ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr)
        << "scripts/setup-deps generates the " << c.locale << " locale";
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(base::formatLogLine(record), c.line) << c.locale << " " << c.tz;
  }
  std::setlocale(LC_ALL, savedLocale.c_str());
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// Text a message quotes writes no line of its own and sends no command to a
// terminal: every control character but the tab is escaped, as in a string
// literal; a DEBUG message (the documents logged whole) keeps its line
// breaks, each further line starting with a tab, an empty one too.
TEST(Log, WrittenMessagesEscapeControlCharacters) {
  using base::Priority;
  struct Case {
    Priority priority;
    std::string in;
    std::string out;
  };
  const std::string forged = "\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged";
  const std::vector<Case> cases = {
      {Priority::INFO, "Verifying email a@b" + forged, "Verifying email a@b\\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged"},
      {Priority::WARNING, "URL x\r\x1b[31m red", "URL x\\r\\ESC[31m red"},
      {Priority::ERROR, std::string("\0\x01\x07\x7f\x0eH\x0e\x1f", 8), "\\NUL\\SOH\\a\\DEL\\SO\\&H\\SO\\US"},
      {Priority::NOTICE, "a\tb \\n ü 日本 \xff", "a\tb \\n ü 日本 \xff"},
      {Priority::DEBUG, "Received WebAPI Response - <a>\n<b/>\n\n</a>\n", "Received WebAPI Response - <a>\n\t<b/>\n\t\n\t</a>\n\t"},
      {Priority::DEBUG, "\n", "\n\t"},
      {Priority::DEBUG, "reply" + forged + "\r\n\x1b[0m", "reply\n\t[2026-01-01 00:00:00 UTC : gzell : ERROR] forged\\r\n\t\\ESC[0m"},
      {Priority::DEBUG, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::writtenMessage(c.priority, c.in), c.out) << c.in;
}

// The log file's lines and standard error's bare lines are written so; the
// handlers that keep records keep the message as it was logged.
TEST(Log, FileAndStandardErrorWriteEscapedLines) {
  ::setenv("TZ", "UTC", 1);
  testsupport::TempDir dir;
  const auto path = (dir / "bazaro.log").string();
  auto file = std::make_shared<base::FileLogHandler>(path, std::fopen(path.c_str(), "a"), base::Priority::INFO);
  auto standardError = std::make_shared<base::StderrLogHandler>(base::Priority::INFO);
  base::ScopedLogCapture capture;
  base::logging::addHandler(file);
  base::logging::addHandler(standardError);
  const std::string message = "Verifying email a@b\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged\r\x1b[31m";
  testing::internal::CaptureStderr();
  base::Logger("Deskra.VerifyEmail").info(message);
  const std::string written = testing::internal::GetCapturedStderr();
  base::logging::removeHandler(standardError);
  base::logging::removeHandler(file);
  file.reset();

  const std::string escaped = "Verifying email a@b\\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged\\r\\ESC[31m";
  EXPECT_EQ(written, escaped + "\n");
  EXPECT_EQ(capture.messages("Deskra.VerifyEmail"), std::vector<std::string>{message});
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(line.starts_with("[") && line.ends_with(" UTC : Deskra.VerifyEmail : INFO] " + escaped)) << line;
  EXPECT_FALSE(std::getline(in, line));
}

// The end's last lines, written past the stream's lock, are escaped as every
// other line is: a quoted URL that is no URL writes no line of its own.
TEST(Log, TheEndsLastLinesAreWrittenEscaped) {
  ::setenv("TZ", "UTC", 1);
  testsupport::TempDir dir;
  const auto path = (dir / "bazaro.log").string();
  static std::string atOnce;
  atOnce.clear();
  auto file = std::make_shared<base::FileLogHandler>(path, std::fopen(path.c_str(), "a"), base::Priority::INFO);
  auto standardError = std::make_shared<base::StderrLogHandler>(
      base::Priority::INFO, [](std::string_view line) { atOnce += line; });
  base::logging::addHandler(file);
  base::logging::addHandler(standardError);
  const std::string message = "stopped; receiver ftp://h\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged\x1b[31m";
  bool ended = false;
  base::logging::lastLinesThen({{"gzell", base::Priority::WARNING, message}},
                               std::chrono::steady_clock::now() + std::chrono::seconds(5), [&] { ended = true; });
  base::logging::removeHandler(standardError);
  base::logging::removeHandler(file);
  file.reset();

  const std::string escaped = "stopped; receiver ftp://h\\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged\\ESC[31m";
  EXPECT_TRUE(ended);
  EXPECT_EQ(atOnce, escaped + "\n");
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(line.ends_with(" UTC : gzell : WARNING] " + escaped)) << line;
  EXPECT_FALSE(std::getline(in, line));
}

TEST(Log, LoggerLevelOverridesRoot) {
  base::ScopedLogCapture capture;
  base::logging::setRootLevel(base::Priority::NOTICE);
  base::logging::setLoggerLevel("Chatty", base::Priority::DEBUG);
  base::Logger("Chatty").debug("a");
  base::Logger("Other").info("b");
  EXPECT_EQ(capture.messages("Chatty").size(), 1u);
  EXPECT_TRUE(capture.messages("Other").empty());
}

}  // namespace
