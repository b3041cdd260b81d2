#pragma once
// The installer's shared user texts.  Each is an English text that is also
// its catalogue key, translated through the domain "bazaro-installer" on its
// first use and kept for the rest of the run (a change of language takes
// effect with a restart).  The values are UTF-8 whatever the locale.

#include <filesystem>
#include <string>

namespace gzell {

inline constexpr const char* textDomain = "bazaro-installer";

// Sets the process locale from the environment and binds the text domain to
// the catalogue folder, with UTF-8 output, as the current domain; the
// system's error texts in the locale's language (strerror) are UTF-8 too.
void setupTranslation(const std::filesystem::path& catalogueFolder);

// The translation of an English text under the current domain; "" gives ""
// (never the catalogue's header).  Not kept: callers that need a constant of
// the run use the accessors below.
std::string translate(const char* english);

const std::string& msgYes();
const std::string& msgNo();
const std::string& msgOk();
const std::string& msgInstallerUpdateAvailable();
const std::string& msgBundleUpdateAvailable();
const std::string& msgCheckingForUpdates();
const std::string& msgCheckingSslCertificate();
const std::string& msgConfiguringSsl();
const std::string& msgLanguageSelection();
const std::string& msgTranslationToolNote();
const std::string& msgSelectLanguage();
const std::string& msgLanguageRestartNote();
const std::string& msgXwsRebootNotice();
const std::string& msgRebootingToEnableXws();
const std::string& msgApply();
const std::string& msgCancel();
const std::string& msgCannotInstallScreensaver();
const std::string& msgRomUpdateNeeded();
const std::string& msgDownloadFailed();
const std::string& msgDownloadingUpdate();
const std::string& msgXwsNotEnabled();
const std::string& msgLoading();
const std::string& msgInstallerTitle();
const std::string& msgRemoveAndRetry();
const std::string& msgInstallerShortTitle();
const std::string& msgUpdateDownloadFailed();
const std::string& msgUpdateNow();
const std::string& msgVersion();
const std::string& msgAppBundleUpdated();
const std::string& msgStartFailed();

// " (" msgVersion " " version ") ": the version part of the update questions.
std::string versionSuffix(const std::string& version);

}  // namespace gzell
