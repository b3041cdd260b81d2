#include <gtest/gtest.h>

#include <cstring>

#include "base/Errors.hpp"
#include "platform/SharedLibrary.hpp"

namespace {

// A library loaded on first use that is missing, or lacks a function, fails
// that use with a message naming what is missing (a broken installation),
// and a function found is the library's own.
TEST(SharedLibrary, LoadsByFileNameAndNamesWhatIsMissing) {
  const platform::SharedLibrary libc("libc.so.6");
  EXPECT_EQ(libc.function<decltype(&std::strlen)>("strlen")("four"), 4u);
  try {
    (void)libc.function<void (*)()>("no_such_function_here");
    ADD_FAILURE() << "no error";
  } catch (const base::IOError& e) {
    EXPECT_NE(std::string(e.what()).find("libc.so.6 has no function no_such_function_here: "), std::string::npos)
        << e.what();
  }
  try {
    const platform::SharedLibrary missing("libno-such-library.so.0");
    ADD_FAILURE() << "no error";
  } catch (const base::IOError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load libno-such-library.so.0: "), std::string::npos) << e.what();
  }
}

}  // namespace
