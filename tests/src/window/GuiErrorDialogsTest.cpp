// The error dialogs and their side actions on the main window, under Xvfb.

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/Log.hpp"
#include "src/window/ZellErrorBox.hpp"
#include "support/PeerProcess.hpp"
#include "support/Xvfb.hpp"

namespace {

using namespace gzell;
using K = ZellErrorKind;

// The main window's objects the dialogs touch; the WebDAV row starts hidden
// and its entry disabled.
constexpr const char* mainWindowUi = R"(<interface>
  <object class="GtkWindow" id="window1">
    <property name="title">Installer</property>
    <property name="default-width">640</property>
    <property name="default-height">400</property>
    <child><object class="GtkVBox" id="box">
      <property name="visible">True</property>
      <child><object class="GtkEntry" id="mfpPassword"><property name="visible">True</property></object></child>
      <child><object class="GtkHBox" id="davPasswordHBox">
        <child><object class="GtkEntry" id="davPassword"><property name="visible">True</property>
          <property name="sensitive">False</property></object></child>
      </object></child>
      <child><object class="GtkButton" id="installButton"><property name="visible">True</property>
        <property name="label">Install</property></object></child>
      <child><object class="GtkLabel" id="statusBox"><property name="visible">True</property>
        <property name="label">Status rows</property></object></child>
    </object></child>
  </object>
</interface>)";

// What displayZellError handed to the posting callback, plus the state of the shown box.
// showPosted and its timer use it by pointer, so it has to stay in place until the box is closed.
struct Posted {
  GtkMessageType type;
  GtkBuilder* builder;
  std::string title, message;
  GtkWidget* dialog = nullptr;
  std::function<void()> whileOpen;  // runs while the box is shown
};

// Shows the posted box the way the installer's message box does (modal over
// window1, one OK button, the status table hidden once it is closed), and
// answers it with the window's close button.
gboolean showPosted(gpointer data) {
  auto* p = static_cast<Posted*>(data);
  GtkWindow* parent = GTK_WINDOW(gtk_builder_get_object(p->builder, "window1"));
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, p->type, GTK_BUTTONS_NONE, "%s", p->title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(d), p->title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", p->message.c_str());
  p->dialog = d;
  // The timer has to be set before gtk_dialog_run, which blocks in its own main loop: 300 ms later
  // the callback runs inside that loop and closes the box.
  g_timeout_add(300, [](gpointer data) -> gboolean {
    auto* shown = static_cast<Posted*>(data);
    if (shown->whileOpen) shown->whileOpen();
    GtkWidget* dialog = shown->dialog;
    // Pending events are handled first, so that the box is drawn before the picture is taken.
    if (const char* shot = std::getenv("BAZARO_SCREENSHOT")) {
      while (gtk_events_pending()) gtk_main_iteration();
      (void)std::system(("import -window root " + std::string(shot)).c_str());
    }
    // A delete event is what the window's close button produces, and it makes gtk_dialog_run
    // return without the OK button being pressed.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(dialog))));
    gtk_main_do_event(event);
    gdk_event_free(event);
    return FALSE;
  }, p);
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_hide(GTK_WIDGET(gtk_builder_get_object(p->builder, "statusBox")));
  gtk_widget_destroy(d);
  // The dialog's own loop has already ended here, so this leaves the gtk_main that show() is
  // waiting in.
  gtk_main_quit();
  return FALSE;
}

// Loads the small main window for each test and lets show() drive one error through
// displayZellError. A test may set whileOpen before show() to act while the box is open, and read
// focusAfterCall afterwards.
class GuiErrorDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves the window and builder null, which is why TearDown checks both.
    if (!testsupport::startGtk(false)) GTEST_SKIP();
    builder_ = gtk_builder_new();
    ASSERT_TRUE(gtk_builder_add_from_string(builder_, mainWindowUi, -1, nullptr));
    window_ = GTK_WINDOW(gtk_builder_get_object(builder_, "window1"));
    gtk_widget_show(GTK_WIDGET(window_));
    // The focus starts on the button, so that finding it on a password entry proves that the
    // dialog code moved it.
    gtk_widget_grab_focus(widget("installButton"));
  }
  void TearDown() override {
    // GTK+ keeps its own reference to a toplevel window, so dropping the builder alone would leave
    // the window on screen for the next test.
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    if (builder_) g_object_unref(builder_);
  }

  GtkWidget* widget(const char* id) { return GTK_WIDGET(gtk_builder_get_object(builder_, id)); }

  // displayZellError from a main-loop callback; the posted box shown and
  // closed; returns what was posted.
  Posted show(const ZellError& error) {
    // Lives on the stack of show(), and both idle callbacks point into it. That holds because
    // gtk_main below returns only after showPosted has finished with the box.
    struct Run {
      GuiErrorDialogs* self;
      const ZellError* error;
      Posted posted{};
    } run{this, &error};
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer data) -> gboolean {
      auto* r = static_cast<Run*>(data);
      displayZellError(r->self->builder_, *r->error,
                       [r](GtkMessageType type, GtkBuilder* b, const std::string& title, const std::string& message) {
                         // whileOpen is copied into the posted box here, so it must be set before
                         // show() is called.
                         r->posted = Posted{type, b, title, message, nullptr, r->self->whileOpen};
                         // The box is queued and not run in place: displayZellError returns first,
                         // and the focus it set is recorded before any dialog is open.
                         g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &showPosted, &r->posted, nullptr);
                       });
      r->self->focusAfterCall = gtk_window_get_focus(r->self->window_);
      return FALSE;
    }, &run, nullptr);
    gtk_main();
    return run.posted;
  }

  GtkBuilder* builder_ = nullptr;
  GtkWindow* window_ = nullptr;
  // The main window's focus widget right after displayZellError returned, before the box was
  // shown.
  GtkWidget* focusAfterCall = nullptr;
  std::function<void()> whileOpen;
};

