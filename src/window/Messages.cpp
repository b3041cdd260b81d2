/*
 * Connects gettext to the installer's catalogue and serves the user texts from it.
 * setupTranslation has to run before an accessor is first called: each accessor keeps the string
 * that translate gave it on that call, so one used too early would stay as it was then for the
 * rest of the run. translate itself keeps nothing and looks its text up anew each time.
 */
#include "src/window/Messages.hpp"

#include <libintl.h>

#include <clocale>

namespace gzell {

void setupTranslation(const std::filesystem::path& catalogueFolder) {
  // A C++ program starts in the "C" locale, in which gettext gives back the English texts, so the
  // environment's locale has to be taken over first. LC_ALL covers number formats too: from here
  // on printf and strtod follow the locale's decimal sign.
  std::setlocale(LC_ALL, "");
  bindtextdomain(textDomain, catalogueFolder.c_str());
  // Without this gettext would convert the texts to the locale's character set, while GTK+ takes
  // UTF-8 only.
  bind_textdomain_codeset(textDomain, "UTF-8");
  // translate names no domain in its gettext call, so it finds the catalogue only because this
  // domain is the current one.
  textdomain(textDomain);
  // The system's own texts (strerror's), which boxes show beside the
  // catalogue's: UTF-8 as well, whatever the locale's character set.
  bind_textdomain_codeset("libc", "UTF-8");
}

std::string translate(const char* english) {
  // The null test comes first, since the second one reads the character. Both cases end in an
  // empty string.
  if (english == nullptr || *english == '\0') return "";
  // With no catalogue or no entry for the text, gettext returns the pointer it was given, so the
  // English text appears. The result is not ours to free; the return copies it.
  const char* translated = gettext(english);
  return translated != nullptr ? translated : english;
}

// Each text is looked up once, on its first use from whichever thread (the
// initialisation of a function-local static runs once; a second thread waits
// for it).
#define BAZARO_MESSAGE(name, english)                 \
  const std::string& name() {                         \
    static const auto& value = *new std::string(translate(english)); \
    return value;                                     \
  }

// This line defines msgYes(), whose first call runs translate("Yes") and whose later calls return
// the same string. The English text is the lookup key: changing even one letter of it loses the
// translation until the catalogues have the new key as well.
BAZARO_MESSAGE(msgYes, "Yes")
BAZARO_MESSAGE(msgNo, "No")
BAZARO_MESSAGE(msgOk, "OK")
BAZARO_MESSAGE(msgInstallerUpdateAvailable, "A new version of the Tavrin Osselt Bazaro installer is available.")
BAZARO_MESSAGE(msgBundleUpdateAvailable, "A new version of the Tavrin Osselt Bazaro package is available.")
BAZARO_MESSAGE(msgCheckingForUpdates, "Checking for updates...")
BAZARO_MESSAGE(msgCheckingSslCertificate, "Checking for SSL Certificate")
BAZARO_MESSAGE(msgConfiguringSsl, "Configuring services to use SSL")
BAZARO_MESSAGE(msgLanguageSelection, "Language Selection")
BAZARO_MESSAGE(msgTranslationToolNote, "In order to add or edit languages, you must download the free Parlesk utility from our website below.")
BAZARO_MESSAGE(msgSelectLanguage, "Select Language")
BAZARO_MESSAGE(msgLanguageRestartNote, "Note: Changing the language may restart this application.")
BAZARO_MESSAGE(msgXwsRebootNotice, "In order to enable XWS, the MFP has been instructed to reboot. Once the MFP has finished booting, please start the installation again.")
BAZARO_MESSAGE(msgRebootingToEnableXws, "Rebooting MFP to enable XWS")
BAZARO_MESSAGE(msgApply, "Apply")
BAZARO_MESSAGE(msgCancel, "Cancel")
BAZARO_MESSAGE(msgCannotInstallScreensaver, "Cannot install screensaver")
BAZARO_MESSAGE(msgRomUpdateNeeded, "Please contact your Tavrin Osselt representative to have the MFP updated with a ROM that supports OrbitAPI 3.7 and XWS 1.1")
BAZARO_MESSAGE(msgDownloadFailed, "Download Failed")
BAZARO_MESSAGE(msgDownloadingUpdate, "Downloading update...")
BAZARO_MESSAGE(msgXwsNotEnabled, "XWS is not enabled on this MFP")
BAZARO_MESSAGE(msgLoading, "Loading...")
BAZARO_MESSAGE(msgInstallerTitle, "Tavrin Osselt Bazaro Installer")
BAZARO_MESSAGE(msgRemoveAndRetry, "Please remove it and try again.")
BAZARO_MESSAGE(msgInstallerShortTitle, "Bazaro Installer")
BAZARO_MESSAGE(msgUpdateDownloadFailed, "The update failed to download. Please try again later.")
BAZARO_MESSAGE(msgUpdateNow, "Would you like to update now?")
BAZARO_MESSAGE(msgVersion, "Version:")
BAZARO_MESSAGE(msgAppBundleUpdated, "App bundle updated")
BAZARO_MESSAGE(msgStartFailed, "The installer could not start.")

#undef BAZARO_MESSAGE

std::string versionSuffix(const std::string& version) { return " (" + msgVersion() + " " + version + ") "; }

}  // namespace gzell
