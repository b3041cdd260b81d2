#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "src/tasks/Callback.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/GtkTaskObserver.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"
#include "support/PeerProcess.hpp"
#include "support/SimCloud.hpp"
#include "support/Xvfb.hpp"
#include "tests/src/tasks/LastingState.hpp"
#include "tests/src/tasks/StatusTrail.hpp"
#include "tests/src/tasks/TaskFixture.hpp"
#include "tests/src/window/GuiBuilder.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace gzelltest {
namespace {

std::string statusOf(GtkBuilder* b) {
  GtkStatusbar* bar = GTK_STATUSBAR(gtk_builder_get_object(b, "statusbar"));
  GtkWidget* label = gtk_statusbar_get_message_area(bar);
  GList* children = gtk_container_get_children(GTK_CONTAINER(label));
  std::string text = children ? gtk_label_get_text(GTK_LABEL(children->data)) : "";
  g_list_free(children);
  return text;
}

// Rows of the status table as "stock label", top to bottom.
std::vector<std::string> rowsOf(GtkBuilder* b) {
  GtkContainer* table = GTK_CONTAINER(gtk_builder_get_object(b, "statusBox"));
  std::map<guint, std::string> icons, labels;
  GList* children = gtk_container_get_children(table);
  for (GList* l = children; l; l = l->next) {
    guint top = 0;
    gtk_container_child_get(table, GTK_WIDGET(l->data), "top-attach", &top, nullptr);
    if (GTK_IS_LABEL(l->data)) {
      labels[top] = gtk_label_get_text(GTK_LABEL(l->data));
    } else if (GTK_IS_IMAGE(l->data)) {
      gchar* stock = nullptr;
      gtk_image_get_stock(GTK_IMAGE(l->data), &stock, nullptr);
      icons[top] = std::string(stock ? stock : "") + (gtk_widget_get_visible(GTK_WIDGET(l->data)) ? "" : "(hidden)");
    }
  }
  g_list_free(children);
  std::vector<std::string> rows;
  for (const auto& [top, label] : labels) rows.push_back(icons[top] + " " + label);
  return rows;
}

class GuiTaskWindow : public TaskFixture {
 protected:
  void SetUp() override {
    TaskFixture::SetUp();
    // One X server and one GTK+ start for the process: GTK+ cannot move to
    // another display once it has opened one.
    if (!testsupport::startGtk()) GTEST_SKIP();
    gdk_threads_enter();
    setGuiThread();
    builder = gtk_builder_new();
    const auto ui = (buildDataFolder() / "ui" / "gzell.ui").string();
    ASSERT_TRUE(gtk_builder_add_from_file(builder, ui.c_str(), nullptr)) << ui;
    const std::pair<const char*, const char*> entries[] = {
        {"mfpAddress", "10.0.0.5"}, {"mfpAdminEmail", "admin@example.com"}, {"mfpPassword", "pw"}, {"davPassword", "dav"}};
    for (const auto& [id, text] : entries) gtk_entry_set_text(GTK_ENTRY(gtk_builder_get_object(builder, id)), text);
    gtk_widget_show(GTK_WIDGET(gtk_builder_get_object(builder, "window1")));
    gui = std::make_shared<GtkRunWindow>(builder, [this] { ++controlUpdates; });
  }
  void TearDown() override {
    if (builder) {
      gtk_widget_destroy(GTK_WIDGET(gtk_builder_get_object(builder, "window1")));
      g_object_unref(builder);
      gdk_threads_leave();
    }
    TaskFixture::TearDown();
  }
  // Starts the command from the main loop, as a button would, and runs the
  // loop until the run quits it (or a guard of 20 s does).
  void runInMainLoop(CommandKind kind) { runInMainLoop(kind, state); }
  void runInMainLoop(CommandKind kind, dzb::AppStateCell& cell) {
    CommandEnv e{&cell, &bundle, ops, gui, gui};
    auto started = std::make_shared<bool>(false);
    postIdle([e, kind, started] { *started = runCommand(kind, e); });
    struct Watch {
      dzb::AppStateCell* state;
      std::shared_ptr<bool> started;
      bool done = false;
      int ticks = 0;
    } watch{&cell, started};
    // Leaves the loop once the run has ended (its end-of-run update has run),
    // or after 20 s.
    const guint poll = gdk_threads_add_timeout(
        50,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Watch*>(data);
          const bool running = dzb::readAppState(*w->state).commandRunning;
          if ((*w->started && !running) || ++w->ticks > 400) {
            w->done = true;
            gtk_main_quit();
            return FALSE;
          }
          return TRUE;
        },
        &watch);
    gtk_main();
    if (!watch.done) g_source_remove(poll);
    EXPECT_LE(watch.ticks, 400);
  }

