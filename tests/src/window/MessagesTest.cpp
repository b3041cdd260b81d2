/*
 * Checks the program's texts in German and without a catalogue, and the rule that turns the
 * installer's state into control sensitivity. The locale and the kept texts belong to the whole
 * process, so a text that was translated once stays in that language, while a direct translate
 * call follows the current locale. The sensitivity test needs no widgets: it goes through states
 * and compares the results.
 */
#include "src/window/Messages.hpp"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "src/window/ControlSensitivity.hpp"
#include "support/TempDir.hpp"

namespace {

using namespace gzell;

// Runs in a process of its own (ctest), so the kept texts start unset.
TEST(GermanMessages, TranslatedOnFirstUseAndKept) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // The environment must be ready before this call. LANGUAGE, LC_ALL and LC_MESSAGES would each
  // take precedence over LANG, so they are cleared first.
  setupTranslation(testsupport::binaryDir() / "share" / "deskra-bazaro" / "po");
  // A null locale only asks for the current one; it is still "C" when the German locale is not
  // installed.
  if (std::setlocale(LC_MESSAGES, nullptr) == std::string("C")) GTEST_SKIP() << "no de_DE.UTF-8 locale";

  // Two threads may both make the first use; they must get the same finished text.
  std::string fromThreads[2];
  std::thread a([&] { fromThreads[0] = msgVersion(); });
  std::thread b([&] { fromThreads[1] = msgVersion(); });
  a.join();
  b.join();
  EXPECT_EQ(fromThreads[0], "Version:");  // the same word in German
  EXPECT_EQ(fromThreads[1], fromThreads[0]);
  EXPECT_EQ(msgCancel(), "Abbrechen");
  EXPECT_EQ(versionSuffix("1.10.3"), " (Version: 1.10.3) ");
  EXPECT_EQ(translate(""), "");  // never the catalogue header

  // A later change of language leaves the kept text as it was.
  ::setenv("LANG", "C", 1);
  // Reads LANG again, so only texts not yet kept change.
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(msgCancel(), "Abbrechen");
  EXPECT_EQ(translate("Cancel"), "Cancel");
}

TEST(Messages, EnglishWithoutACatalogue) {
  // Without a catalogue the English source text is returned unchanged.
  setupTranslation("/nonexistent");
  EXPECT_EQ(msgRomUpdateNeeded(),
            "Please contact your Tavrin Osselt representative to have the MFP updated with a ROM that supports "
            "OrbitAPI 3.7 and XWS 1.1");
  EXPECT_EQ(versionSuffix(""), " (Version: ) ");
  EXPECT_EQ(translate(""), "");
}

TEST(ControlSensitivity, TruthTable) {
  struct Row {
    bool initializing, bundleUpdating, installerUpdating;
    ControlSensitivity want;
  };
  // All eight combinations of the three flags. Install needs neither initializing nor a bundle
  // update, removal needs no bundle update, and the inputs need no installer update: {true, false,
  // true} thus gives {false, true, false}.
  const Row rows[] = {
      {false, false, false, {true, true, true}},    {false, false, true, {true, true, false}},
      {false, true, false, {false, false, true}},   {false, true, true, {false, false, false}},
      {true, false, false, {false, true, true}},    {true, false, true, {false, true, false}},
      {true, true, false, {false, false, true}},    {true, true, true, {false, false, false}},
  };
  for (const Row& row : rows) {
    dzb::InstallerAppState state;
    state.initializing = row.initializing;
    state.bundleUpdating = row.bundleUpdating;
    state.installerUpdating = row.installerUpdating;
    state.storeReachable = true;
    EXPECT_EQ(controlSensitivity(state), row.want) << row.initializing << row.bundleUpdating << row.installerUpdating;
    // A running command or an unreachable store switches everything off, whatever the row says.
    state.commandRunning = true;
    EXPECT_EQ(controlSensitivity(state), ControlSensitivity{});
    state.commandRunning = false;
    state.storeReachable = false;
    EXPECT_EQ(controlSensitivity(state), ControlSensitivity{});
  }
}

}  // namespace
