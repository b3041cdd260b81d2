// Files read and started through the one descriptor they were opened with.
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
  EXPECT_THROW(platform::CheckedFile(dir.path()), base::IOError);  // a folder
}

}  // namespace
