// The error dialog table: texts as the user reads them (no catalogue loaded,
// so every text is the English message id).

#include <gtest/gtest.h>

#include "src/device/ErrorDialogs.hpp"

namespace {

using namespace gzell;
using K = ZellErrorKind;

// The specific texts need both error number 21 and an exact message. Number 20 with a known
// message gets the general text, and so does number 21 with different letter case or a trailing
// space.
TEST(ErrorDialogTable, LauncherRule) {
  struct Case {
    int errorNo;
    std::string errorMsg;
    std::string message;
  };
  // Shared by the rows that match no specific reason, including the one with a negative number and
  // an empty message.
  const std::string general = "Unable to create a browser launcher application on this MFP.";
  const Case cases[] = {
      {21, "Disable FEK", "This application requires the XK-517v2 or XK-517v3 license kit to be installed."},
      {21, "There is no HDD", "This application requires a hard drive to be installed on the MFP"},
      {21, "There is no Memory", "This application requires the extended memory to be installed on the MFP"},
      {21, "there is no hdd", general},
      {21, "There is no HDD ", general},
      {21, "other", general},
      {20, "There is no HDD", general},
      {-3, "", general},
  };
  for (const auto& c : cases) {
    const auto d = zellErrorDialog(ZellError::launcherCreationError(c.errorNo, c.errorMsg));
    EXPECT_EQ(d.message, c.message) << c.errorNo << " " << c.errorMsg;
    // The title does not depend on the reason: it is the same for the specific texts and the
    // general one.
    EXPECT_EQ(d.title, "Missing MFP Option, or other error.");
  }
}

// Compares type, title and message in full for a choice of kinds, so a changed line break or space
// in the table fails here. The two rows built with 5 and "x" also show that the number and text of
// such an error do not reach its dialog.
TEST(ErrorDialogTable, SelectedRows) {
  struct Case {
    ZellError error;
    MessageKind type;
    std::string title, message;
  };
  const Case cases[] = {
      {ZellError(K::HostNotAvailable), MessageKind::Error, "Invalid Address",
       "The MFP could not be contacted with the provided address."},
      {ZellError(K::XWSRomNeeded), MessageKind::Error, "MFP firmware update required",
       "MFP firmware does not support XWS.\nThe firmware loaded on this MFP does not currently support XWS. Please "
       "have a technician install a ROM that supports XWS."},
      {ZellError(K::GeneratingCertificate), MessageKind::Warning, "MFP is generating SSL certficate",
       "The MFP is taking longer then expected to generate an SSL certificate. Please wait a few minutes, reboot the "
       "MFP and re-run the installation."},
      {ZellError(K::DevicePanelAdmin), MessageKind::Error, "The device is currently locked",
       "This can occur if someone is logged in to the MFP's administrative area, or using Vistapane Web Connection.  "
       "Please log out from the MFP and try again."},
      {ZellError(K::CannotUploadOrXWSNotEnabled), MessageKind::Error,
       "The MFP does not support XWS, or XWS was not enabled",
       "- Please attempt to enable XWS on this MFP in service mode & admin mode.\n - If that does not work, please "
       "contact your Tavrin Osselt representative to have the MFP updated with a ROM that supports OrbitAPI 3.7 and "
       "XWS 1.1"},
      {ZellError(K::XWSPortNotFound), MessageKind::Error, "Could not determine XWS application port",
       "- Please ensure that XWS is enabled, and that this machine is running the latest Extrapak ROM\n"},
      {ZellError(K::XWSRestartAfterReboot), MessageKind::Info, "Rebooting MFP to enable XWS",
       "In order to enable XWS, the MFP has been instructed to reboot. Once the MFP has finished booting, please "
       "start the installation again."},
      {ZellError::buttonNameChangeError(5, "x"), MessageKind::Error, "Problem changing 'APP' button text",
       "A problem occurred while updating the label for the MFP's App Button."},
      {ZellError::saverCreationError(5, "x"), MessageKind::Error, "Problem creating screensaver",
       "Unable to create a screensaver launcher on this MFP."},
      {ZellError(K::ScreensaverAlreadyExists), MessageKind::Error, "Cannot install screensaver",
       "Another application has installed a screensaver on this MFP.\n\nPlease remove it and try again."},
      {ZellError(K::ScreensaverKavroAlreadyExists), MessageKind::Error, "Cannot install screensaver",
       "Tavrin Osselt Noticast has been installed as a screensaver on this MFP.\n\nPlease remove it and try again."},
      {ZellError(K::UnknownError), MessageKind::Error, "Unknown error occured",
       "An unexpected error occurred. Please reboot the MFP, wait a few minutes and try again."},
  };
  for (const auto& c : cases) {
    const auto d = zellErrorDialog(c.error);
    // The error is printed on failure, since several rows share a type or a title and the values
    // alone would not tell which row failed.
    EXPECT_EQ(d.type, c.type) << showZellError(c.error);
    EXPECT_EQ(d.title, c.title) << showZellError(c.error);
    EXPECT_EQ(d.message, c.message) << showZellError(c.error);
  }
}

// Walks the whole enumeration by number, so a kind added without a dialog is caught even if no
// other test names it. This relies on the kinds being numbered from 0 without gaps up to
// zellErrorKindCount.
TEST(ErrorDialogTable, EveryAlternativeHasItsDialogAndOnlyTwoAreNoErrors) {
  int notErrors = 0;
  for (int k = 0; k < zellErrorKindCount; ++k) {
    const auto kind = static_cast<K>(k);
    // These four kinds carry data and are built by their own functions with placeholder values;
    // the rest are built from the kind alone. A new kind that carries data needs its own branch
    // here.
    const ZellError e = kind == K::ButtonNameChangeError   ? ZellError::buttonNameChangeError(0, "")
                        : kind == K::LauncherCreationError ? ZellError::launcherCreationError(0, "")
                        : kind == K::SaverCreationError    ? ZellError::saverCreationError(0, "")
                        : kind == K::XWSAppRequiresDeactivation ? ZellError::xwsAppRequiresDeactivation("A")
                                                                : ZellError(kind);
    const auto d = zellErrorDialog(e);
    EXPECT_FALSE(d.title.empty()) << zellErrorKindName(kind);
    EXPECT_FALSE(d.message.empty()) << zellErrorKindName(kind);
    // Counts warnings and notices together. The two expected are the warning for
    // GeneratingCertificate and the notice for XWSRestartAfterReboot, both spelled out in the
    // selected rows above.
    if (d.type != MessageKind::Error) ++notErrors;
  }
  EXPECT_EQ(notErrors, 2);
}

TEST(ErrorDialogTable, DeactivationEndsWithTheApplicationsDisplayName) {
  const auto e = ZellError::xwsAppRequiresDeactivation("7C1564QW");
  // The caller may pass a function that turns an application id into a display name. This one
  // answers "?" for any other id, so the expected text also proves that the id arrives unchanged.
  EXPECT_EQ(zellErrorDialog(e, [](const std::string& id) { return id == "7C1564QW" ? "Google Cloud Print Setup" : "?"; })
                .message,
            "Deactivate this application on the MFP, then try again: Google Cloud Print Setup");
  // Without a lookup function the id itself ends the message, so the user still sees which
  // application is meant.
  EXPECT_EQ(zellErrorDialog(e).message, "Deactivate this application on the MFP, then try again: 7C1564QW");
  EXPECT_EQ(zellErrorDialog(e).title, "Application must be deactivated");
}

}  // namespace
