/*
 * Checks an observer that writes what happens in a run to the log instead of showing it. The calls
 * made on it become lines of the "gzell" log, which a scoped capture collects and the tests
 * compare as a whole list, so a missing, extra or reordered line fails just as a wrong word does.
 * One test plays a run from its first row to its closing text; the other hands over errors of
 * several kinds and checks how title, text and error name are joined.
 */
#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "src/window/GtkTaskObserver.hpp"

namespace {

using namespace gzell;

TEST(NoGuiObserver, WhatARunShowsBecomesLogLines) {
  base::ScopedLogCapture log;
  LogTaskObserver observer;
  // No addTaskRow call came before this one, so the observer itself must know the title that
  // belongs to row 0.
  observer.rowRunning(StepStatus{0});  // the compatibility row, made by the window
  // Adding a row logs nothing; the row returned is what later calls pass back, and its title then
  // appears in their lines.
  const StepStatus row = observer.addTaskRow("Installing Bazaro");
  observer.rowRunning(row);
  observer.rowResult("gtk-no", row);
  observer.statusText("Linking MFP to admin account...");
  // In a status bar an empty text clears the message; in the log it leaves no line.
  observer.statusText("");
  observer.messageBox(MessageKind::Warning, AfterClose::HideTable, "Failed to link device", "Please log in.");
  observer.errorDialog(ZellError(ZellErrorKind::XWSInstallFailed));
  observer.listDone("Installation complete");
  EXPECT_TRUE(observer.unattended());
  // Nine calls give seven lines: the added row and the empty status are silent. The message box's
  // kind and after-close action do not show in its line, and the closing text gets the same
  // "Status: " prefix as a status text.
  EXPECT_EQ(log.messages("gzell"), (std::vector<std::string>{"Running: Checking MFP for Compatibility",
                                                             "Running: Installing Bazaro",
                                                             "Failed: Installing Bazaro",
                                                             "Status: Linking MFP to admin account...",
                                                             "Failed to link device: Please log in.",
                                                             "Command failed: Failed to install the application: The application could not "
                                                             "be installed to the MFP. Please reboot the MFP and try again. "
                                                             "[XWSInstallFailed]",
                                                             "Status: Installation complete"}));
}

// An error is logged as the window shows it, title and text on one line,
// with the error's own name in brackets after them.
TEST(NoGuiObserver, AnErrorIsLoggedWithTheTitleAndTextOfItsBox) {
  struct Case {
    ZellError error;
    std::string line;
  };
  // An error that carries values has them in braces after its name, as with errorNo = 21 below;
  // the others end with the bare name.
  const Case cases[] = {
      {ZellError(ZellErrorKind::InvalidAdminPassword),
       "Command failed: Incorrect Password: The provided MFP Admin password is incorrect. Please try again. "
       "[InvalidAdminPassword]"},
      {ZellError(ZellErrorKind::HostNotAvailable),
       "Command failed: Invalid Address: The MFP could not be contacted with the provided address. "
       "[HostNotAvailable]"},
      // A text of several lines becomes one.
      {ZellError(ZellErrorKind::ScreensaverAlreadyExists),
       "Command failed: Cannot install screensaver: Another application has installed a screensaver on this MFP. "
       "Please remove it and try again. [ScreensaverAlreadyExists]"},
      {ZellError::launcherCreationError(21, "There is no HDD"),
       "Command failed: Missing MFP Option, or other error.: This application requires a hard drive to be installed "
       "on the MFP [LauncherCreationError {errorNo = 21, errorMsg = \"There is no HDD\"}]"},
      {ZellError(ZellErrorKind::MissingAddress),
       "Command failed: MFP address missing: No MFP address was given. Please enter the address of the MFP (or give "
       "it with --mfp) and try again. [MissingAddress]"},
      // The application's name, as the window's box has it.
      {ZellError::xwsAppRequiresDeactivation("7C1564QW"),
       "Command failed: Application must be deactivated: Deactivate this application on the MFP, then try again: "
       "Google Cloud Print Setup [XWSAppRequiresDeactivation {problemAppId = \"7C1564QW\"}]"},
  };
  // A fresh capture for each case keeps the lines of earlier errors out of the comparison.
  for (const auto& c : cases) {
    base::ScopedLogCapture log;
    LogTaskObserver observer;
    observer.errorDialog(c.error);
    EXPECT_EQ(log.messages("gzell"), std::vector<std::string>{c.line});
  }
}

}  // namespace
