/*
 * Runs GUI tests on the main loop with a time limit, and finds, answers and closes the windows
 * that the code under test opens. SetUp takes the GDK lock and TearDown gives it back, so test
 * bodies run holding it, and the timers here are added through gdk_threads calls that take it for
 * their callbacks. A test arranges an answer with whenShown before it starts a blocking dialog,
 * then runs the loop with one of the runLoop functions. Answerers left over are ended after each
 * test.
 */
#include "tests/src/window/GuiFixture.hpp"

#include <gdk/gdkkeysyms.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/PeerProcess.hpp"
#include "support/Xvfb.hpp"
#include "support/gtkmodule/BoxLabel.hpp"

namespace gzelltest {
namespace {

// Shared by a waiting function and its timers, on the waiter's stack. The flags tell whether each
// timer still exists: one that returned FALSE is already gone and must not be removed again, one
// still active must not outlive this struct.
struct LoopWait {
  const std::function<bool()>* done;
  bool pollActive = true;
  bool guardActive = true;
};

gboolean checkDone(gpointer data) {
  auto* wait = static_cast<LoopWait*>(data);
  if (!(*wait->done)()) return TRUE;
  wait->pollActive = false;
  gtk_main_quit();
  return FALSE;
}

gboolean timeUp(gpointer data) {
  static_cast<LoopWait*>(data)->guardActive = false;
  gtk_main_quit();
  return FALSE;
}

// Owned by its timer source: forgetAnswerer deletes it when the source is destroyed, whether it
// answered, ran out of time or was removed.
struct Answerer {
  std::function<void(GtkWidget*)> answer;
  GType type;
  gint64 deadline;
  guint source = 0;
};

// The answerers still waiting, touched on the GUI thread only: the test's
// tear-down ends them, so that none answers the next test's box.
std::vector<guint>& waitingAnswerers() {
  static std::vector<guint> sources;
  return sources;
}

void forgetAnswerer(gpointer data) {
  auto* a = static_cast<Answerer*>(data);
  std::erase(waitingAnswerers(), a->source);
  delete a;
}

// Every test of the binary ends its answerers, whatever its fixture.
class AnswererEnd : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { endAnswerers(); }
};
// Registered during static initialization, before the tests run; the listener list takes ownership
// of the object.
const bool answererEndInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AnswererEnd);
  return true;
}();

gboolean answerWhenShown(gpointer data) {
  auto* a = static_cast<Answerer*>(data);
  GtkWidget* window = visibleWindow(a->type);
  // Keeps polling until a window shows up or the deadline passes. When time runs out the answerer
  // ends without calling answer.
  if (window == nullptr && g_get_monotonic_time() < a->deadline) return TRUE;
  if (window != nullptr) a->answer(window);
  return FALSE;
}

const char* mainWindowUi = R"(<interface>
  <object class="GtkWindow" id="window1">
    <property name="title">Main window stand-in</property>
    <child><object class="GtkVBox" id="box">
      <child><object class="GtkEntry" id="mfpAddress"/></child>
      <child><object class="GtkEntry" id="mfpPassword"><property name="visibility">False</property></object></child>
      <child><object class="GtkEntry" id="mfpAdminEmail"/></child>
      <child><object class="GtkMenuBar" id="menu">
        <child><object class="GtkCheckMenuItem" id="debuglogging"><property name="label">Debug</property></object></child>
      </object></child>
      <child><object class="GtkTable" id="statusBox"><property name="visible">True</property></object></child>
    </object></child>
  </object>
</interface>)";

}  // namespace

void GuiFixture::SetUp() {
  if (!testsupport::startGtk()) GTEST_SKIP() << "no display";
  gdk_threads_enter();
  ready_ = true;
}

void GuiFixture::TearDown() {
  // After a skipped SetUp the GDK lock was not taken, so there is nothing to clean up or release.
  if (!ready_) return;
  // Comes before the windows are destroyed and events are drained, so that no answerer acts on a
  // window during the clean-up.
  endAnswerers();
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(all);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_threads_leave();
}

