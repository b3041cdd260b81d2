// The quit handlers of the main window: at once without a running command,
// after the question while one runs.
#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "src/dialogs/QuitHandlers.hpp"
#include "tests/src/window/GuiBuilder.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;

class GuiQuitHandlers : public gzelltest::GuiBuilderTest {
 protected:
  dzb::AppStateCell state{dzb::defaultAppState()};
  base::ScopedLogCapture capture;

  void commandRuns() { dzb::modifyAppState(state, [](auto& s) { s.commandRunning = true; }); }
  // Answers the quit question with response once it is up; gives the
  // question's primary text.
  std::shared_ptr<std::string> answer(int response) {
    auto seen = std::make_shared<std::string>();
    gzelltest::whenShown([seen, response](GtkWidget* box) {
      *seen = gzelltest::stringProperty(box, "text");
      gzelltest::clickResponse(box, response);
    });
    return seen;
  }
  std::vector<std::string> shutdownLines() { return capture.messages("UIDialogs"); }
};

TEST_F(GuiQuitHandlers, WithoutACommandBothQuitAtOnce) {
  onQuitMenu(builder, state);
  EXPECT_FALSE(onMainWindowDelete(builder, state));
  EXPECT_EQ(shutdownLines(), (std::vector<std::string>{"Application shutting down...", "Application shutting down..."}));
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
}

TEST_F(GuiQuitHandlers, WhileACommandRunsOnlyYesQuits) {
  commandRuns();
  auto question = answer(GTK_RESPONSE_NO);
  onQuitMenu(builder, state);
  EXPECT_EQ(*question, "Are you sure you would like to quit?");
  question = answer(GTK_RESPONSE_NO);
  EXPECT_TRUE(onMainWindowDelete(builder, state));  // the window stays
  EXPECT_TRUE(shutdownLines().empty());

  question = answer(GTK_RESPONSE_YES);
  EXPECT_FALSE(onMainWindowDelete(builder, state));
  EXPECT_EQ(*question, "Are you sure you would like to quit?");
  EXPECT_EQ(shutdownLines(), std::vector<std::string>{"Application shutting down..."});
}

}  // namespace
