// The main window's parts on real widgets: the user-interface file's ids, the
// control sensitivity, the task status table, the status bar, the progress
// window and the window texts.

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "src/window/BuilderLookup.hpp"
#include "src/window/ControlSensitivity.hpp"
#include "src/window/ProgressWindow.hpp"
#include "src/window/StatusBar.hpp"
#include "src/window/StatusTable.hpp"
#include "src/window/WindowIcons.hpp"
#include "src/window/WindowTexts.hpp"
#include "tests/src/window/GuiBuilder.hpp"

namespace {

using namespace gzell;
using GuiMainWindowParts = gzelltest::GuiBuilderTest;

// T is deduced from the cast. A failed lookup is reported with its id and the loop goes on, so one
// run names all the ids that are missing or of the wrong type.
template <typename T>
void expectLookup(GtkBuilder* builder, const ObjectCast<T>& cast, const std::vector<const char*>& ids) {
  for (const char* id : ids) EXPECT_NO_THROW(lookupObject(builder, cast, id)) << id;
}

// Some ids stand under several casts, such as "lang" as widget and as menu item: an object must
// pass for each type it is asked for, not merely exist.
TEST_F(GuiMainWindowParts, TheFileHoldsEveryIdTheProgramLooksUp) {
  expectLookup(builder, windowCast, {"window1", "aboutWindow"});
  expectLookup(builder, widgetCast,
               {"window1", "lang", "updateCheck", "mfpAddress", "mfpPassword", "davPassword", "mfpAdminEmail",
                "installButton", "deleteButton"});
  expectLookup(builder, menuItemCast,
               {"bazaromenu", "debuglogging", "proxy", "lang", "exit", "menuitem4", "updateCheck", "usersGuide",
                "feedback", "about"});
  expectLookup(builder, checkMenuItemCast, {"debuglogging"});
  expectLookup(builder, labelCast,
               {"mfpAddressLabel", "mfpPasswordLabel", "mfpAdminEmailLabel", "davPasswordLabel", "labelVersion",
                "labelBazaroBundle", "label1", "label4", "label5"});
  expectLookup(builder, entryCast, {"mfpAddress", "mfpPassword", "davPassword", "mfpAdminEmail"});
  expectLookup(builder, hboxCast, {"davPasswordHBox"});
  expectLookup(builder, buttonCast, {"installButton", "deleteButton", "aboutOkButton", "aboutLicenses"});
  expectLookup(builder, tableCast, {"statusBox"});
  expectLookup(builder, statusbarCast, {"statusbar"});
  // Both casts of one id give the same object.
  EXPECT_EQ(static_cast<void*>(lookupObject(builder, widgetCast, "installButton")),
            static_cast<void*>(lookupObject(builder, buttonCast, "installButton")));
  // Mnemonics act on the relabelled menu items and buttons.
  EXPECT_TRUE(gtk_button_get_use_underline(lookupObject(builder, buttonCast, "installButton")));
  // Without this flag the underscore in a label such as "Check for _Updates" would be shown as a
  // character instead of marking the shortcut letter.
  EXPECT_TRUE(gtk_menu_item_get_use_underline(lookupObject(builder, menuItemCast, "updateCheck")));
}

TEST_F(GuiMainWindowParts, LookupFailuresNameTheIdOrTheType) {
  try {
    // Ids are case-sensitive: the table's id is "statusBox", so this one names no object, and the
    // message must quote the id as it was asked for.
    lookupObject(builder, tableCast, "statusbox");
    // Reached only when the lookup returns; without it a lookup that fails to throw would pass the
    // test unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const base::ProgrammingError& e) {
    EXPECT_NE(std::string(e.what()).find("\"statusbox\""), std::string::npos) << e.what();
  }
  try {
    // This id exists, but it belongs to a GtkTable, so the cast fails rather than the search, and
    // the message names the wanted type.
    lookupObject(builder, buttonCast, "statusBox");
    ADD_FAILURE() << "no error";
  } catch (const base::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "Cannot cast object to Button");
  }
  // GLib keeps a source whose callback returns TRUE and removes one whose callback returns FALSE.
  EXPECT_EQ(workerTimeSlice(nullptr), TRUE);
}

