// The quit handlers of the main window: at once without a running command,
// after the question while one runs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/Log.hpp"
#include "libdzb/Deskra/Callback.hpp"
#include "libzell/Network/HttpClient.hpp"
#include "src/config/Settings.hpp"
#include "src/dialogs/QuitHandlers.hpp"
#include "src/tasks/Callback.hpp"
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
  // A close that cut a run holds the process's requests: the next test's go.
  void TearDown() override {
    zell::http::sendNewTransfersAgainForTests();
    gzelltest::GuiBuilderTest::TearDown();
  }
  // The wait for the last posts bounded to 100 ms, for the test's time.
  struct ShortPostWait {
    InstallerSettings saved = installerSettings();
    ShortPostWait() {
      InstallerSettings shortWait = saved;
      shortWait.langSwitchPostWait = std::chrono::milliseconds(100);
      setInstallerSettings(shortWait);
    }
    ~ShortPostWait() { setInstallerSettings(saved); }
  };
  // Two posts pending that never end (there is no poster).
  void postsThatNeverEnd() {
    dzb::modifyAppState(state, [](auto& s) {
      s.callbackUrl = "https://receiver.example/cb";
      s.pendingPosts = 2;
    });
  }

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

  // Runs handler from inside the main loop and the loop until something
  // ends it (a bound of 20 s fails the test instead of hanging it).
  static void runUntilTheLoopEnds(const std::function<void()>& handler) {
    g_idle_add(
        [](gpointer data) -> gboolean {
          (*static_cast<const std::function<void()>*>(data))();
          return FALSE;
        },
        const_cast<std::function<void()>*>(&handler));
    bool timedOut = false;
    const guint bound = g_timeout_add_seconds(
        20,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          gtk_main_quit();
          return FALSE;
        },
        &timedOut);
    gtk_main();
    if (!timedOut) g_source_remove(bound);
    EXPECT_FALSE(timedOut) << "the main loop went on";
  }
};

// The menu item quits at once; the close lets the window go at once and
// leaves the loop once the status posts have ended (here: none).
TEST_F(GuiQuitHandlers, WithoutACommandBothQuit) {
  EXPECT_TRUE(leavesTheLoop([&] { onQuitMenu(builder, state); }));
  bool keep = true;
  runUntilTheLoopEnds([&] { keep = onMainWindowDelete(builder, state); });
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
  runUntilTheLoopEnds([&] { keep = onMainWindowDelete(builder, state); });
  EXPECT_FALSE(keep);
  EXPECT_EQ(*question, "Are you sure you would like to quit?");
  EXPECT_EQ(shutdownLines(), std::vector<std::string>{"Application shutting down..."});
}

// Posts that do not end hold the close's end for langSwitchPostWait, no
// longer; the log then says what was not sent.  That the close waited shows
// in the time it took: never less than the bound (a load only adds to it).
TEST_F(GuiQuitHandlers, TheCloseWaitsForThePostsForABoundedTime) {
  const ShortPostWait shortWait;
  postsThatNeverEnd();
  bool keep = true;
  const auto start = std::chrono::steady_clock::now();
  runUntilTheLoopEnds([&] { keep = onMainWindowDelete(builder, state); });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(keep);
  EXPECT_GE(took, installerSettings().langSwitchPostWait);
  EXPECT_EQ(capture.messages("gzell"),
            std::vector<std::string>{
                "The installer ends: 2 status messages for status receiver https://receiver.example/cb not sent."});
  EXPECT_EQ(requestedExitStatus(), 0);
}

// The ends that leave the main loop at once: the close and the menu's Quit
// answered Yes with a run going, the main window destroyed by another
// client, and the Quit answered Yes once the run is over and its last posts
// wait.  A run going is cut; once the loop has returned, the end waits for
// the posts queued (bounded as the idle close's wait) and says what it
// leaves undelivered, in the words of the display's end.  Of the status
// messages, only the exit message of the window's take-down is queued after
// a cut.  The Quit takes the window away at once, the loop that would draw
// it being left.
TEST_F(GuiQuitHandlers, EndsThatLeaveTheLoopAtOnceWaitForThePostsOnceItHasReturned) {
  const ShortPostWait shortWait;
  const std::string cut =
      "The install was stopped while \"Installing Bazaro\" was running; the MFP may be left partly configured.";
  const std::string destroyed = "The main window was destroyed by another X client; the installer ends.";
  const struct {
    const char* end;
    bool runGoing;
    std::function<void()> handler;
    std::vector<std::string> lines;  // before the wait
    std::size_t queuedAfter;         // of the two messages handed in after the end
    bool asks, windowGoes;
  } cases[] = {
      {"close", true, [this] { EXPECT_FALSE(onMainWindowDelete(builder, state)); }, {cut}, 1, true, false},
      {"Quit", true, [this] { onQuitMenu(builder, state); }, {cut}, 1, true, true},
      {"window destroyed", true, [this] { onMainWindowDestroyed(state); }, {destroyed, cut}, 1, false, false},
      {"Quit after the run", false, [this] { onQuitMenu(builder, state); }, {}, 2, true, true},
  };
  GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "window1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const std::size_t earlier = capture.messages("gzell").size();
    const auto lines = [&] {
      const auto all = capture.messages("gzell");
      return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
    };
    zell::http::sendNewTransfersAgainForTests();
    auto queue = std::make_shared<dzb::CallbackQueue>();
    dzb::modifyAppState(state, [&](auto& s) {
      s = dzb::defaultAppState();
      s.commandRunning = true;
      if (c.runGoing) s.runStep = dzb::RunStep{"install", "Installing Bazaro"};
      s.callbackQueue = queue;
    });
    postsThatNeverEnd();
    gtk_widget_show(window);
    if (c.asks) answer(GTK_RESPONSE_YES);
    EXPECT_TRUE(leavesTheLoop(c.handler));
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(gtk_widget_get_visible(window) == FALSE, c.windowGoes);
    sendCallback(state, dzb::CBStatus{true, 2, 8, "InstallApp", "ok"});
    sendCallback(state, dzb::CBNotifyExit{});
    EXPECT_EQ(queue->size(), c.queuedAfter);
    const auto start = std::chrono::steady_clock::now();
    waitAfterTheMainLoop(state);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, installerSettings().langSwitchPostWait);
    const std::vector<std::string> said = lines();
    EXPECT_EQ(said.size(), c.lines.size() + 1);
    EXPECT_EQ(said.empty() ? "" : said.back(), "The installer ends: " + std::to_string(2 + c.queuedAfter) +
                                                   " status messages for status receiver https://receiver.example/cb "
                                                   "not sent.");
    // Once only: a later end neither waits nor says it again.
    waitAfterTheMainLoop(state);
    EXPECT_EQ(lines().size(), c.lines.size() + 1);
  }
  quitMainLoop(0);  // the recorded status back to 0 (no loop runs here)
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
