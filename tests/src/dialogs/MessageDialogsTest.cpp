/*
 * Checks the message boxes posted to the main window, the quit question and the texts of the
 * bundle download. A posted box appears only once the main loop runs, so those tests post first
 * and then run the loop until the box is up, is gone or has run its action. The quit question
 * works the other way round: confirmQuit returns only with the answer, so a timeout that gives it
 * is installed before the call. The text tests open no window, but the translated one changes the
 * locale and text domain of the whole process.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <thread>

#include "src/dialogs/UIDialogs.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/GuiPost.hpp"
#include "src/window/Messages.hpp"
#include "support/TempDir.hpp"
#include "tests/src/window/GuiFixture.hpp"

namespace {

using namespace gzell;
using namespace gzelltest;

class GuiMessageBox : public GuiFixture {};

// The title and message contain %, %s and %d: if either were used as a format string on its way to
// GTK, the box would not show them as written.
TEST_F(GuiMessageBox, ShowsTheTextsAsWrittenAndRunsTheActionAfterItClosed) {
  GtkBuilder* builder = mainWindowBuilder();
  GtkWidget* main = GTK_WIDGET(mainWindowOf(builder));
  // The action has to run however the box is closed, not only for the OK response.
  const std::pair<const char*, std::function<void(GtkWidget*)>> answers[] = {
      {"OK button", [](GtkWidget* d) { clickResponse(d, GTK_RESPONSE_OK); }},
      {"window closed", [](GtkWidget* d) { closeByFrame(d); }},
  };
  for (const auto& [how, answer] : answers) {
    int actions = 0;
    bool boxGoneWhenActionRan = false;
    // Looks from inside the action: a box still visible at that moment, or a builder other than
    // the one posted, leaves the flag false.
    ResponseAction action = [&](GtkBuilder* b) {
      ++actions;
      boxGoneWhenActionRan = visibleWindow() == nullptr && b == builder;
    };
    bool shown = false;
    // how and answer are copied into the handler, the counters are captured by reference. The
    // handler is set before the post so that it is there when the box comes up.
    whenShown([&, how = how, answer = answer](GtkWidget* box) {
      shown = true;
      EXPECT_EQ(actions, 0) << how;
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Link failed 100%");
      EXPECT_EQ(stringProperty(box, "text"), "Link failed 100%");
      EXPECT_EQ(stringProperty(box, "secondary-text"), "50% %s %d done");
      GtkMessageType type;
      g_object_get(box, "message-type", &type, nullptr);
      EXPECT_EQ(type, GTK_MESSAGE_ERROR);
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
      EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(main));
      EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK), nullptr);
      if (std::string(how) == "OK button") screenshot("message-box");
      answer(box);
    });
    // No main loop runs during the join, so a post that waited for its box to be shown or answered
    // would hang here.
    std::thread([&] {
      postMessageBox(GTK_MESSAGE_ERROR, action, builder, "Link failed 100%", "50% %s %d done");
    }).join();
    EXPECT_TRUE(runLoopUntil([&] { return actions > 0; })) << how;
    EXPECT_TRUE(shown) << how;
    // Exactly once: closing the box must not run the action a second time.
    EXPECT_EQ(actions, 1) << how;
    EXPECT_TRUE(boxGoneWhenActionRan) << how;
  }
  g_object_unref(builder);
}

TEST_F(GuiMessageBox, WarningBoxAndNetworkErrorBox) {
  GtkBuilder* builder = mainWindowBuilder();
  GtkWindow* main = mainWindowOf(builder);
  // GTK_MESSAGE_OTHER stands for no box seen yet; the box expected here has another type.
  GtkMessageType type = GTK_MESSAGE_OTHER;
  whenShown([&](GtkWidget* box) {
    g_object_get(box, "message-type", &type, nullptr);
    clickResponse(box, GTK_RESPONSE_OK);
  });
  postWarningBox(builder, "Reboot", "The MFP restarts now.");
  // No visible window is true both before the box opens and after it closes. The changed type
  // tells the two apart, so the wait cannot end too early.
  EXPECT_TRUE(runLoopUntil([&] { return type != GTK_MESSAGE_OTHER && visibleWindow() == nullptr; }));
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);

  // The network-error box does not hold up the poster or the main loop.
  bool loopRan = false;
  std::thread([main] { postNetworkErrorDialog(main); }).join();
  // A larger number is a lower priority in GLib: this idle, at 210, waits behind ready work at the
  // default idle priority of 200. That it runs while the box is up shows that the loop goes on.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE + 10,
      [](gpointer ran) {
        *static_cast<bool*>(ran) = true;
        return FALSE;
      },
      &loopRan, nullptr);
  // ASSERT, since the checks below use the box and would otherwise work on a null pointer.
  ASSERT_TRUE(runLoopUntil([&] { return loopRan && visibleWindow() != nullptr; }));
  GtkWidget* box = visibleWindow();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Network Connection Error");
  EXPECT_EQ(stringProperty(box, "text"), "Network Connection Error");
  EXPECT_EQ(stringProperty(box, "secondary-text"),
            "The Tavrin Osselt Bazaro installer requires an active internet connection in order to install Tavrin "
            "Osselt Bazaro on an MFP. Please check your network settings to ensure a connection exists, and double "
            "check the proxy settings within the application.");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), main);
  screenshot("network-error");
  closeByFrame(box);
  EXPECT_TRUE(runLoopUntil([] { return visibleWindow() == nullptr; }));
  g_object_unref(builder);
}

// Each shortcut posts a box of its type with its action, from any thread; the
// box carries the installer's own "OK" and runs no main loop of its own.
TEST_F(GuiMessageBox, ShortcutsPostTheirTypeAndActionWithoutWaiting) {
  GtkBuilder* builder = mainWindowBuilder();
  GtkWidget* table = GTK_WIDGET(lookupObject(builder, widgetCast, "statusBox"));
  int given = 0;
  // Another builder adds 100, so a call with the wrong one cannot pass for the expected count of 0
  // or 1.
  const ResponseAction count = [&](GtkBuilder* b) { given += b == builder ? 1 : 100; };
  struct Case {
    const char* name;
    std::function<void()> post;
    GtkMessageType type;
    // How often count has to have run after OK: 1 for the two variants that end in Then, 0 for the
    // others.
    int actions;
    bool hidesTable;
  };
  const Case cases[] = {
      {"postWarningBox", [&] { postWarningBox(builder, "T 100%", "M %s"); }, GTK_MESSAGE_WARNING, 0, false},
      {"postWarningBoxThen", [&] { postWarningBoxThen(count, builder, "T 100%", "M %s"); }, GTK_MESSAGE_WARNING, 1,
       false},
      {"postWarningBoxHidingStatus", [&] { postWarningBoxHidingStatus(builder, "T 100%", "M %s"); },
       GTK_MESSAGE_WARNING, 0, true},
      {"postErrorBox", [&] { postErrorBox(builder, "T 100%", "M %s"); }, GTK_MESSAGE_ERROR, 0, false},
      {"postErrorBoxThen", [&] { postErrorBoxThen(count, builder, "T 100%", "M %s"); }, GTK_MESSAGE_ERROR, 1, false},
      {"postErrorBoxHidingStatus", [&] { postErrorBoxHidingStatus(builder, "T 100%", "M %s"); }, GTK_MESSAGE_ERROR,
       0, true},
  };
  for (const auto& c : cases) {
    // An earlier case may have hidden the table, and its visibility is checked at the end of each
    // case.
    gtk_widget_show(table);
    given = 0;
    // Posted from another thread, which is joined before the loop runs; the post must therefore
    // not wait for the box.
    std::thread(c.post).join();
    ASSERT_TRUE(runLoopUntil([] { return visibleWindow() != nullptr; })) << c.name;
    GtkWidget* box = visibleWindow();
    GtkMessageType type;
    g_object_get(box, "message-type", &type, nullptr);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "T 100%") << c.name;
    EXPECT_EQ(stringProperty(box, "text"), "T 100%") << c.name;
    EXPECT_EQ(stringProperty(box, "secondary-text"), "M %s") << c.name;
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr) << c.name;
    EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(ok))), msgOk()) << c.name;
    // Work posted while the box is open runs from the main loop itself, not
    // from a loop inside the box.
    int depth = 0;
    // g_main_depth() is 0 outside a dispatch, 1 in a callback of the outermost loop and 2 in a
    // loop started from such a callback. So 0 can mean not run yet, and a box that ran its own
    // loop would give 2 here.
    postIdle([&depth] { depth = g_main_depth(); });
    EXPECT_TRUE(runLoopUntil([&] { return depth != 0; })) << c.name;
    EXPECT_EQ(depth, 1) << c.name;
    EXPECT_EQ(visibleWindow(), box) << c.name;
    EXPECT_EQ(given, 0) << c.name;
    gtk_button_clicked(GTK_BUTTON(ok));
    EXPECT_TRUE(runLoopUntil([] { return visibleWindow() == nullptr; })) << c.name;
    // Checked as soon as the box is gone, with no further wait: by then the action must already
    // have run.
    EXPECT_EQ(given, c.actions) << c.name;
    EXPECT_EQ(gtk_widget_get_visible(table) == 0, c.hidesTable) << c.name;
  }
  g_object_unref(builder);
}

class GuiConfirmQuit : public GuiFixture {};

// Passed to answerQuestion by pointer: answer goes in, asked and the texts come out. It has to
// live as long as the timeout source does.
struct QuitAnswer {
  std::function<void(GtkWidget*)> answer;
  bool asked = false;
  std::string text, secondary, title;
};

// Polls from the loop that runs while confirmQuit waits. TRUE keeps the timeout until a box is
// visible; after the answer FALSE removes it, so one question is answered once.
gboolean answerQuestion(gpointer data) {
  auto* a = static_cast<QuitAnswer*>(data);
  GtkWidget* box = visibleWindow();
  if (box == nullptr) return TRUE;
  a->asked = true;
  // The texts are read before the answer, which may destroy the box.
  a->text = stringProperty(box, "text");
  a->secondary = stringProperty(box, "secondary-text");
  // The title may be null, and a std::string must not be assigned from a null pointer.
  a->title = gtk_window_get_title(GTK_WINDOW(box)) ? gtk_window_get_title(GTK_WINDOW(box)) : "";
  screenshot("confirm-quit");
  a->answer(box);
  return FALSE;
}

TEST_F(GuiConfirmQuit, OnlyYesQuitsWhileACommandRuns) {
  GtkBuilder* builder = mainWindowBuilder();
  dzb::AppStateCell state(dzb::defaultAppState());
  // No answer is lined up here, so a question asked by mistake would leave the call waiting.
  EXPECT_TRUE(confirmQuit(builder, state));  // no command: no question
  EXPECT_EQ(visibleWindow(), nullptr);

  state.update([](dzb::InstallerAppState& s) { s.commandRunning = true; });
  const std::tuple<const char*, std::function<void(GtkWidget*)>, bool> cases[] = {
      {"Yes", [](GtkWidget* d) { clickResponse(d, GTK_RESPONSE_YES); }, true},
      {"No", [](GtkWidget* d) { clickResponse(d, GTK_RESPONSE_NO); }, false},
      {"closed", [](GtkWidget* d) { closeByFrame(d); }, false},
  };
  for (const auto& [name, answer, expected] : cases) {
    QuitAnswer a{answer};
    // Installed before the call, since confirmQuit does not return until the question has been
    // answered.
    const guint source = gdk_threads_add_timeout(20, &answerQuestion, &a);
    EXPECT_EQ(confirmQuit(builder, state), expected) << name;
    // If no question came, the timeout is still pending and points to a, which ends with this
    // iteration. If one came, the source has already removed itself and must not be removed again.
    if (!a.asked) g_source_remove(source);
    EXPECT_TRUE(a.asked) << name;
    EXPECT_EQ(a.text, "Are you sure you would like to quit?");
    EXPECT_EQ(a.secondary,
              "If the application is closed while processing, Tavrin Osselt Bazaro may not be correctly updated on "
              "this machine.");
    EXPECT_EQ(a.title, "");
    EXPECT_EQ(visibleWindow(), nullptr) << name;
  }
  // The answers, Yes included, leave commandRunning as it was; confirmQuit only reports the
  // decision.
  EXPECT_TRUE(state.read().commandRunning);
  g_object_unref(builder);
}

// The English texts appear only as long as gettext finds no translation, so this test depends on
// the locale and text domain in force.
TEST(BundleDialogKind, Texts) {
  EXPECT_EQ(bundleDownloadingText(BundleDialogKind::BundleUpdate), "Downloading update...");
  EXPECT_EQ(bundleDownloadingText(BundleDialogKind::BundleFetch), "Retrieving Bazaro...");
  EXPECT_EQ(bundleCompleteText(BundleDialogKind::BundleUpdate), "Update Complete.");
  EXPECT_EQ(bundleCompleteText(BundleDialogKind::BundleFetch), "Download Complete.");
  EXPECT_EQ(bundleFailedText(BundleDialogKind::BundleUpdate), "The update failed to download. Please try again later.");
  EXPECT_EQ(bundleFailedText(BundleDialogKind::BundleFetch),
            "Failed to download the initial bundle. Please restart the installer to try again.");
  EXPECT_EQ(downloadFailedTitle(), "Download Failed");
}

// The bundle download's texts through the program's own catalogues.
TEST(BundleDialogKind, TextsInGermanAndJapanese) {
  // The fields are filled by position and all have the same type, so a row with two texts swapped
  // still compiles and shows up only in the checks below.
  struct Case {
    const char* locale;
    const char* fetching;
    const char* updating;
    const char* fetched;
    const char* updated;
    const char* fetchFailed;
    const char* updateFailed;
    const char* failedTitle;
  } cases[] = {
      {"de_DE.UTF-8", "Bazaro wird abgerufen...", "Aktualisierung wird heruntergeladen...", "Herunterladen abgeschlossen.",
       "Aktualisierung abgeschlossen.",
       "Das initiale App-Paket konnte nicht heruntergeladen werden. Bitte starten Sie das Installationsprogramm neu, "
       "um es erneut zu versuchen.",
       "Die Aktualisierung konnte nicht heruntergeladen werden. Bitte versuchen Sie es später erneut.",
       "Herunterladen fehlgeschlagen"},
      {"ja_JP.UTF-8", "Bazaro を取得しています...", "更新をダウンロードしています...", "ダウンロードが完了しました。",
       "更新が完了しました。",
       "初期バンドルをダウンロードできませんでした。インストーラーを再起動して、もう一度お試しください。",
       "更新をダウンロードできませんでした。後でもう一度お試しください。", "ダウンロードに失敗しました"},
  };
  ::unsetenv("LANGUAGE");
  // gettext looks below this directory for the catalogue of the language, so the texts come from
  // the build tree and not from an installed copy. LANGUAGE was removed first because it would
  // take precedence over the locale set in the loop.
  bindtextdomain("bazaro-installer", (testsupport::binaryDir() / "share" / "deskra-bazaro" / "po").c_str());
  // Makes gettext return UTF-8 whatever the locale's charset, to match the literals above byte for
  // byte.
  bind_textdomain_codeset("bazaro-installer", "UTF-8");
  textdomain("bazaro-installer");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // setlocale returns null when the locale is not installed. gettext could then not give the
    // translation, so the test is skipped instead of failing.
    if (std::setlocale(LC_ALL, c.locale) == nullptr) GTEST_SKIP() << "no " << c.locale << " locale";
    using K = BundleDialogKind;
    EXPECT_EQ(bundleDownloadingText(K::BundleFetch), c.fetching);
    EXPECT_EQ(bundleDownloadingText(K::BundleUpdate), c.updating);
    EXPECT_EQ(bundleCompleteText(K::BundleFetch), c.fetched);
    EXPECT_EQ(bundleCompleteText(K::BundleUpdate), c.updated);
    EXPECT_EQ(bundleFailedText(K::BundleFetch), c.fetchFailed);
    EXPECT_EQ(bundleFailedText(K::BundleUpdate), c.updateFailed);
    EXPECT_EQ(downloadFailedTitle(), c.failedTitle);
  }
  // messages is gettext's default domain. Domain and locale hold for the whole process, so tests
  // that run later would otherwise get Japanese texts.
  textdomain("messages");
  std::setlocale(LC_ALL, "C.UTF-8");
}

}  // namespace