  GtkBuilder* builder = nullptr;
  std::shared_ptr<GtkRunWindow> gui;
  int controlUpdates = 0;
};

TEST_F(GuiTaskWindow, AnInstallFillsTheTableAndEndsWithTheCompletionText) {
  setState([](dzb::InstallerAppState& s) { s.exitWhenDone = true; });
  runInMainLoop(CommandKind::INSTALL);
  EXPECT_FALSE(dzb::readAppState(state).commandRunning);
  EXPECT_EQ(rowsOf(builder), (std::vector<std::string>{
                                 "gtk-yes Checking MFP for Compatibility", "gtk-yes Checking for SSL Certificate",
                                 "gtk-yes Configuring services to use SSL", "gtk-yes Checking XWS configuration",
                                 "gtk-yes Installing Bazaro", "gtk-yes Creating Screensaver",
                                 "gtk-yes Setting App Button Text", "gtk-yes Rebooting MFP"}));
  EXPECT_EQ(statusOf(builder), "Installation complete");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk_builder_get_object(builder, "statusBox"))));
  EXPECT_EQ(controlUpdates, 2);
  EXPECT_EQ(requestedExitStatus(), 0);
}

// A thread holding the GDK lock (as the Install button's does around the
// command's start) adds its row itself: waiting for the GUI thread, which
// needs the lock to add it, would never end.  A second WorkerGdkLock on that
// thread takes nothing, and the first still holds the lock after it.
//
// This thread gives up the lock and runs no main loop meanwhile, so the row
// appears only if the worker adds it itself; it waits a bounded time.  When
// the worker is stuck, it holds the GDK lock for good and nothing in this
// process can take it again (not even this test's tear-down): the test fails
// with its message and ends the process, rather than hang until the time
// limit of the test run.
TEST_F(GuiTaskWindow, AThreadHoldingTheGdkLockAddsItsRowItself) {
  std::promise<bool> finished;
  std::future<bool> heldAfterInner = finished.get_future();
  std::thread worker([this, &finished] {
    const WorkerGdkLock lock;
    {
      const WorkerGdkLock again;
      gui->addTaskRow("Installing Bazaro");
    }
    finished.set_value(holdsGdkLock());
  });
  gdk_threads_leave();
  const bool returned = heldAfterInner.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    ADD_FAILURE() << "A thread holding the GDK lock did not add its task row within 10 s: it waits for the GUI "
                     "thread, which needs that lock (or takes the lock a second time).  Ending the test process: "
                     "the lock stays held.";
    std::exit(1);  // the process's own clean-up still runs: its X server ends with it
  }
  worker.join();
  gdk_threads_enter();
  EXPECT_TRUE(heldAfterInner.get());
  EXPECT_EQ(rowsOf(builder), (std::vector<std::string>{"gtk-remove Installing Bazaro"}));  // pending
}

TEST_F(GuiTaskWindow, AFailedTaskShowsItsRowAndTheErrorDialog) {
  ops->fail["checkXwsSettings"] = [] { throw ZellError(ZellErrorKind::XWSPortNotFound); };
  runInMainLoop(CommandKind::REMOVE);  // no --exit: the test leaves the loop itself
  EXPECT_FALSE(dzb::readAppState(state).commandRunning);
  const auto rows = rowsOf(builder);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[2], "gtk-yes Configuring services to use SSL");
  EXPECT_EQ(rows[3], "gtk-no Checking XWS configuration");
  EXPECT_EQ(rows[4], "gtk-remove Removing Screensaver");
  if (const char* shot = std::getenv("BAZARO_SCREENSHOT")) {  // to look at the window
    for (int i = 0; i < 30; ++i) {
      while (gtk_events_pending()) gtk_main_iteration();
      g_usleep(10000);
    }
    gdk_flush();
    std::system(("import -window root " + std::string(shot)).c_str());
  }
}