TEST_F(GuiErrorDialogs, AnyDialogHidesTheStatusTableOnceClosed) {
  base::ScopedLogCapture capture;
  const auto posted = show(ZellError(K::GeneratingCertificate));
  EXPECT_EQ(posted.type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(posted.title, "MFP is generating SSL certficate");
  EXPECT_FALSE(gtk_widget_get_visible(widget("statusBox")));
  EXPECT_EQ(focusAfterCall, widget("installButton"));
  EXPECT_EQ(capture.messages("gzell"), std::vector<std::string>{});  // the run logged the error
}

TEST_F(GuiErrorDialogs, InvalidAdminPasswordFocusesThePasswordEntry) {
  const auto posted = show(ZellError(K::InvalidAdminPassword));
  EXPECT_EQ(posted.title, "Incorrect Password");
  EXPECT_EQ(focusAfterCall, widget("mfpPassword"));
  EXPECT_EQ(gtk_window_get_focus(window_), widget("mfpPassword"));  // still, after the box was closed
}

// A failed run's dialog comes while the run still holds the inputs
// insensitive; the entry gets the focus when the end of the run enables them,
// before or after the box is closed, and whether the entry or a parent was
// disabled.
TEST_F(GuiErrorDialogs, InvalidAdminPasswordFocusesTheEntryOnceItIsSensitiveAgain) {
  struct Case {
    const char* name;
    const char* disabled;
    // True enables the widget from the timer while the box is still open; false leaves that to the
    // test after show() has returned.
    bool enabledWhileTheBoxIsOpen;
  } cases[] = {{"entry, enabled during the box", "mfpPassword", true},
               {"entry, enabled after the box", "mfpPassword", false},
               {"parent, enabled during the box", "box", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Disabling "box" leaves the entry's own sensitive flag on and makes it insensitive through
    // its parent, so the third case covers a change that the entry's own flag doesn't show.
    GtkWidget* disabled = widget(c.disabled);
    gtk_widget_grab_focus(widget("installButton"));
    gtk_widget_set_sensitive(disabled, FALSE);
    if (c.enabledWhileTheBoxIsOpen) whileOpen = [disabled] { gtk_widget_set_sensitive(disabled, TRUE); };
    else whileOpen = nullptr;
    EXPECT_EQ(show(ZellError(K::InvalidAdminPassword)).title, "Incorrect Password");
    if (!c.enabledWhileTheBoxIsOpen) {
      // The entry is still insensitive, so the focus must not be there yet; enabling it on the
      // next line has to bring the focus without another call.
      EXPECT_NE(gtk_window_get_focus(window_), widget("mfpPassword"));
      gtk_widget_set_sensitive(disabled, TRUE);
    }
    EXPECT_EQ(gtk_window_get_focus(window_), widget("mfpPassword"));
    // Once given, the focus is not taken again at a later change.
    gtk_widget_grab_focus(widget("installButton"));
    // A handler still waiting for the entry to become sensitive would fire on this off and on
    // again, and take the focus from the button.
    gtk_widget_set_sensitive(widget("mfpPassword"), FALSE);
    gtk_widget_set_sensitive(widget("mfpPassword"), TRUE);
    EXPECT_EQ(gtk_window_get_focus(window_), widget("installButton"));
  }
}

TEST_F(GuiErrorDialogs, InvalidXwsPasswordShowsAndEnablesTheWebDavRow) {
  // The row has to start hidden and its entry insensitive, or the expectations after show() would
  // hold without the dialog code doing anything.
  ASSERT_FALSE(gtk_widget_get_visible(widget("davPasswordHBox")));
  ASSERT_FALSE(gtk_widget_get_sensitive(widget("davPassword")));
  const auto posted = show(ZellError(K::InvalidXWSPassword));
  EXPECT_EQ(posted.message, "The provided MFP WebDAV password is incorrect. Please try again.");
  EXPECT_TRUE(gtk_widget_get_visible(widget("davPasswordHBox")));
  EXPECT_TRUE(gtk_widget_get_sensitive(widget("davPassword")));
  EXPECT_EQ(focusAfterCall, widget("davPassword"));
}

TEST_F(GuiErrorDialogs, LauncherCreationErrorLogsTheDevicesError) {
  base::ScopedLogCapture capture;
  const auto posted = show(ZellError::launcherCreationError(-3, "There is no HDD"));
  EXPECT_EQ(posted.title, "Missing MFP Option, or other error.");
  EXPECT_EQ(posted.message, "Unable to create a browser launcher application on this MFP.");
  // The device's code and text go to the log as two records, -3 as the text "-3", while the box
  // shows only the general message.
  EXPECT_EQ(capture.messages("gzell"), (std::vector<std::string>{"-3", "There is no HDD"}));
  // The capture may hold records of other loggers too, so the priority is checked for "gzell"
  // alone.
  for (const auto& r : capture.handler().records()) {
    if (r.logger == "gzell") {
      EXPECT_EQ(r.priority, base::Priority::ERROR);
    }
  }
  EXPECT_FALSE(gtk_widget_get_visible(widget("statusBox")));
}

}  // namespace