TEST_F(GuiMainWindowParts, SensitivityFollowsTheStateOnTheRealWidgets) {
  dzb::AppStateCell cell(dzb::InstallerAppState{});
  // Reads the widget's own flag, not the effective state, so an insensitive parent does not change
  // the answer.
  auto sensitive = [&](const char* id) { return gtk_widget_get_sensitive(lookupObject(builder, widgetCast, id)) != 0; };
  // Applies the cell's present state to the widgets before reading them. The three flags stand for
  // three groups that switch together: the install button, then removal and update check, then the
  // input fields and language menu.
  auto check = [&](const char* name, bool install, bool removal, bool inputs) {
    updateControlSensitivity(builder, cell);
    EXPECT_EQ(sensitive("installButton"), install) << name;
    for (const char* id : {"deleteButton", "updateCheck"}) EXPECT_EQ(sensitive(id), removal) << name << " " << id;
    for (const char* id : {"mfpAddress", "mfpPassword", "davPassword", "mfpAdminEmail", "lang"})
      EXPECT_EQ(sensitive(id), inputs) << name << " " << id;
  };
  // All is off because the store does not count as reachable yet; initializing by itself would
  // hold back only the install button.
  check("default state", false, false, false);
  // An update changes only the fields it names and the rest carry over to the next check, so the
  // later steps switch the previous flag off as they set their own.
  cell.update([](auto& s) { s.initializing = false, s.storeReachable = true; });
  check("started", true, true, true);
  cell.update([](auto& s) { s.bundleUpdating = true; });
  check("bundle download", false, false, true);
  cell.update([](auto& s) { s.bundleUpdating = false, s.installerUpdating = true; });
  check("installer download", true, true, false);
  cell.update([](auto& s) { s.installerUpdating = false, s.commandRunning = true; });
  check("command running", false, false, false);
}

TEST_F(GuiMainWindowParts, StatusTableRowsAndTheirLooks) {
  GtkTable* table = lookupObject(builder, tableCast, "statusBox");
  const StepStatus first = addTaskStatusRow(true, table, "Checking MFP for Compatibility");
  const StepStatus second = addTaskStatusRow(false, table, "Prüfe Zertifikat");
  // Table rows count from 0 and the tasks take rows 1 and 2, which makes three rows in all.
  guint rows = 0, columns = 0;
  gtk_table_get_size(table, &rows, &columns);
  EXPECT_EQ(first.stepRow, 1);
  EXPECT_EQ(second.stepRow, 2);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(columns, 2u);

  // gtk_widget_show_all would also show the spinner unless it is marked to be left out; it has to
  // stay hidden until its row runs.
  gtk_widget_show_all(GTK_WIDGET(table));
  EXPECT_FALSE(gtk_widget_get_visible(first.stepSpinner.get()));
  EXPECT_TRUE(gtk_widget_get_visible(first.stepImage.get()));

  // The id belongs to the image, so it is copied and not freed; an image without a stock id gives
  // "".
  auto stock = [](const StepStatus& s) {
    gchar* id = nullptr;
    gtk_image_get_stock(GTK_IMAGE(s.stepImage.get()), &id, nullptr);
    return std::string(id != nullptr ? id : "");
  };
  // Gives the weight at the start of the label's text and the byte where it ends. No attribute
  // list counts as normal weight; a list without a weight there gives -1, which matches no
  // expected value.
  auto weight = [](const StepStatus& s) {
    PangoAttrList* list = gtk_label_get_attributes(GTK_LABEL(s.stepLabel.get()));
    if (list == nullptr) return std::pair<int, guint>{PANGO_WEIGHT_NORMAL, 0};
    PangoAttrIterator* it = pango_attr_list_get_iterator(list);
    auto* attr = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT));
    // The attribute belongs to the list, so its values are copied out and only the iterator is
    // destroyed.
    std::pair<int, guint> result{attr ? attr->value : -1, attr ? attr->attr.end_index : 0};
    pango_attr_iterator_destroy(it);
    return result;
  };
  EXPECT_EQ(stock(first), "gtk-remove");

  // Marks posted from a worker thread apply in order.
  std::thread worker([&] {
    postTaskRowRunning(second);
    postTaskRowResult(stockCompleted, first);
  });
  // Joining first makes sure both marks are queued; draining the main loop then applies them on
  // this thread, the one that may touch the widgets.
  worker.join();
  testsupport::drainMainLoop();
  EXPECT_TRUE(gtk_widget_get_visible(second.stepSpinner.get()));
  EXPECT_FALSE(gtk_widget_get_visible(second.stepImage.get()));
  // Pango counts attribute ranges in bytes: the text has 16 characters but 17 bytes, as "ü" takes
  // two in UTF-8. A range ending at 16 would leave the last letter out of the bold.
  EXPECT_EQ(weight(second), (std::pair<int, guint>{PANGO_WEIGHT_BOLD, std::string("Prüfe Zertifikat").size()}));
  EXPECT_EQ(stock(first), "gtk-yes");
  EXPECT_EQ(weight(first).first, PANGO_WEIGHT_NORMAL);

  postTaskRowResult(stockFailed, second);
  postTaskRowRunning(second);  // the last mark wins
  testsupport::drainMainLoop();
  EXPECT_TRUE(gtk_widget_get_visible(second.stepSpinner.get()));
  // Going back to running swaps the image for the spinner but leaves the image's stock id as the
  // failed result set it.
  EXPECT_EQ(stock(second), "gtk-no");
  EXPECT_EQ(weight(second).first, PANGO_WEIGHT_BOLD);
}