// A failed run logs the step that failed and the error as its box shows it,
// as --no-gui does: also where the program ends under the box
// (--exit-on-error), which then was never looked at.
TEST_F(GuiTaskWindow, AFailedRunLogsTheFailedStepAndTheErrorAsItsBoxShowsIt) {
  struct Case {
    const char* name;
    CommandKind kind;
    bool exitOnError;
    std::function<void(FakeServices&)> fail;
    std::vector<std::string> lines;
  } cases[] = {
      {"a failed task", CommandKind::REMOVE, false,
       [](FakeServices& o) { o.fail["checkXwsSettings"] = [] { throw ZellError(ZellErrorKind::XWSPortNotFound); }; },
       {"Failed: Checking XWS configuration",
        "Command failed: Could not determine XWS application port: - Please ensure that XWS is enabled, and that "
        "this machine is running the latest Extrapak ROM [XWSPortNotFound]"}},
      {"an MFP that does not answer, with --exit-on-error", CommandKind::INSTALL, true,
       [](FakeServices& o) { o.device.reset(); },
       {"Failed: Checking MFP for Compatibility",
        "Command failed: Invalid Address: The MFP could not be contacted with the provided address. "
        "[HostNotAvailable]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail(*ops);
    setState([&](dzb::InstallerAppState& s) { s.exitWhenDone = s.exitOnError = c.exitOnError; });
    base::ScopedLogCapture capture;
    runInMainLoop(c.kind);
    std::vector<std::string> lines;
    for (const auto& line : capture.messages("gzell"))
      if (line.starts_with("Failed: ") || line.find("failed") != std::string::npos || line.starts_with("Showing"))
        lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(requestedExitStatus(), c.exitOnError ? 1 : 0);
  }
}

// An MFP that does not answer fails the compatibility check: its row, the
// only one, ends as failed under the error box.
TEST_F(GuiTaskWindow, AFailedCheckShowsItsRowFailed) {
  ops->device.reset();
  runInMainLoop(CommandKind::INSTALL);
  EXPECT_EQ(rowsOf(builder), (std::vector<std::string>{"gtk-no Checking MFP for Compatibility"}));
  screenshot("task-window-failed-check");
}

// The run's boxes carry the installer's own "OK" and do not wait: the box is
// open while the main loop goes on; closing it hides the table when asked.
TEST_F(GuiTaskWindow, MessageBoxesCarryTheInstallersOkAndHideTheTableWhenAsked) {
  GtkWidget* table = GTK_WIDGET(gtk_builder_get_object(builder, "statusBox"));
  const std::tuple<const char*, std::function<void()>, bool> cases[] = {
      {"box", [this] { gui->messageBox(MessageKind::Warning, AfterClose::Nothing, "Could not link MFPs", "x"); }, true},
      {"box hiding the table",
       [this] { gui->messageBox(MessageKind::Info, AfterClose::HideTable, "Rebooting MFP", "x"); }, false},
      {"error dialog", [this] { gui->errorDialog(ZellError(ZellErrorKind::XWSPortNotFound)); }, false},
  };
  for (const auto& [what, post, tableStays] : cases) {
    gtk_widget_show(table);
    post();
    ASSERT_TRUE(runLoopUntil([] { return visibleWindow() != nullptr; })) << what;
    GtkWidget* box = visibleWindow();
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr) << what;
    EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(ok))), gzell::msgOk()) << what;
    EXPECT_TRUE(gtk_widget_get_visible(table)) << what;
    if (std::string(what) == "error dialog") screenshot("task-window-error-box");
    gtk_button_clicked(GTK_BUTTON(ok));
    EXPECT_TRUE(runLoopUntil([] { return visibleWindow() == nullptr; })) << what;
    EXPECT_EQ(gtk_widget_get_visible(table) != 0, tableStays) << what;
  }
}

