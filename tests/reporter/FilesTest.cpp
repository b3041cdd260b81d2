#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>

#include "platform/Folders.hpp"
#include "reporter/Checks.hpp"
#include "reporter/Files.hpp"
#include "support/MemoryLimit.hpp"
#include "support/TempDir.hpp"

namespace qlp {
namespace {

class QlpFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testsupport::TempDir dir_;
};

TEST_F(QlpFiles, ExistenceAndSize) {
  const auto path = write("a.log", "12345");
  EXPECT_TRUE(fileExists(path));
  EXPECT_TRUE(fileExists(dir_.path().string()));  // a folder counts
  EXPECT_FALSE(fileExists((dir_ / "*.log").string()));  // a path, never a pattern
  EXPECT_FALSE(fileExists(""));
  EXPECT_EQ(getFileSize64(path), 5u);
  EXPECT_EQ(getFileSize64((dir_ / "missing").string()), 0u);
  EXPECT_EQ(getFileSize64(dir_.path().string()), 0u);
  // Beyond 32 bits, without writing 4 GiB.
  const auto big = (dir_ / "big.bin").string();
  ASSERT_EQ(::truncate(write("big.bin", "").c_str(), 4294967296LL), 0);
  EXPECT_EQ(getFileSize64(big), 4294967296u);
}

// Measuring an attachment (the user's, before it is sent; the crash report's,
// before Show Details copies it) never waits on a pipe without a writer.  A
// measurement that does wait is ended by opening the pipe's other end.
TEST_F(QlpFiles, MeasuringAPipeDoesNotWait) {
  const auto fifo = (dir_ / "pipe.log").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto size = std::async(std::launch::async, [&] { return getFileSize64(fifo); });
  if (size.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "getFileSize64 waited 10 s for a writer of the pipe";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    size.wait();
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(size.get(), 0u);
}

TEST_F(QlpFiles, TextReaders) {
  // The report file: lines run together, bytes as Latin-1.
  EXPECT_EQ(readTextFileAnsi(write("r.xml", "<a\r\n b=\"\xE9\"/>\nc\rd")), "<a b=\"\u00E9\"/>c\rd");
  EXPECT_EQ(readTextFileAnsi((dir_ / "missing").string()), std::unexpected(ReadFailure::Unreadable));
  // Any text file: by its mark, lines joined by CR LF, none after the last.
  EXPECT_EQ(readTextFileAny(write("u8.log", "one\ntwo\n"), 100), "one\r\ntwo");
  EXPECT_EQ(readTextFileAny(write("u16.log", std::string("\xFF\xFEh\0i\0\r\0\n\0\xE9\0", 12)), 100), "hi\r\n\u00E9");
  EXPECT_EQ(readTextFileAny(write("l1.log", "caf\xE9\r"), 100), "caf\u00E9");
  EXPECT_EQ(readTextFileAny((dir_ / "missing").string(), 100), std::unexpected(ReadFailure::Unreadable));
}

// The crash attachment is read whole for the fallback text: only up to its
// cap (and like the report file, never from a pipe), and in memory in
// proportion to the file.
TEST_F(QlpFiles, TheTextOfAnyEncodingIsBoundedInSizeAndMemory) {
  EXPECT_EQ(readTextFileAny(write("five.log", "12345"), 4), std::unexpected(ReadFailure::TooLarge));
  const auto over = write("over.log", "x");
  ASSERT_EQ(::truncate(over.c_str(), static_cast<off_t>(maxAttachmentSize + 1)), 0);  // sparse
  EXPECT_EQ(readTextFileAny(over, maxAttachmentSize), std::unexpected(ReadFailure::TooLarge));
  // A file of line ends alone, as large as the cap allows: once one string
  // per line, 32 times the file and more.
  if (!testsupport::memoryLimitsApply()) GTEST_SKIP() << "address-space limits mean nothing under AddressSanitizer";
  const auto returns = write("returns.log", std::string(maxAttachmentSize, '\r'));
  const auto outcome = testsupport::runWithMemoryLimit(std::size_t{128} << 20, [&] {
    const auto text = readTextFileAny(returns, maxAttachmentSize);
    if (!text || text->size() != 2 * (maxAttachmentSize - 1) || !text->starts_with("\r\n\r\n"))
      throw std::runtime_error("the line ends did not read as CR LF pairs");
  });
  EXPECT_TRUE(outcome.ok) << outcome.what;
}

TEST_F(QlpFiles, TheReportFileIsBoundedInSizeAndNeverWaitedFor) {
  // Sparse files: the size is checked on the open file before reading.
  const auto atCap = write("cap.xml", "<r/>");
  ASSERT_EQ(::truncate(atCap.c_str(), static_cast<off_t>(maxReportFileSize)), 0);
  const auto text = readTextFileAnsi(atCap);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), maxReportFileSize);
  for (const off_t size : {static_cast<off_t>(maxReportFileSize + 1), off_t{1} << 40}) {
    const auto over = write("over.xml", "<r/>");
    ASSERT_EQ(::truncate(over.c_str(), size), 0);
    EXPECT_EQ(readTextFileAnsi(over), std::unexpected(ReadFailure::TooLarge)) << size;
  }
  EXPECT_EQ(readRegularFileUpTo(write("small", "12345"), 4), std::unexpected(ReadFailure::TooLarge));
  EXPECT_EQ(readRegularFileUpTo(write("small", "12345"), 5), "12345");
  // A named pipe with no writer is not waited on.
  const auto fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(readTextFileAnsi(fifo), std::unexpected(ReadFailure::Unreadable));
}

