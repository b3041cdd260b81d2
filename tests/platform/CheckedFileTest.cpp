// Files read and started through the one descriptor they were opened with.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "platform/TempFiles.hpp"
#include "support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;

// Runs start with this process's standard output going into a pipe and
// gives what the started program wrote there, read until every writer has
// closed it (the program has ended).
std::string outputOf(const std::function<void()>& start) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  std::fflush(stdout);
  const int savedOut = ::dup(1);
  ::dup2(pipeEnds[1], 1);
  ::close(pipeEnds[1]);
  std::string failure;
  try {
    start();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  ::dup2(savedOut, 1);
  ::close(savedOut);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  return failure.empty() ? out : "not started: " + failure;
}

TEST(CheckedFile, StartsACompiledProgramAndAScriptFromItsDescriptor) {
  testsupport::TempDir dir;
  // /usr/bin/env with no arguments prints the environment it was given.
  fs::copy_file("/usr/bin/env", dir / "compiled");
  testsupport::writeExecutable(dir / "script", "#!/bin/sh\necho \"script $# $BAZARO_START_TEST\"\n");
  ::setenv("BAZARO_START_TEST", "marker", 1);
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {{"compiled", "BAZARO_START_TEST=marker\n"}, {"script", "script 0 marker\n"}};
  for (const auto& c : cases) {
    const platform::CheckedFile file(dir / c.file);
    const std::string out = outputOf([&] { file.startProgram(); });
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.file << ": " << out;
  }
  ::unsetenv("BAZARO_START_TEST");
}

// A sealed copy runs the bytes it was made from, whatever happens to the file
// afterwards.  The script, started from the copy, tries to change the file it
// was started from (its $0 is /dev/fd/N) in place, at its end and by
// truncating it, and lists the descriptors it got beside the standard
// streams, with their modes.
TEST(CheckedFile, ASealedCopyStartsTheBytesCopiedAndNothingItStartsCanChangeThem) {
  testsupport::TempDir dir;
  fs::copy_file("/usr/bin/env", dir / "compiled");
  testsupport::writeExecutable(dir / "script",
                               "#!/bin/sh\n"
                               "( printf X 1<>\"$0\" ) 2>/dev/null && echo overwritten\n"
                               "( echo '#' >>\"$0\" ) 2>/dev/null && echo appended\n"
                               "( true >\"$0\" ) 2>/dev/null && echo truncated\n"
                               "cd /proc/$$/fd && for n in *; do\n"
                               "  [ \"$n\" -gt 2 ] && echo \"fd $(stat -c %A \"$n\") $(readlink \"$n\")\"\n"
                               "done\n"
                               "echo \"script $# $(head -c 9 \"$0\")\"\n");
  ::setenv("BAZARO_START_TEST", "marker", 1);
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {{"compiled", "BAZARO_START_TEST=marker\n"}, {"script", "script 0 #!/bin/sh\n"}};
  for (const auto& c : cases) {
    const platform::CheckedFile sealed = platform::CheckedFile(dir / c.file).sealedCopy(1 << 20);
    // The file itself changed in place after the copy.
    { std::ofstream(dir / c.file, std::ios::binary) << "#!/bin/sh\necho changed\n"; }
    // A descriptor open for writing, not closed on exec, while it starts.
    const int writable = ::open((dir / "writable").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string out = outputOf([&] { sealed.startProgram(); });
    ::close(writable);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.file << ": " << out;
    EXPECT_EQ(out.find("changed"), std::string::npos) << c.file << ": " << out;
    if (std::string(c.file) != "script") continue;
    for (const char* change : {"overwritten", "appended", "truncated"})
      EXPECT_EQ(out.find(change), std::string::npos) << change << ": " << out;
    // Only its own file, read-only (and the shell's own reading ends).
    EXPECT_NE(out.find("fd lr-x------ /memfd:script (deleted)\n"), std::string::npos) << out;
    for (const char* mode : {"fd l-w", "fd lrw"}) EXPECT_EQ(out.find(mode), std::string::npos) << out;
  }
  ::unsetenv("BAZARO_START_TEST");
}

TEST(CheckedFile, ReadsThroughItsDescriptorWithinALimit) {
  testsupport::TempDir dir;
  { std::ofstream(dir / "file", std::ios::binary) << "0123456789"; }
  const platform::CheckedFile file(dir / "file");
  // The path now names another file: the opened one is read.
  fs::remove(dir / "file");
  { std::ofstream(dir / "file", std::ios::binary) << "other"; }
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file.readAll(10), "0123456789");
  EXPECT_THROW(file.readAll(9), base::IOError);
  char buffer[8];
  EXPECT_EQ(file.readAt(6, buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.readAt(10, buffer, sizeof buffer), 0u);
  EXPECT_EQ(file.sealedCopy(10).readAll(10), "0123456789");
  EXPECT_THROW(file.sealedCopy(9), base::IOError);
  EXPECT_THROW(platform::CheckedFile(dir.path()), base::IOError);  // a folder
}

}  // namespace
