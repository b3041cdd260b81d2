// The quit handlers of the main window: at once without a running command,
// after the question while one runs.
#include <gtest/gtest.h>

#include <functional>

#include "base/Log.hpp"
#include "src/dialogs/QuitHandlers.hpp"
#include "src/window/GuiPost.hpp"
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

  // Runs handler from inside the main loop, as a signal does; true when the
  // loop ended because of it.  Work queued after the handler ends the loop
  // otherwise, so nothing waits for a time.
  static bool leavesTheLoop(const std::function<void()>& handler) {
    struct Run {
      const std::function<void()>* handler;
      bool loopWentOn = false;
      guint after = 0;
    } run{&handler};
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Run*>(data);
          (*r->handler)();
          r->after = g_idle_add(
              [](gpointer data) -> gboolean {
                auto* r = static_cast<Run*>(data);
                r->after = 0;
                r->loopWentOn = true;
                gtk_main_quit();
                return FALSE;
              },
              r);
          return FALSE;
        },
        &run);
    gtk_main();
    if (run.after != 0) g_source_remove(run.after);
    return !run.loopWentOn;
  }
};

TEST_F(GuiQuitHandlers, WithoutACommandBothQuitAtOnce) {
  EXPECT_TRUE(leavesTheLoop([&] { onQuitMenu(builder, state); }));
  bool keep = true;
  EXPECT_TRUE(leavesTheLoop([&] { keep = onMainWindowDelete(builder, state); }));
  EXPECT_FALSE(keep);
  EXPECT_EQ(shutdownLines(), (std::vector<std::string>{"Application shutting down...", "Application shutting down..."}));
  EXPECT_EQ(gzelltest::visibleWindow(), nullptr);
  EXPECT_EQ(requestedExitStatus(), 0);
}

TEST_F(GuiQuitHandlers, WhileACommandRunsOnlyYesQuits) {
  commandRuns();
  auto question = answer(GTK_RESPONSE_NO);
  EXPECT_FALSE(leavesTheLoop([&] { onQuitMenu(builder, state); }));
  EXPECT_EQ(*question, "Are you sure you would like to quit?");
  question = answer(GTK_RESPONSE_NO);
  bool keep = false;
  EXPECT_FALSE(leavesTheLoop([&] { keep = onMainWindowDelete(builder, state); }));
  EXPECT_TRUE(keep);  // the window stays
  EXPECT_TRUE(shutdownLines().empty());

  question = answer(GTK_RESPONSE_YES);
  EXPECT_TRUE(leavesTheLoop([&] { keep = onMainWindowDelete(builder, state); }));
  EXPECT_FALSE(keep);
  EXPECT_EQ(*question, "Are you sure you would like to quit?");
  EXPECT_EQ(shutdownLines(), std::vector<std::string>{"Application shutting down..."});
}

// The script's --install run cut short by the window's close button: the
// question answered Yes ends the program with status 1, and the log says
// which step the run was in.
TEST_F(GuiQuitHandlers, ClosingTheWindowOnTheCommandLinesRunEndsWithOneAndSaysWhere) {
  dzb::modifyAppState(state, [](auto& s) {
    s.lineCommand = "install";
    s.commandRunning = true;
    s.runStep = dzb::RunStep{"install", "Installing Bazaro"};
  });
  answer(GTK_RESPONSE_YES);
  bool keep = true;
  EXPECT_TRUE(leavesTheLoop([&] { keep = onMainWindowDelete(builder, state); }));
  EXPECT_FALSE(keep);
  EXPECT_EQ(requestedExitStatus(), 1);
  EXPECT_EQ(capture.messages("gzell"),
            std::vector<std::string>{"The install was stopped while \"Installing Bazaro\" was running; the MFP may "
                                     "be left partly configured."});
  quitMainLoop(0);  // the recorded status back to 0 (no loop runs here)
}

}  // namespace