// The window destroyed under a run (by another X client): the run's late
// updates leave its widgets alone, and GTK+ meets no freed widget (the
// status bar's label goes with the window).
TEST_F(GuiMainWindowParts, LateUpdatesLeaveADestroyedWindowAlone) {
  GtkTable* table = lookupObject(builder, tableCast, "statusBox");
  const StepStatus row = addTaskStatusRow(true, table, "Checking MFP for Compatibility");
  // The builder keeps its own reference to the objects it made, so the table pointer taken above
  // stays valid although the widget is destroyed.
  gtk_widget_destroy(GTK_WIDGET(lookupObject(builder, windowCast, "window1")));
  int complaints = 0;
  // GTK+ reports misuse of a widget through its log, so the messages are counted. The lambda
  // captures nothing, as a C callback requires, and gets the counter by pointer; the handler must
  // therefore be removed before the counter goes out of scope.
  const guint handler = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &complaints);
  postStatusText(builder, "install", "Installation complete");
  postTaskRowResult(stockCompleted, row);
  testsupport::drainMainLoop();
  // A row asked for after the window is gone comes back without widgets, so callers must expect a
  // null label here.
  const StepStatus late = addTaskStatusRow(false, table, "Prüfe Zertifikat");
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(complaints, 0);
  gchar* stock = nullptr;
  gtk_image_get_stock(GTK_IMAGE(row.stepImage.get()), &stock, nullptr);
  // The result posted after the destruction must not have reached the image; a null id passes as
  // well.
  EXPECT_STRNE(stock, "gtk-yes");
  EXPECT_EQ(late.stepLabel, nullptr);
}

