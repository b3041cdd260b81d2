// What a user's end of the program says: its exit status and, when it cuts a
// run short, the warning that names where.
#include <gtest/gtest.h>

#include "src/dialogs/QuitHandlers.hpp"

namespace {

using namespace gzell;

dzb::InstallerAppState stateWith(std::optional<std::string> lineCommand, bool succeeded,
                                 std::optional<dzb::RunStep> step) {
  dzb::InstallerAppState s;
  s.lineCommand = std::move(lineCommand);
  s.lineCommandSucceeded = succeeded;
  s.runStep = std::move(step);
  return s;
}

TEST(QuitStatus, WithACommandOnlyItsSuccessEndsWithZero) {
  const dzb::RunStep running{"remove", "Rebooting MFP"};
  struct Case {
    std::optional<std::string> lineCommand;
    bool succeeded;
    std::optional<dzb::RunStep> step;
    int status;
  } cases[] = {
      {std::nullopt, false, std::nullopt, 0},
      {std::nullopt, false, running, 0},  // without a command a quit stays 0, a cut run too
      {"install", false, std::nullopt, 1},  // before its run ended, or after it failed
      {"install", false, running, 1},
      {"install", true, std::nullopt, 0},
      {"install", true, running, 1},  // a later run cut short
      {"remove", true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lineCommand.value_or("-") << " " << c.succeeded << " " << c.step.has_value());
    EXPECT_EQ(userEndStatus(stateWith(c.lineCommand, c.succeeded, c.step)), c.status);
  }
}

TEST(QuitStatus, ACutRunIsNamedWithItsStep) {
  EXPECT_EQ(cutRunWarning(stateWith("install", false, std::nullopt)), std::nullopt);
  EXPECT_EQ(cutRunWarning(stateWith(std::nullopt, false, dzb::RunStep{"install", "Checking MFP for Compatibility"})),
            "The install was stopped while \"Checking MFP for Compatibility\" was running; the MFP may be left "
            "partly configured.");
  EXPECT_EQ(cutRunWarning(stateWith("remove", false, dzb::RunStep{"remove", "Removing Screensaver"})),
            "The removal was stopped while \"Removing Screensaver\" was running; the MFP may be left partly "
            "configured.");
}

}  // namespace
