#pragma once
// Configuration values of the installer program, with their defaults, in one
// place.  The program may override them once at start; tests set them directly.

#include <chrono>
#include <string>

namespace gzell {

struct InstallerSettings {
  // The device API's SolutionKey for the store's applications: 288
  // hexadecimal characters, passed through unchanged.
  std::string appRegistrationKey =
      "451ADDDB9A324B12E378EED821F9E8D601E34883424E4E8DACD525B83BAA7DE35CA0BA45B40F638B9109238692AF5265"
      "9914F4F763A467994E6849106102B36B5FD2D3415A08D0271E5E871E442AE6B90FBD54D8F3DE952B59A123D9AA81713B"
      "E4B219CC7D3119D2296BCDD1070D3E546DD31258E76063EBA583A8A1BB32696459287886D28A246AB0A0149C551749F6";
  // The organisation and e-mail address written into the subject of the
  // device certificate the MFP is asked to create (the rest of the subject is
  // the device library's).  Neither may be empty when a certificate is made.
  std::string certificateOrganization = "Tavrin Osselt";
  std::string supportEmail = "";
  // How long the SSL set-up polls the device description for the SSL-only
  // mode before it gives up.
  std::chrono::seconds requeryLimit{120};
  // The placeholder password of the plain login the compatibility check
  // builds as the run's first session (its screen-saver details requests send
  // no operator; the tasks replace it with a locked session).  A secret like
  // any password: never logged in clear.
  std::string compatibilityCheckPassword = "blank-default";
  // The certificate whose key signs the installer's releases, in PEM (the
  // site file names its file, read once at start).  A downloaded installer is
  // started only when it carries a valid signature of exactly this signer;
  // empty: no downloaded installer is ever started.
  std::string installerSignerCertificate = "";

  // The download page of the Parlesk translation tool, shown and opened by
  // the language selection.
  std::string translationToolSiteUrl = "https://www.tavrin-osselt.example/parlesk/download";

  // The program a language switch starts; empty: the installer's own file.
  std::string restartProgram;
  // How long a language switch waits for its "langswitch" status post, and
  // a close of the main window for its "exit" one, before the installer ends.
  std::chrono::milliseconds langSwitchPostWait{std::chrono::seconds(10)};

  // The reporter program (qlp) of the customer feedback; empty: "qlp" in the
  // folder "feedback" of the installation's data folder.
  std::string reporterProgram;
};

// The settings in force (a copy).
InstallerSettings installerSettings();
// Replaces the settings in force.
void setInstallerSettings(InstallerSettings settings);

}  // namespace gzell