TEST_F(GuiMainWindowParts, StatusBarKeepsOneMessagePerContext) {
  GtkStatusbar* bar = lookupObject(builder, statusbarCast, "statusbar");
  // Texts are only posted, so the loop is drained before the label is read. Freeing the list
  // leaves the widgets in it alone.
  auto shown = [&] {
    testsupport::drainMainLoop();
    GtkWidget* label = gtk_statusbar_get_message_area(bar);
    GList* children = gtk_container_get_children(GTK_CONTAINER(label));
    std::string text = gtk_label_get_text(GTK_LABEL(children->data));
    g_list_free(children);
    return text;
  };
  postStatusText(builder, "update", "Checking for updates...");
  postStatusText(builder, "install", "Linking MFP to admin account...");
  // The bar shows the newest message of all contexts, so the install text covers the update text
  // without removing it.
  EXPECT_EQ(shown(), "Linking MFP to admin account...");
  postStatusText(builder, "install", "Installation complete");
  EXPECT_EQ(shown(), "Installation complete");
  // Popping the install context shows the update text below it, never the
  // first install text.
  gtk_statusbar_pop(bar, gtk_statusbar_get_context_id(bar, "install"));
  EXPECT_EQ(shown(), "Checking for updates...");
  // The update text is the last one left, so an empty text in its context leaves the bar blank.
  postStatusText(builder, "update", "");
  EXPECT_EQ(shown(), "");
}

TEST_F(GuiMainWindowParts, ProgressWindowOverAHiddenParentStaysHidden) {
  GtkWindow* main = lookupObject(builder, windowCast, "window1");
  // The parent has not been shown yet, so this case must come before the one below that shows it.
  // The window is fully set up all the same, and closing it works although it never appeared.
  const ProgressWindow hidden = showProgressWindow(main, "Checking for updates...");
  EXPECT_FALSE(gtk_widget_get_visible(hidden.window));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(hidden.window)), "Checking for updates...");
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(hidden.window)));
  EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(hidden.window)));
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(hidden.window)));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(hidden.window)));
  closeProgressWindow(hidden);

  gtk_widget_show(GTK_WIDGET(main));
  const ProgressWindow shown = showProgressWindow(main, "");
  EXPECT_TRUE(gtk_widget_get_visible(shown.window));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown.window)), main);
  // The struct keeps its values after the close, so the source id can still be looked up; the
  // window pointer must no longer be used.
  closeProgressWindow(shown);
  // The pulse source is gone with the window.
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, shown.sourceId), nullptr);
}

TEST_F(GuiMainWindowParts, WindowTextsAndIcons) {
  translateMainWindow(builder);
  translateAboutWindow(builder);
  EXPECT_STREQ(gtk_window_get_title(lookupObject(builder, windowCast, "window1")), "Tavrin Osselt Bazaro Installer");
  EXPECT_STREQ(gtk_window_get_title(lookupObject(builder, windowCast, "aboutWindow")),
               "Tavrin Osselt Bazaro Installer");
  EXPECT_STREQ(gtk_menu_item_get_label(lookupObject(builder, menuItemCast, "updateCheck")), "Check for _Updates");
  EXPECT_STREQ(gtk_label_get_text(lookupObject(builder, labelCast, "mfpAdminEmailLabel")), "Bazaro Username");
  // This label ends up with no text at all once the window is translated.
  EXPECT_STREQ(gtk_label_get_text(lookupObject(builder, labelCast, "label4")), "");
  EXPECT_STREQ(gtk_button_get_label(lookupObject(builder, buttonCast, "aboutOkButton")), "OK");

  ::setenv("deskra_bazaro_datadir", gzelltest::buildDataFolder().c_str(), 1);
  // The icons come in the order of the sizes asked for, largest first: 256 pixels at the front, 16
  // at the back.
  const auto icons = loadWindowIcons(windowIconSizes);
  ASSERT_EQ(icons.size(), 6u);
  EXPECT_EQ(gdk_pixbuf_get_width(icons.front()), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(icons.back()), 16);
  // The caller owns a reference to each pixbuf returned and has to drop it.
  for (GdkPixbuf* icon : icons) g_object_unref(icon);
  EXPECT_TRUE(loadWindowIcons({}).empty());
  // A size without an icon is an error, not a shorter list; asking for no sizes at all is fine and
  // gives an empty list.
  EXPECT_THROW(loadWindowIcons({17}), base::IOError);
  ::unsetenv("deskra_bazaro_datadir");
}

}  // namespace
