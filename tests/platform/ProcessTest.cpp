/*
 * Runs small shell scripts from a temporary folder through the process functions and compares what
 * the scripts recorded with what was passed in. Arguments and exit status are checked on a program
 * that is waited for, the environment on a detached one, whose output file is the only sign that
 * it ran. The last test changes this process's own environment and must put it back, since later
 * tests in the same program would see it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/Errors.hpp"
#include "platform/Process.hpp"
#include "support/TempDir.hpp"

namespace {

TEST(Process, ArgumentsReachTheProgramExactlyAndItsExitStatusComesBack) {
  testsupport::TempDir dir;
  const auto script = dir / "record";
  testsupport::writeExecutable(script,
                               "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out\"\nexit 7\n");
  // A shell in between would drop the empty argument, split "two words" and expand $HOME; the
  // brackets printed by the script make each of these visible.
  const std::vector<std::string> args = {"", "two words", "$HOME", "'q\"", "; rm -rf /", "/attachment:/a b"};
  EXPECT_EQ(platform::runAndWait(script, args), 7);
  std::ifstream in(script.string() + ".out");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "[][two words][$HOME]['q\"][; rm -rf /][/attachment:/a b]");
}

TEST(Process, DetachedProgramsGetTheGivenEnvironment) {
  testsupport::TempDir dir;
  const auto script = dir / "env";
  // The rename comes last, so once the file exists under its final name it is complete.
  testsupport::writeExecutable(script, "#!/bin/sh\nenv > \"$OUT.tmp\" && mv \"$OUT.tmp\" \"$OUT\"\n");
  const auto out = dir / "env.txt";
  platform::startDetached(script, {}, std::vector<platform::EnvironmentEntry>{{"OUT", out.string()}, {"X", "a=b"}});
  // Gives up after 500 waits of 10 ms, about 5 seconds; the checks below then fail on an empty
  // list.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "X=a=b"), lines.end());
  // HOME must be absent: the given entries replace the inherited environment instead of adding to
  // it.
  EXPECT_EQ(std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("HOME="); }),
            lines.end());
}

TEST(Process, MissingProgramsAndTheOwnPath) {
  EXPECT_THROW(platform::runAndWait("/nonexistent/program", {}), base::IOError);
  EXPECT_THROW(platform::startDetached("/nonexistent/program", {}), base::IOError);
  EXPECT_EQ(platform::ownProgramPath().filename(), "test_platform");
  const auto env = platform::currentEnvironment();
  ::setenv("BAZARO_PROCESS_TEST", "x=y", 1);
  const auto after = platform::currentEnvironment();
  EXPECT_NE(std::find(after.begin(), after.end(), platform::EnvironmentEntry{"BAZARO_PROCESS_TEST", "x=y"}),
            after.end());
  platform::unsetEnvironmentVariable("BAZARO_PROCESS_TEST");
  EXPECT_EQ(platform::currentEnvironment(), env);
}

}  // namespace
