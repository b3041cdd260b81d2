/*
 * Checks on a real display that the corrupt-data dialog can be posted from a worker thread and
 * that the main loop ends however the user answers. Each round posts the dialog, starts two timers
 * and enters gtk_main: one timer waits for the dialog and answers it, the other gives up after ten
 * seconds. Once the loop has ended, the dialog's text, type and parent are read from the widget,
 * which the test then destroys.
 */
#include <gtk/gtk.h>
#include <gtk/gtktestutils.h>
#include <gdk/gdkkeysyms.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "libdzb/Deskra/BundleLoad.hpp"
#include "support/Xvfb.hpp"
#include "support/TempDir.hpp"


namespace dzb {
namespace {

// Hidden dialogs are passed over, and with several visible ones the last in the list wins. Only
// the list is freed, as the windows in it are not owned here.
GtkWidget* findDialog() {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

// Shared by both timers and the test. It lives on the stack for one round, so no timer may outlast
// that round.
struct DialogRun {
  std::function<void(GtkWidget*)> answer;
  GtkWidget* seen = nullptr;
  bool timedOut = false;
};

gboolean answerDialog(gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  GtkWidget* dialog = findDialog();
  // Returning TRUE keeps the timer, so it looks again 50 ms later.
  if (!dialog) return TRUE;  // not shown yet
  run->seen = dialog;
  run->answer(dialog);
  return FALSE;
}

gboolean watchdog(gpointer data) {
  static_cast<DialogRun*>(data)->timedOut = true;
  gtk_main_quit();
  return FALSE;
}

TEST(GuiCorruptDataDialog, EveryAnswerLeavesTheMainLoop) {
  if (!testsupport::startGtk()) return;
  gdk_threads_enter();
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(parent);

  const std::pair<const char*, std::function<void(GtkWidget*)>> answers[] = {
      {"OK button", [](GtkWidget* d) { gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK))); }},
      {"Escape", [](GtkWidget* d) { gtk_test_widget_send_key(d, GDK_Escape, GdkModifierType(0)); }},
      {"window closed", [](GtkWidget* d) {
         GdkEvent* event = gdk_event_new(GDK_DELETE);
         // gdk_event_free drops a reference to the event's window, so one has to be added here.
         event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(d)));
         gtk_main_do_event(event);
         gdk_event_free(event);
       }},
  };
  for (const auto& [name, answer] : answers) {
    DialogRun run{answer};
    // The join comes before gtk_main, so posting must return without waiting for an answer; the
    // dialog is shown once the loop runs.
    std::thread([parent] { postCorruptDataDialog(GTK_WINDOW(parent)); }).join();  // from a worker
    const guint poll = gdk_threads_add_timeout(50, &answerDialog, &run);
    const guint guard = gdk_threads_add_timeout(10000, &watchdog, &run);
    gtk_main();
    g_source_remove(guard);
    // After an answer this timer has already removed itself by returning FALSE. It is still
    // pending only if no dialog was found in time.
    if (run.timedOut) g_source_remove(poll);
    EXPECT_FALSE(run.timedOut) << name;
    // Stops the test here, since the lines below would otherwise work on a null widget.
    ASSERT_TRUE(run.seen) << name;
    GtkWidget* d = run.seen;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Bazaro data corrupt");
    gchar *text = nullptr, *secondary = nullptr;
    GtkMessageType type;
    g_object_get(d, "text", &text, "secondary-text", &secondary, "message-type", &type, nullptr);
    EXPECT_STREQ(text, "Bazaro data corrupt");
    EXPECT_STREQ(secondary, "Bazaro data file is corrupt. Please reinstall this application");
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), GTK_WINDOW(parent));
    g_free(text);
    g_free(secondary);
    // An answered dialog still exists at this point. Destroying it keeps findDialog from picking
    // it up in the next round.
    gtk_widget_destroy(d);
  }
  gtk_widget_destroy(parent);
  gdk_threads_leave();
}

}  // namespace
}  // namespace dzb
