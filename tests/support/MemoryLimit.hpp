#pragma once
// Runs a piece of a test in a child process whose address space may grow by
// a given number of bytes and no more (RLIMIT_AS), so a test can show that
// some work stays within a memory bound without timing anything.
// AddressSanitizer reserves far more address space than the work uses, so
// under it the limit means nothing: memoryLimitsApply() is false there, and
// such tests skip.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

bool memoryLimitsApply();

// What the child did: ok when body returned; otherwise the text of what it
// threw ("std::bad_alloc" when memory ran out) or of the signal that ended it.
struct ChildOutcome {
  bool ok = false;
  std::string what;
};

// Forks; the child raises its address-space limit to its current size plus
// extraBytes and runs body.
ChildOutcome runWithMemoryLimit(std::size_t extraBytes, const std::function<void()>& body);

// As runWithMemoryLimit (the limit only where memoryLimitsApply()), but the
// parent waits at most timeout: a child still running then is killed, and
// the outcome says that it did not end.  What body returns is the outcome's
// text, so that the parent can check it (a check inside the child would be
// lost with it).
ChildOutcome runInChild(std::chrono::seconds timeout, std::size_t extraBytes, const std::function<std::string()>& body);

}  // namespace testsupport
