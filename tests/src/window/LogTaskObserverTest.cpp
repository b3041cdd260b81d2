#include <gtest/gtest.h>

#include "base/Log.hpp"
#include "src/window/GtkTaskObserver.hpp"

namespace {

using namespace gzell;

TEST(NoGuiObserver, WhatARunShowsBecomesLogLines) {
  base::ScopedLogCapture log;
  LogTaskObserver observer;
  observer.rowRunning(StepStatus{0});  // the compatibility row, made by the window
  const StepStatus row = observer.addTaskRow("Installing Bazaro");
  observer.rowRunning(row);
  observer.rowResult("gtk-no", row);
  observer.statusText("Linking MFP to admin account...");
  observer.statusText("");
  observer.messageBox(MessageKind::Warning, AfterClose::HideTable, "Failed to link device", "Please log in.");
  observer.errorDialog(ZellError(ZellErrorKind::XWSInstallFailed));
  observer.listDone("Installation complete");
  EXPECT_TRUE(observer.unattended());
  EXPECT_EQ(log.messages("gzell"), (std::vector<std::string>{"Running: Checking MFP for Compatibility",
                                                             "Running: Installing Bazaro",
                                                             "Failed: Installing Bazaro",
                                                             "Status: Linking MFP to admin account...",
                                                             "Failed to link device: Please log in.",
                                                             "Command failed: XWSInstallFailed",
                                                             "Status: Installation complete"}));
}

}  // namespace