// The whole window: the run disables the inputs, the login is refused, and
// after the "Incorrect Password" box the password entry has the focus.
TEST_F(GuiTaskWindow, AfterIncorrectPasswordThePasswordEntryHasTheFocus) {
  gui = std::make_shared<GtkRunWindow>(builder, [this] { updateControlSensitivity(builder, state); });
  setState([](dzb::InstallerAppState& s) { s.storeReachable = true; });
  updateControlSensitivity(builder, state);
  auto* window1 = GTK_WINDOW(gtk_builder_get_object(builder, "window1"));
  GtkWidget* password = GTK_WIDGET(gtk_builder_get_object(builder, "mfpPassword"));
  gtk_widget_grab_focus(GTK_WIDGET(gtk_builder_get_object(builder, "mfpAddress")));
  ops->fail["loginWithLock"] = [] { throw ZellError(ZellErrorKind::InvalidAdminPassword); };
  runInMainLoop(CommandKind::INSTALL);

  GtkWidget* box = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) box = GTK_WIDGET(l->data);
  g_list_free(all);
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Incorrect Password");
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  while (gtk_events_pending()) gtk_main_iteration();
  EXPECT_TRUE(gtk_widget_is_sensitive(password));
  EXPECT_EQ(gtk_window_get_focus(window1), password);
}

// The window with a status receiver (the simulated cloud service) that the
// poster really posts to.  The poster thread lives for the rest of the
// process, and so does the state cell it counts its posts in.
class GuiSimTaskWindow : public GuiTaskWindow {
 protected:
  testsupport::SimCloud receiver{{.tls = false}};
  dzb::AppStateCell& posting = gzelltest::lastingAppState(dzb::InstallerAppState{});
};

// Notes the longest time the main loop went without running a timeout due
// every 20 ms: between two runs, and from the last run to now.
class LoopPulse {
 public:
  LoopPulse() : last_(Clock::now()), source_(gdk_threads_add_timeout(20, &tick, this)) {}
  ~LoopPulse() { g_source_remove(source_); }
  std::chrono::milliseconds longestGap() const { return std::max(longest_, sinceLast()); }

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds sinceLast() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_);
  }
  static gboolean tick(gpointer data) {
    auto* self = static_cast<LoopPulse*>(data);
    self->longest_ = self->longestGap();
    self->last_ = Clock::now();
    return TRUE;
  }
  Clock::time_point last_;
  std::chrono::milliseconds longest_{0};
  guint source_;
};

// A receiver that holds its first three replies 3 s each: the run starts,
// fails, ends and waits for its last status posts (--exit, --exit-on-error)
// while the main loop keeps answering; the program quits only once the last
// post is done, with the run's exit status, and the receiver got every
// message in order.
TEST_F(GuiSimTaskWindow, AStallingStatusReceiverNeverHoldsTheWindow) {
  receiver.script(R"({"path": "/callback", "delay": 3, "count": 3})");
  dzb::modifyAppState(posting, [&](dzb::InstallerAppState& s) {
    s.callbackUrl = receiver.baseUrl() + "/callback";
    s.exitWhenDone = true;
    s.exitOnError = true;
  });
  startCallbackPoster(posting, "1.10.2");
  ops->device.reset();  // the MFP does not answer: a short run that fails
  std::chrono::milliseconds longestGap{0};
  {
    const LoopPulse pulse;
    runInMainLoop(CommandKind::INSTALL, posting);
    longestGap = pulse.longestGap();
  }
  EXPECT_EQ(requestedExitStatus(), 1);
  EXPECT_TRUE(noPostPending(posting));
  std::vector<std::string> trail;
  for (const auto& post : receiver.requestsTo("/callback")) trail.push_back(trailEntry(base::Json::parse(post.body)));
  EXPECT_EQ(trail, (std::vector<std::string>{"start", "status CompatCheck starting", "error", "stop", "exit"}));
  // Far above a loop that keeps answering (20 ms), far below one held reply.
  EXPECT_LT(longestGap, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace gzelltest