bool runLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  LoopWait wait{&done};
  const guint poll = gdk_threads_add_timeout(20, &checkDone, &wait);
  const guint guard = gdk_threads_add_timeout(timeoutMs, &timeUp, &wait);
  gtk_main();  // also left when the code under test leaves the main loop
  if (wait.pollActive) g_source_remove(poll);
  if (wait.guardActive) g_source_remove(guard);
  // Asked again because the loop may have been left by the time limit or by the code under test,
  // and neither says whether the condition holds.
  return done();
}

bool runLoopUntilLeft(int timeoutMs) {
  const std::function<bool()> never = [] { return false; };
  // There is no poll timer here, so the loop ends either by the time limit or by a gtk_main_quit
  // from elsewhere; only the second leaves guardActive true.
  LoopWait wait{&never, false};
  const guint guard = gdk_threads_add_timeout(timeoutMs, &timeUp, &wait);
  gtk_main();
  if (!wait.guardActive) return false;
  g_source_remove(guard);
  return true;
}

bool runPostedWork(int timeoutMs) {
  bool reached = false;
  // Low priority runs after default idle work, so by the time the mark is reached, idle callbacks
  // queued before it at higher priority have had their turn.
  const guint mark = gdk_threads_add_idle_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return FALSE;
      },
      &reached, nullptr);
  if (!runLoopUntil([&] { return reached; }, timeoutMs)) {
    // The mark still points at the local flag and would write to a dead stack frame if it ran
    // later.
    g_source_remove(mark);
    return false;
  }
  return true;
}

// Subclasses of the type match too, and with several visible matches the last one in GTK+'s list
// is returned.
GtkWidget* visibleWindow(GType type) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

GtkWidget* windowTitled(const std::string& title) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t != nullptr && t == title && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

void whenShown(std::function<void(GtkWidget*)> answer, GType type) {
  // The deadline is in microseconds: 15000000 gives the window 15 seconds to appear, looked for
  // every 20 ms.
  auto* a = new Answerer{std::move(answer), type, g_get_monotonic_time() + 15000000};
  a->source = gdk_threads_add_timeout_full(G_PRIORITY_DEFAULT, 20, &answerWhenShown, a, &forgetAnswerer);
  waitingAnswerers().push_back(a->source);
}

void endAnswerers() {
  // Works on a copy, because g_source_remove runs forgetAnswerer, which erases from the live list.
  const std::vector<guint> sources = waitingAnswerers();
  for (guint source : sources) g_source_remove(source);
}

std::string stringProperty(gpointer object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  // g_object_get hands out a copy that has to be freed; a null property reads as an empty string.
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

std::string secondaryText(GtkWidget* box) {
  GtkLabel* label = boxlabel::secondaryLabel(box);
  return label != nullptr ? gtk_label_get_text(label) : "";
}

std::vector<std::string> secondaryLines(GtkWidget* box) {
  GtkLabel* label = boxlabel::secondaryLabel(box);
  return label != nullptr ? boxlabel::shownLines(label) : std::vector<std::string>{};
}

void clickResponse(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  // A missing button fails the test and returns before the click.
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
}

void closeByFrame(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void pressEscape(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_Escape;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // GTK+ looks up key bindings by hardware keycode, so the key value alone would not trigger what
  // is bound to Escape.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), GDK_Escape, &keys, &count) && count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

GtkBuilder* mainWindowBuilder() {
  GtkBuilder* builder = gtk_builder_new();
  GError* error = nullptr;
  if (!gtk_builder_add_from_string(builder, mainWindowUi, -1, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  gtk_widget_show_all(GTK_WIDGET(gtk_builder_get_object(builder, "window1")));
  // The caller owns the builder and has to unref it.
  return builder;
}

void screenshot(const std::string& name) {
  const char* folder = std::getenv("BAZARO_SCREENSHOTS");
  if (folder == nullptr) return;
  const auto start = g_get_monotonic_time();
  // Runs the loop for 0.4 seconds, so that windows are drawn before the picture is taken.
  runLoopUntil([&] { return g_get_monotonic_time() - start > 400000; });
  const std::string file = std::string(folder) + "/" + name + ".png";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Bounded: a picture is not worth a test that never ends.
    ::execlp("timeout", "timeout", "30", "import", "-window", "root", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::waitpid(pid, nullptr, 0);
}

}  // namespace gzelltest
