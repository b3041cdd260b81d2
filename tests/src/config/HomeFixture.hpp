#pragma once
// A test whose home folder (and so whose configuration folder) is a fresh
// temporary folder.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.hpp"

namespace gzelltest {

class HomeFixture : public ::testing::Test {
 protected:
  testsupport::TempDir home;
  std::filesystem::path configDir() const { return home.path() / ".cache" / "deskra-bazaro"; }

  void SetUp() override {
    if (const char* h = std::getenv("HOME")) savedHome_ = h;
    ::setenv("HOME", home.path().c_str(), 1);
  }
  void TearDown() override {
    if (savedHome_)
      ::setenv("HOME", savedHome_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> savedHome_;
};

}  // namespace gzelltest
