/*
 * Puts a pipe, a link to an endless device or a folder at a path and checks how a reader copes
 * with it. expectEachMetAs places each kind in the parent but reads it in a child, so a hang or
 * exhausted memory costs only that child. meetInChild adds heavy memory use to the returned text,
 * so that it shows in the comparison.
 */
#include "support/NotAFile.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace testsupport {

std::string describe(NotAFile kind) {
  switch (kind) {
    case NotAFile::Pipe: return "a named pipe";
    case NotAFile::Zeros: return "/dev/zero";
    case NotAFile::Folder: return "a folder";
  }
  return "?";
}

void placeNotAFile(const std::filesystem::path& path, NotAFile kind) {
  switch (kind) {
    case NotAFile::Pipe:
      if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
      return;
    case NotAFile::Zeros:
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case NotAFile::Folder:
      std::filesystem::create_directory(path);
      return;
  }
}

// Without a memory limit, a reader of /dev/zero could grow until the machine runs out.
bool canTry(NotAFile kind) { return kind != NotAFile::Zeros || memoryLimitsApply(); }

namespace {

// The most memory the process has held at once, in KiB.
long peakResidentKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

void expectEachMetAs(const std::string& expected, const std::function<std::filesystem::path(NotAFile)>& place,
                     const std::function<std::string(const std::filesystem::path&)>& meet) {
  for (const NotAFile kind : everyNotAFile) {
    if (!canTry(kind)) continue;
    const std::filesystem::path path = place(kind);
    placeNotAFile(path, kind);
    const auto outcome = meetInChild([&] { return meet(path); });
    EXPECT_TRUE(outcome.ok) << describe(kind) << ": " << outcome.what;
    EXPECT_EQ(outcome.what, expected) << describe(kind);
  }
}

ChildOutcome meetInChild(const std::function<std::string()>& read) {
  return runInChild(std::chrono::seconds(30), std::size_t{256} << 20, [&] {
    // A reader that gives up only when memory runs out may still end well.
    const long before = peakResidentKiB();
    std::string what = read();
    // The peak never falls, so only growth above the earlier peak counts: 71680 KiB more is
    // reported as 70 MiB, while exactly 65536 KiB is not reported.
    const long grown = peakResidentKiB() - before;
    return grown > (long{64} << 10) ? what + ", after taking " + std::to_string(grown >> 10) + " MiB" : what;
  });
}

}  // namespace testsupport
