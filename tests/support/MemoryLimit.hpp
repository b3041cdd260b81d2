#pragma once
// Runs a piece of a test in a child process whose address space may grow by
// a given number of bytes and no more (RLIMIT_AS), so a test can show that
// some work stays within a memory bound without timing anything.
// AddressSanitizer reserves far more address space than the work uses, so
// under it the limit means nothing: memoryLimitsApply() is false there, and
// such tests skip.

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

}  // namespace testsupport