TEST_F(QlpFiles, SaveKeepsTheTextAsItIs) {
  const auto path = write("Feedback.txt", "older and longer content");
  ASSERT_TRUE(saveTextFile(path, "a\r\nb \u65E5\r\n"));
  EXPECT_EQ(platform::readFileBytes(path), "a\r\nb \u65E5\r\n");
  EXPECT_FALSE(saveTextFile((dir_ / "no" / "folder.txt").string(), "x"));
}

TEST_F(QlpFiles, TemporaryFilesAndTheirCopies) {
  const std::string folder = dir_.path().string();
  const std::string a = makeTempFileName(folder), b = makeTempFileName(folder);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  for (const auto& p : {a, b}) {
    const auto name = std::filesystem::path(p).filename().string();
    EXPECT_TRUE(name.starts_with("QLP") && name.ends_with(".tmp")) << name;
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(makeTempFileName((dir_ / "missing").string()), "");
  EXPECT_EQ(withTxtSuffix("/tmp/x.tmp/QLP1A.tmp"), "/tmp/x.tmp/QLP1A.txt");  // only the name's own suffix
  EXPECT_EQ(withTxtSuffix("/tmp/QLP1A"), "/tmp/QLP1A.txt");

  const auto source = write("crash.log", "details");
  const auto copy = withTxtSuffix(a);
  ASSERT_TRUE(copyToNewFile(source, copy, 7));
  EXPECT_EQ(platform::readFileBytes(copy), "details");
  EXPECT_FALSE(copyToNewFile(source, copy, 7));  // never over an existing file
  // Nor through a link someone placed there.
  const auto target = write("victim", "keep");
  const auto link = (dir_ / "QLPlink.txt").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(copyToNewFile(source, link, 7));
  EXPECT_EQ(platform::readFileBytes(target), "keep");
  // Nothing larger than the cap, and nothing that is no regular file.
  for (const auto& from : {source, folder}) {
    const auto to = (dir_ / "QLPsmall.txt").string();
    EXPECT_FALSE(copyToNewFile(from, to, 6)) << from;
    EXPECT_FALSE(fileExists(to)) << from;
  }
}

}  // namespace
}  // namespace qlp
