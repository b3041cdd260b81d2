/*
 * Turns an error value into the kind, title and message of the dialog shown for it. The error's
 * kind, taken as a number, picks a row from a fixed table of untranslated texts, and those texts
 * pass through a translation cache before they are joined. Two kinds leave the plain path: a
 * launcher failure takes its message from the device's number and text, and a required
 * deactivation gets an application name added at the end. The table and the cache are the only
 * shared state; both are built at first use and never destroyed, so references into them stay
 * valid until the process ends.
 */
#include "src/device/ErrorDialogs.hpp"

#include <libintl.h>

#include <array>
#include <map>
#include <mutex>


namespace gzell {
namespace {

using K = ZellErrorKind;

// A catalogue text, translated at its first use and kept for the run.
const std::string& tr(const char* msgid) {
  // Held across both the lookup and the insertion, so two threads that ask for the same new text
  // cannot change the map at the same time.
  static std::mutex mutex;
  // std::less<> lets find compare the const char* directly, without building a std::string for
  // each lookup.
  static auto& kept = *new std::map<std::string, std::string, std::less<>>;
  std::lock_guard lock(mutex);
  auto it = kept.find(msgid);
  // The key is the untranslated text itself, and gettext hands that text back when it has no
  // translation, so a missing entry shows the original wording. The result is copied into the map,
  // so a language change later in the run does not alter a text already kept.
  if (it == kept.end()) it = kept.emplace(msgid, gettext(msgid)).first;
  // The caller reads this reference after the lock is released. That works because a std::map does
  // not move its elements on insertion, and nothing here erases or rewrites one.
  return it->second;
}

// The message of two rows, OrbitAPI 3.7 and XWS 1.1. The adjacent literals form one string, and
// that whole string is the catalogue key, so any edit to it also needs the catalogue entry
// changed.
const char* const romUpdate =
    "Please contact your Tavrin Osselt representative to have the MFP updated with a ROM that supports OrbitAPI 3.7 "
    "and XWS 1.1";
// Title of two neighbouring rows whose messages differ: one points to Service Mode, the other to
// the administrative settings.
const char* const xwsNotEnabled = "XWS is not enabled on this MFP";
const char* const cannotInstallScreensaver = "Cannot install screensaver";
// Second piece of both screensaver rows. As a separate piece it has one catalogue entry, whichever
// first sentence precedes it.
const char* const removeAndRetry = "Please remove it and try again.";
// Serves both as the table's message for launcher errors and as the fallback of
// launcherErrorMessageId.
const char* const launcherGeneral = "Unable to create a browser launcher application on this MFP.";

// One row of the table: the type, the title and the message pieces, joined
// by the separators between them (untranslated).
struct Row {
  MessageKind type;
  const char* title;
  const char* first;
  // Must be set wherever second is set, since a std::string is built from it then; it is not read
  // when second is null.
  const char* separator = nullptr;
  // Null means the message consists of first alone.
  const char* second = nullptr;
};

constexpr MessageKind E = MessageKind::Error;

// Rows are found by position, so their order must follow the numeric values of ZellErrorKind. A
// new kind needs its row at the same position: a row too many does not compile, but one too few
// leaves a last row with null texts.
const std::array<Row, zellErrorKindCount>& rows() {
  static const auto& table = *new std::array<Row, zellErrorKindCount>{{
      {E, "Invalid Address", "The MFP could not be contacted with the provided address."},
      {E, "Failed to contact server", "Failed to contact Deskra Bazaro. Please try again later."},
      {E, "Invalid Email Address", "The email address is not valid. Please adjust it and try again."},
      {E, "Invalid Application", "The Bazaro data file is corrupt. Please reinstall this application."},
      {E, "The MFP does not support OrbitAPI 3.7", romUpdate},
      {E, "The MFP does not support OrbitAPI Setup version 3.8",
       "This MFP does not contain support for OrbitAPI 3.8. Please manually enable XWS via the MFP's control panel."},
      {E, "The MFP does not support the web browser",
       "Please contact your Tavrin Osselt representative to have the MFP updated with a ROM that supports the "
       "Extrapak Web Browser (XK-517)"},
      {E, "MFP not supported", "This MFP is not capable of supporting XWS, and will not run the Deskra Bazaro."},
      {E, "MFP no longer supported",
       "Support for this MFP has ended, and installation of Deskra Bazaro is no longer supported."},
      {E, "MFP firmware update required", "MFP firmware does not support XWS.", "\n",
       "The firmware loaded on this MFP does not currently support XWS. Please have a technician install a ROM that "
       "supports XWS."},
      {E, "MFP SSL certificate is invalid",
       "Could not enable required SSL settings due to an invalid SSL certifiacte on the MFP. Please recreate the "
       "MFP's SSL certificate via VPWC."},
      {E, xwsNotEnabled, "Please have a technician enable XWS via Service Mode."},
      {E, xwsNotEnabled, "Please enable XWS via the MFP's administrative settings on the control panel."},
      {MessageKind::Warning, "MFP is generating SSL certficate",
       "The MFP is taking longer then expected to generate an SSL certificate. Please wait a few minutes, reboot the "
       "MFP and re-run the installation."},
      {E, "The MFP's version of XWS is not supported",
       "Please have a technician install a ROM listed in the Deskra Bazaro installer guide."},
      {E, "Incorrect Password", "The provided MFP Admin password is incorrect. Please try again."},
      {E, "Device locked",
       "The device is already locked for processing, and is blocking login attempts. Please make sure the device is "
       "idle and try again."},
      {E, "The device is currently in use",
       "This can occur if a job is processing, or a user is logged in. Please log out from the MFP and try again."},
      {E, "The device is currently locked",
       "This can occur if someone is logged in to the MFP's administrative area, or using Vistapane Web Connection.  "
       "Please log out from the MFP and try again."},
      {E, "The MFP has an error and cannot be locked.",
       "Ensure that all doors are closed, any paper jams are resolved, and there are no warnings on the screen. Then "
       "try again."},
      {E, "The device could not be locked for updating.",
       "This can occur if someone is logged in to the MFP, using Vistapane Web Connection, or the MFP is processing a "
       "job. Please try again later when the MFP is idle."},
      {E, "Failed to enable XWS",
       "This MFP could not be automatically configured to enable XWS. Please manually enable XWS via the MFP's "
       "control panel."},
      {E, "The MFP does not support XWS 1.1", romUpdate},
      {E, "The MFP does not support XWS, or XWS was not enabled",
       "- Please attempt to enable XWS on this MFP in service mode & admin mode.", "\n",
       " - If that does not work, please contact your Tavrin Osselt representative to have the MFP updated with a ROM "
       "that supports OrbitAPI 3.7 and XWS 1.1"},
      {E, "Could not determine XWS application port",
       "- Please ensure that XWS is enabled, and that this machine is running the latest Extrapak ROM\n"},
      {MessageKind::Info, "Rebooting MFP to enable XWS",
       "In order to enable XWS, the MFP has been instructed to reboot. Once the MFP has finished booting, please start "
       "the installation again."},
      {E, "Client Sockets required",
       "Deskra Bazaro requires that the Client Sockets option be enabled in order to function correctly. Please "
       "enabled this feature in the XWS configuration for the MFP.\n"},
      {E, "Failed to remove the application",
       "The application could not be removed from the MFP. Please reboot the MFP and try again."},
      {E, "Failed to install the application",
       "The application could not be installed to the MFP. Please reboot the MFP and try again."},
      {E, "Failed to upload application configuration to the MFP",
       "The application configuration could not be uploaded to the MFP. Please reboot the MFP and try again."},
      {E, "Invalid WebDAV Password", "The provided MFP WebDAV password is incorrect. Please try again."},
      {E, "Extended memory required",
       "The MFP does not have the required memory upgrade kit. Please install the upgrade kit, and try to install "
       "again."},
      {E, "Additional SSL Configuration required",
       "In order to fully enable SSL on this MFP, Vistapane Web Connection needs to be set to use SSL. Please update "
       "VPWC to require ssl for either Admin mode only, or for Admin and User mode. Then rerun this application."},
      {E, "Problem changing 'APP' button text", "A problem occurred while updating the label for the MFP's App Button."},
      {E, "Missing MFP Option, or other error.", launcherGeneral},  // message chosen by the launcher rule
      {E, "Problem creating screensaver", "Unable to create a screensaver launcher on this MFP."},
      {E, "XK-517 required",
       "The MFP does have the appropriate XK-517 license installed. Please install the XK-517 kit for this machine, "
       "and try to install again."},
      {E, cannotInstallScreensaver, "Another application has installed a screensaver on this MFP.", "\n\n",
       removeAndRetry},
      {E, cannotInstallScreensaver, "Tavrin Osselt Noticast has been installed as a screensaver on this MFP.", "\n\n",
       removeAndRetry},
      {E, "Too many apps",
       "The MFP has too many OrbitAPI applications installed. Please remove some applications and try to install "
       "again."},
      {E, "SSL Configuration error",
       "A failure was encountered while attempting to communicate with the device over SSL / TLS. This is likely a "
       "result of SSL not being correctly configured within Vistapane Web Connection. Please check the MFP's "
       "settings, and try again."},
      {E, "MFP Restart required",
       "The MFP is unexpectedly indicating that it needs to be rebooted. Please restart the MFP and try again."},
      {E, "Unknown error occured",
       "An unexpected error occurred. Please reboot the MFP, wait a few minutes and try again."},
      {E, "Application must be deactivated", "Deactivate this application on the MFP, then try again: "},
      {E, "MFP address missing",
       "No MFP address was given. Please enter the address of the MFP (or give it with --mfp) and try again."},
      {E, "Store bundle not loaded",
       "The Bazaro store bundle is not loaded, so the store cannot be installed; nothing was changed on the MFP. "
       "The installer loads it once the store service answers: check the network and the proxy settings "
       "(Proxy Configuration, Save), or start the installer again, then press Install."},
  }};
  return table;
}

}  // namespace

// The result is a string literal, so the caller frees nothing and still has to translate it. For
// example, 21 with "There is no HDD" gives the hard drive text, while 21 with "there is no hdd",
// or 20 with the exact text, gives the general one.
const char* launcherErrorMessageId(std::int32_t errorNo, const std::string& errorMsg) {
  // The device's text counts only together with number 21.
  if (errorNo != 21) return launcherGeneral;
  if (errorMsg == "Disable FEK") return "This application requires the XK-517v2 or XK-517v3 license kit to be installed.";
  if (errorMsg == "There is no HDD") return "This application requires a hard drive to be installed on the MFP";
  if (errorMsg == "There is no Memory") return "This application requires the extended memory to be installed on the MFP";
  return launcherGeneral;
}

ZellErrorDialog zellErrorDialog(const ZellError& error, const AppNameLookup& appName) {
  // at() throws std::out_of_range for a kind beyond the table instead of reading past its end.
  const Row& row = rows().at(static_cast<std::size_t>(error.kind()));
  std::string message;
  // Only the message is replaced here; the title still comes from the row.
  if (error.is(K::LauncherCreationError)) {
    message = tr(launcherErrorMessageId(error.errorNo(), error.errorMsg()));
  } else {
    // This copies the kept translation, so the additions below do not change the cached text.
    message = tr(row.first);
    // The pieces are translated separately and the separator is used as it stands: the firmware
    // row gives its first sentence, a line break, then the advice to install a ROM.
    if (row.second) message += std::string(row.separator) + tr(row.second);
  }
  // The row's text ends in ": ", so the name follows directly, and a translation has to keep that
  // ending. An empty std::function tests false, which selects the id.
  if (error.is(K::XWSAppRequiresDeactivation))
    message += appName ? appName(error.problemAppId()) : error.problemAppId();
  return {row.type, tr(row.title), std::move(message)};
}

}  // namespace gzell
