#pragma once
// Window tests of the installer: one X server for the whole test process, GTK+
// set up with the GDK lock held by the test body (as the main thread holds it
// around the main loop), and the helpers that run the main loop until
// something has happened and answer the dialogs that appear.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gzelltest {

class GuiFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  bool ready_ = false;
};

// Runs the main loop until done() holds (looked at every 20 ms) or the time
// is up; gives done().
bool runLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs the main loop until the code under test leaves it; false when the
// time ran out first.
bool runLoopUntilLeft(int timeoutMs = 20000);

// Runs the main loop until the work queued for it so far has run (a mark
// queued behind it, at a lower priority, has come up); false when the time
// ran out first.
bool runPostedWork(int timeoutMs = 10000);

// The visible top-level window of that type, the newest one; null when none.
GtkWidget* visibleWindow(GType type = GTK_TYPE_MESSAGE_DIALOG);
// The visible top-level window with that title; null when none.
GtkWidget* windowTitled(const std::string& title);
// Calls answer(window) from the main loop once a window of that type is
// visible, as a user answers a box that runs a loop of its own; gives up
// after 15 s or when the test ends.
void whenShown(std::function<void(GtkWidget*)> answer, GType type = GTK_TYPE_MESSAGE_DIALOG);
// Ends every answerer still waiting (done for every test when it ends).
void endAnswerers();
// A string property of an object ("text", "secondary-text", ...).
std::string stringProperty(gpointer object, const char* name);
// A message box's secondary text as it shows it (without its markup), and
// its lines as the box breaks them.
std::string secondaryText(GtkWidget* box);
std::vector<std::string> secondaryLines(GtkWidget* box);
// Answers a dialog as its button with that response would.
void clickResponse(GtkWidget* dialog, int response);
// Closes a window as the window manager's close button does.
void closeByFrame(GtkWidget* window);
// Presses Escape in the window, as the keyboard does: the key event goes
// through GTK+'s event handling to the window.
void pressEscape(GtkWidget* window);

// A builder holding a stand-in for the main window: "window1" with the
// entries "mfpAddress", "mfpPassword", "mfpAdminEmail", the check menu item
// "debuglogging" and the box "statusBox" (shown).
GtkBuilder* mainWindowBuilder();

// With BAZARO_SCREENSHOTS set to a folder: lets the window draw and saves the
// screen there as name.png.
void screenshot(const std::string& name);

}  // namespace gzelltest
