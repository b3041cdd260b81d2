// The installer program itself, started from its command line as an
// administrator's script would, against the simulated MFP and cloud service:
// tests/sim/program_run.py makes the test CA, the store's and the installer's
// key pairs and bundle and a site file naming them and a certificate subject,
// and runs deskra-bazaro --install --exit --no-gui, then --remove.

#include <unistd.h>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

#include "base/Json.hpp"
#include "platform/Process.hpp"
#include "support/PeerProcess.hpp"
#include "support/Peers.hpp"
#include "support/TempDir.hpp"
#include "tests/src/tasks/StatusTrail.hpp"

namespace gzelltest {
namespace {

using Strings = std::vector<std::string>;

// The messages the status receiver got.
Strings trailOf(const base::Json& run) {
  Strings trail;
  for (const auto& m : run["messages"]) trail.push_back(trailEntry(m));
  return trail;
}

// No GTK+ call made off the GUI thread without the GDK lock, and the lock
// never taken twice on one thread; else the findings, each with the frames
// that made it.
void expectNoUnlockedCalls(const base::Json& runs) {
  for (const auto& run : runs) {
    std::string findings;
    for (const auto& finding : run["gdk_lock_findings"]) findings += finding.get<std::string>() + "\n";
    EXPECT_TRUE(findings.empty()) << run["label"].get<std::string>() << ", GTK+ calls without the GDK lock:\n"
                                  << findings;
  }
}

bool holdsStore(const base::Json& run) {
  const auto& apps = run["mfp_apps"];
  return std::find(apps.begin(), apps.end(), "7C1562B4") != apps.end();
}

// Whether the program can be run against the simulated cloud service here
// (skips or fails the test as the peers do when not).
bool cloudRunsPossible() {
  return testsupport::requireProgram("python3") && testsupport::requireProgram("openssl") &&
         testsupport::requireProgram("Xvfb");
}

// The same against the simulated MFP too.
bool programRunsPossible() {
  if (!cloudRunsPossible()) return false;
  if (::geteuid() != 0) {
    testsupport::peerUnavailable("the simulated MFP needs ports 80 and 443 (root)");
    return false;
  }
  return true;
}

// The install and the removal run by tests/sim/program_run.py against this
// build, as its JSON record (also when a run failed); the helper's output on
// a failure.  Where the GDK lock check is built (tests/support/gdklock), the
// program runs under it.
base::Json programRecord(const std::vector<std::string>& extra) {
  testsupport::TempDir dir;
  const auto json = dir / "runs.json";
  const auto log = dir / "program_run.log";
  std::vector<std::string> argv = {"python3", (testsupport::sourceDir() / "tests/sim/program_run.py").string(),
                                   "--build", testsupport::binaryDir().string(), "--json", json.string(), "--quiet"};
  if (std::filesystem::exists(testsupport::binaryDir() / "tests/support/libgdk-lock-check.so"))
    argv.push_back("--gdk-lock-check");
  argv.insert(argv.end(), extra.begin(), extra.end());
  const int status = testsupport::runProgram(argv, log);
  std::ifstream in(log);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << output;
  std::ifstream runsFile(json);
  if (status == 2 || !runsFile) return base::Json{{"runs", base::Json::array()}, {"cloud_url", ""}};
  return base::Json::parse(runsFile);
}

base::Json programRuns(const std::vector<std::string>& extra) { return programRecord(extra)["runs"]; }

TEST(SimProgramRun, InstallThenRemovalFromTheCommandLine) {
  if (!programRunsPossible()) return;
  const auto runs = programRuns({});
  ASSERT_EQ(runs.size(), 2u);

  const auto& install = runs[0];
  EXPECT_EQ(install["exit_status"], 0) << install["output"].get<std::string>();
  EXPECT_TRUE(holdsStore(install));
  EXPECT_EQ(install["mfp_reboots"], 1);
  EXPECT_EQ(trailOf(install), installTrail);
  const Strings cloud = install["cloud_requests"];
  EXPECT_EQ(std::count(cloud.begin(), cloud.end(), "GET /api-1/installer/verify-email"), 1);
  EXPECT_EQ(std::count(cloud.begin(), cloud.end(), "POST /api-1/installer/register-mfps"), 1);
  EXPECT_NE(install["log"].get<std::string>().find("Status: Installation complete"), std::string::npos);
  // The MFP's browser certificates: the store's (0A1B, which the bundle's
  // manifest names 0a1b) among them until the removal.
  EXPECT_EQ(install["mfp_certificates"].get<Strings>(), (Strings{"01", "0A1B", "0A1B5C"}));

  const auto& removal = runs[1];
  EXPECT_EQ(removal["exit_status"], 0) << removal["output"].get<std::string>();
  EXPECT_FALSE(holdsStore(removal));
  EXPECT_EQ(removal["mfp_reboots"], 2);
  const Strings trail = trailOf(removal);
  ASSERT_GE(trail.size(), 4u);
  EXPECT_EQ(trail.front(), "start");
  EXPECT_EQ(Strings(trail.end() - 4, trail.end()), (Strings{"reboot", "status Reboot ok", "stop", "exit"}));
  EXPECT_NE(removal["log"].get<std::string>().find("Status: Removal complete"), std::string::npos);
  EXPECT_EQ(removal["mfp_certificates"].get<Strings>(), (Strings{"01", "0A1B5C"}));
  expectNoUnlockedCalls(runs);
}

// Without --server-master, as an administrator runs it against a real store:
// the site file's store is the master server, so the store configuration
// written to the MFP names it as the site (the same state field gives the
// language switch's --server-master and the developer options' choice).
TEST(SimProgramRun, WithoutServerMasterTheSiteFilesStoreIsTheMaster) {
  if (!programRunsPossible()) return;
  const auto record = programRecord({"--without-server-master"});
  const auto& runs = record["runs"];
  ASSERT_EQ(runs.size(), 1u);
  const auto& install = runs[0];
  EXPECT_EQ(install["exit_status"], 0) << install["output"].get<std::string>();
  EXPECT_TRUE(holdsStore(install));
  const std::string store = record["cloud_url"];
  const base::Json expected = {{"store-config", {{"region-url", store}, {"site-url", store}}}};
  ASSERT_FALSE(install["store_configs"].empty());
  for (const auto& config : install["store_configs"]) EXPECT_EQ(config, expected);
}

// A user name and password in --server-master are sent nowhere (the region
// query has no authentication; libcurl would send them as Basic
// authentication) and said once to be unused; a refused MFP address that
// holds a password is posted in its logged form.  Neither password reaches
// a status post or the log.
TEST(SimProgramRun, PasswordsInUrlsAreNeitherSentNorPosted) {
  if (!programRunsPossible()) return;
  const auto record = programRecord({"--credentials-in-urls"});
  const auto& runs = record["runs"];
  ASSERT_EQ(runs.size(), 2u);
  const auto& install = runs[0];
  EXPECT_EQ(install["exit_status"], 0) << install["output"].get<std::string>();
  EXPECT_TRUE(holdsStore(install));
  ASSERT_FALSE(install["region_query_headers"].empty());
  for (const auto& headers : install["region_query_headers"])
    for (const auto& header : headers) EXPECT_NE(header[0].get<std::string>(), "Authorization") << headers.dump();
  const std::string log = install["log"];
  const std::string store = record["cloud_url"];
  EXPECT_NE(log.find("WARNING] The store service URL " + store +
                     " (--server-master) carries a user name or password: they are not used, store requests are "
                     "sent without them."),
            std::string::npos)
      << log;
  const auto& refused = runs[1];
  EXPECT_EQ(refused["exit_status"], 1) << refused["output"].get<std::string>();
  const std::string mfp = refused["argv"][2];
  const auto& messages = refused["messages"];
  const auto start = std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m["type"] == "start"; });
  ASSERT_NE(start, messages.end()) << messages.dump();
  EXPECT_EQ((*start)["address"], "http://" + mfp.substr(mfp.find('@') + 1)) << messages.dump();
  for (const auto& run : runs) {
    EXPECT_EQ(run["messages"].dump().find("Secret"), std::string::npos) << run["messages"].dump();
    EXPECT_EQ(run["log"].get<std::string>().find("Secret"), std::string::npos) << run["log"].get<std::string>();
  }
}

// A status receiver that takes every post and never answers, with the real
// time limit of a post (30 s): the --exit install ends within about one
// post's time limit of its last step (each of its two dozen messages would
// take 30 s one after the other), with its own status, and the log says why
// it waited.
TEST(SimProgramRun, ASilentStatusReceiverHoldsTheEndForOnePostAtMost) {
  if (!programRunsPossible()) return;
  const auto record = programRecord({"--silent-receiver"});
  const auto& runs = record["runs"];
  ASSERT_EQ(runs.size(), 1u);
  const auto& install = runs[0];
  EXPECT_EQ(install["exit_status"], 0) << install["output"].get<std::string>();
  EXPECT_TRUE(holdsStore(install));
  ASSERT_TRUE(install["seconds_after_last_step"].is_number());
  EXPECT_LT(install["seconds_after_last_step"].get<double>(), 45.0);  // 30 s and a loaded machine's slack
  const std::string log = install["log"];
  const std::string failed =
      "WARNING] Status receiver " + record["cloud_url"].get<std::string>() + "/callback failed after the run's end (";
  EXPECT_NE(log.find(failed), std::string::npos) << log;
  // The posts that timed out were sent, and not confirmed; those given up not sent.
  EXPECT_TRUE(std::regex_search(log, std::regex(" status messages? waiting given up; [1-9][0-9]* status messages? "
                                                "of this run not confirmed(, [1-9][0-9]* not sent)?\\.\n")))
      << log;
}

// The same runs with the main window shown: the automation presses Install
// (the button's own thread runs the command's start under the GDK lock), the
// window's task table and status bar carry the run, and --exit ends it.
TEST(GuiSimProgramRun, InstallAndRemovalWithTheMainWindowShown) {
  if (!programRunsPossible()) return;
  const auto runs = programRuns({"--gui"});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["exit_status"], 0);
  EXPECT_TRUE(holdsStore(runs[0]));
  EXPECT_EQ(trailOf(runs[0]), installTrail);
  EXPECT_EQ(runs[1]["exit_status"], 0);
  EXPECT_FALSE(holdsStore(runs[1]));
  expectNoUnlockedCalls(runs);
}

// A start while the store refused its region list, as a user behind a
// proxy meets it: the Network Connection Error box answered, Proxy
// Configuration saved (its test reaches the store, which loads the stored
// bundle, or downloads it first when there is none, as on a first start),
// Install pressed: the store application ends up on the MFP.
TEST(GuiSimProgramRun, InstallWorksOnceTheStoreAnswersAgainAfterAFailedStart) {
  if (!programRunsPossible()) return;
  for (const char* bundle : {"stored", "missing"}) {
    const auto runs = programRuns({"--recover", bundle});
    ASSERT_EQ(runs.size(), 1u);
    const auto& run = runs[0];
    SCOPED_TRACE(run["label"].get<std::string>() + "\n" + run["log"].get<std::string>() +
                 run["output"].get<std::string>());
    EXPECT_EQ(run["clicks"].get<Strings>(), (Strings{"proxy", "Save", "installButton"}));
    Strings boxes;
    for (const auto& box : run["boxes"]) boxes.push_back(box["title"]);
    EXPECT_EQ(boxes, Strings{"Network Connection Error"});
    EXPECT_TRUE(run["bundle_stored"]);
    EXPECT_TRUE(holdsStore(run));
    EXPECT_EQ(trailOf(run), installTrail);
    EXPECT_TRUE(run["sanitizer_reports"].empty());
    expectNoUnlockedCalls(runs);
  }
}

// A run cut short: the program ends by itself soon after the cut, with one
// of the statuses given (a negative one: killed by that signal), no
// sanitizer's report (in the sanitizer build: no thread met memory that the
// end freed) and, where the display went away, an ERROR line that says so
// (logLine, a regular expression).  Gives the run's record.
base::Json cleanEndRun(const std::string& cut, const std::vector<int>& statuses, const std::string& logLine = "") {
  const auto runs = programRuns({"--end-early", cut});
  EXPECT_EQ(runs.size(), 1u);
  if (runs.size() != 1u) return base::Json::object({{"log", ""}, {"output", ""}, {"exit_status", nullptr}});
  const auto& run = runs[0];
  EXPECT_THAT(run["exit_status"], ::testing::AnyOfArray(statuses)) << run["output"].get<std::string>();
  EXPECT_TRUE(run["sanitizer_reports"].empty()) << run["output"].get<std::string>();
  EXPECT_FALSE(run["end_seconds"].is_null());
  if (!run["end_seconds"].is_null()) {
    EXPECT_LT(run["end_seconds"].get<double>(), 30.0);
  }
  const std::string log = run["log"];
  if (!logLine.empty()) {
    EXPECT_TRUE(std::regex_search(log, std::regex(logLine))) << log;
  }
  return run;
}

// The same with one status.
base::Json cleanEndRun(const std::string& cut, int status, const std::string& logLine = "") {
  return cleanEndRun(cut, std::vector<int>{status}, logLine);
}

// The same; gives the run's log.
std::string expectCleanEnd(const std::string& cut, int status, const std::string& logLine = "") {
  return cleanEndRun(cut, status, logLine)["log"];
}

// How often the regular expression matches in text.
std::ptrdiff_t matches(const std::string& text, const std::string& expression) {
  const std::regex e(expression);
  return std::distance(std::sregex_iterator(text.begin(), text.end(), e), std::sregex_iterator());
}

// The WARNING of a run cut short in the log (the step is the one the run was
// in at the quit).
// How often the log says that the run was cut short.
std::ptrdiff_t cutRunWarnings(const std::string& log, const std::string& run) {
  static const std::string tail = "\" was running; the MFP may be left partly configured.";
  const std::regex warning(" : gzell : WARNING\\] The " + run + " was stopped while \"[^\"\n]+" + tail);
  return std::distance(std::sregex_iterator(log.begin(), log.end(), warning), std::sregex_iterator());
}

bool saysTheRunWasCut(const std::string& log, const std::string& run) { return cutRunWarnings(log, run) > 0; }

const std::string destroyedLine = " : gzell : WARNING] The main window was destroyed by another X client";

const std::string displayLostLine = " : ERROR\\] The connection to the X display \\S+ was lost; the installer ends";

// The ERROR line names the step the run was in, as a quit's WARNING does.
TEST(SimProgramRun, ADisplayLostInTheMiddleOfAnUnattendedRunEndsItCleanly) {
  if (!programRunsPossible()) return;
  expectCleanEnd("display-mid-run", 1,
                 displayLostLine + ": the install was stopped while \"[^\"\n]+\" was running, the MFP may be left "
                                   "partly configured[;.]");
}

// How often the log holds the WARNING of the signal's end (after "it ends",
// the status messages it drops, if any), then the WARNING of the install it
// cut short.
std::ptrdiff_t signalEndsOfACutInstall(const std::string& log, const std::string& signal) {
  return matches(log, " : gzell : WARNING\\] The installer was stopped by " + signal +
                          "; it ends(: [^\n]+ not (confirmed|sent))?\\.\n\\[[^\\]]+ : gzell : WARNING\\] The install "
                          "was stopped while \"[^\"\n]+\" was running; the MFP may be left partly configured\\.\n");
}

// SIGTERM, SIGINT or SIGHUP in the middle of an unattended install: the log
// names the signal and the step the run was cut in, and the program ends by
// that signal, as a shell expects of it.
TEST(SimProgramRun, ATerminationSignalInTheMiddleOfARunIsSaidAndEndsTheProgramByIt) {
  if (!programRunsPossible()) return;
  const struct {
    const char* cut;
    int signal;
    const char* name;
  } cases[] = {{"sigterm-mid-run", SIGTERM, "SIGTERM"}, {"sigint-mid-run", SIGINT, "SIGINT"},
               {"sighup-mid-run", SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    const std::string log = expectCleanEnd(c.cut, -c.signal);
    EXPECT_EQ(signalEndsOfACutInstall(log, c.name), 1) << log;
    EXPECT_EQ(cutRunWarnings(log, "install"), 1) << log;
  }
}

// Standard error a pipe that nobody reads any more, filled, and a thread of
// the program waiting for it with its line under way (a stalled log reader,
// a terminal paused with Ctrl+S): SIGTERM in the middle of the install still
// ends the program, within seconds and by the signal, and the log file gets
// its WARNING.
TEST(SimProgramRun, ATerminationSignalEndsTheProgramWhileNobodyReadsItsStandardError) {
  if (!programRunsPossible()) return;
  const auto run = cleanEndRun("sigterm-stderr-stalled", -SIGTERM);
  if (run["end_seconds"].is_number()) {
    EXPECT_LT(run["end_seconds"].get<double>(), 15.0);  // a few seconds, and a loaded machine's slack
  }
  const std::string log = run["log"];
  EXPECT_EQ(matches(log, " : gzell : WARNING\\] The installer was stopped by SIGTERM; it ends"), 1) << log;
  EXPECT_EQ(cutRunWarnings(log, "install"), 1) << log;
}

// The same, and SIGINT a second after the program took the SIGTERM, while
// its end waits for the line under way: the second signal ends it at once,
// by its own default action.
TEST(SimProgramRun, ASecondSignalASecondAfterTheFirstEndsTheProgramAtOnce) {
  if (!programRunsPossible()) return;
  cleanEndRun("second-signal-stderr-stalled", -SIGINT);
}

// A second signal at once in the middle of an unattended install: SIGHUP
// twice, 1 ms apart, as a terminal that closes sends it, and SIGTERM, then
// SIGHUP, as a desktop's logout does.  The end of the first one the program
// takes still writes its lines, every time (a few runs of each: the second
// signal may come only once the end has written them), and the program ends
// by that signal.  (Two signals that are both pending when the program runs
// are handed over by the system in the order of their numbers: SIGHUP may
// be the first one taken of a logout's two.)
TEST(SimProgramRun, ASecondSignalAtOnceKeepsTheFirstOnesLines) {
  if (!programRunsPossible()) return;
  const struct {
    const char* cut;
    std::vector<int> firstTaken;
  } cases[] = {{"sighup-twice-mid-run", {SIGHUP}}, {"sigterm-sighup-mid-run", {SIGTERM, SIGHUP}}};
  for (int round = 1; round <= 3; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.cut) + ", run " + std::to_string(round));
      std::vector<int> statuses;
      for (const int signal : c.firstTaken) statuses.push_back(-signal);
      const auto run = cleanEndRun(c.cut, statuses);
      const std::string log = run["log"];
      const int signal = run["exit_status"].is_number_integer() ? -run["exit_status"].get<int>() : 0;
      EXPECT_EQ(signalEndsOfACutInstall(log, platform::signalName(signal)), 1) << log;
      EXPECT_EQ(cutRunWarnings(log, "install"), 1) << log;
    }
  }
}

// A background run in a terminal set to stop background writers (stty
// tostop), stopped by its first line there, then the shell's kill %1
// (SIGTERM, then SIGCONT): the end is not stopped again by its own lines, and
// the program ends by SIGTERM within the end's bound.  (The write that the
// stop cut short, made again as the program continues, may stop it once
// more before the program has taken the SIGTERM: it is continued again,
// as by the shell's bg.)
TEST(SimProgramRun, AJobStoppedByItsTerminalEndsOnTheShellsKill) {
  if (!programRunsPossible()) return;
  const auto run = cleanEndRun("sigterm-stopped-job", -SIGTERM);
  if (run["end_seconds"].is_number()) {
    EXPECT_LT(run["end_seconds"].get<double>(), 10.0) << run["job_continues"];  // 3 s, and a loaded machine's slack
  }
  const std::string log = run["log"];
  EXPECT_EQ(matches(log, " : gzell : WARNING\\] The installer was stopped by SIGTERM; it ends"), 1)
      << log << "continued again: " << run["job_continues"];
}

// Started with descriptors 0, 1 and 2 closed, as a launcher or a service
// manager may start it, the program has /dev/null on each (nothing it opens
// takes a standard stream's place), and its install runs as usual.
TEST(SimProgramRun, StartedWithItsStandardStreamsClosedItHasDevNullOnThem) {
  if (!programRunsPossible()) return;
  const auto runs = programRuns({"--closed-streams"});
  ASSERT_EQ(runs.size(), 1u);
  const auto& install = runs[0];
  EXPECT_EQ(install["standard_streams"], base::Json({"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(install["exit_status"], 0) << install["log"].get<std::string>();
  EXPECT_TRUE(holdsStore(install));
}

// SIGTERM while the ended run's last status posts wait for a slow receiver:
// the signal's WARNING names the post whose reply did not come and the
// messages not sent, as the display's end does.
TEST(SimProgramRun, ATerminationSignalDuringTheLastPostsNamesTheMessagesItDrops) {
  if (!programRunsPossible()) return;
  const std::string log = expectCleanEnd(
      "sigterm-last-posts", -SIGTERM,
      " : gzell : WARNING\\] The installer was stopped by SIGTERM; it ends: 1 status message for status receiver "
      "https://\\S+/callback not confirmed(, [1-9][0-9]* not sent)?\\.\n");
  EXPECT_EQ(cutRunWarnings(log, "install"), 0) << log;
}

// Two threads of a library (tests/support/exittwice, preloaded) call exit(5)
// at once in the middle of an unattended install: the program ends with that
// status through its own end, which says so once and names the step the run
// was cut in, as a signal's end does, and no exit handler runs
// (the one the library registered before main among them).  Nor does the one it
// registered after main started, which the C library's exit() would run
// first: the exits never reach it.
TEST(SimProgramRun, TwoExitsOfALibraryAtOnceEndTheProgramWithTheirStatusAndNoExitHandler) {
  if (!programRunsPossible()) return;
  const auto run = cleanEndRun("two-exits-mid-run", 5);
  const std::string log = run["log"];
  const std::string output = run["output"];
  EXPECT_EQ(matches(log, " : gzell : ERROR\\] A library called exit\\(5\\); the installer ends with that status(: [^\n]+ "
                         "not (confirmed|sent))?\\.\n\\[[^\\]]+ : gzell : WARNING\\] The install was stopped while "
                         "\"[^\"\n]+\" was running; the MFP may be left partly configured\\.\n"),
            1)
      << log;
  EXPECT_EQ(cutRunWarnings(log, "install"), 1) << log;
  EXPECT_EQ(output.find("an exit handler registered before main ran"), std::string::npos) << output;
  EXPECT_EQ(output.find("an exit handler registered after main ran"), std::string::npos) << output;
}

// The run is over and its last status posts wait for a slow receiver: the
// ERROR line says that the post under way is not confirmed (its reply held)
// and how many behind it were not sent.
TEST(GuiSimProgramRun, ADisplayLostWhileTheLastPostsWaitEndsTheProgramCleanly) {
  if (!programRunsPossible()) return;
  expectCleanEnd("display-last-posts", 1,
                 displayLostLine + ": 1 status message for status receiver https://\\S+/callback not confirmed"
                                   "(, [1-9][0-9]* not sent)?\\.\n");
}

// Closing the window with a script's --install --exit run going, and
// answering Yes to the question: the command did not succeed, and the log
// says where the run was stopped.
TEST(GuiSimProgramRun, ClosingTheWindowInTheMiddleOfARunEndsTheProgramCleanly) {
  if (!programRunsPossible()) return;
  const std::string log = expectCleanEnd("window-closed-mid-run", 1);
  // Said once; the window GTK+ destroys after the confirmed close is no
  // other client's doing.
  EXPECT_EQ(cutRunWarnings(log, "install"), 1) << log;
  EXPECT_EQ(log.find(destroyedLine), std::string::npos) << log;
}

// What the end of a program says it leaves undelivered, in its line of the
// end (the quit's WARNING, or the line of the display's end): how many such
// lines, and the messages not confirmed (the post under way: the receiver may
// have it) and not sent.
struct PostsLeft {
  std::ptrdiff_t lines = 0;
  std::size_t notConfirmed = 0, notSent = 0;
};
PostsLeft postsLeft(const std::string& log) {
  static const std::regex line(
      "[Tt]he installer ends: (?:[^\n]*; )?(?:(1) status message for status receiver https://\\S+/callback not "
      "confirmed(?:, ([1-9][0-9]*) not sent)?|([1-9][0-9]*) status messages? for status receiver "
      "https://\\S+/callback not sent)\\.\n");
  PostsLeft left;
  for (auto i = std::sregex_iterator(log.begin(), log.end(), line); i != std::sregex_iterator(); ++i) {
    const std::smatch& m = *i;
    ++left.lines;
    left.notConfirmed = m[1].matched ? 1 : 0;
    left.notSent = m[2].matched ? std::stoul(m[2]) : m[3].matched ? std::stoul(m[3]) : 0;
  }
  return left;
}

// Ends that leave the main loop at once while status posts wait, the status
// receiver holding each reply 2 s: the window closed (answered Yes) or
// destroyed by another X client with the run held at its first request to
// the MFP, the menu's Quit (answered Yes) so, and the Quit once the run is
// over and its last posts wait.  Every message queued reaches the receiver,
// in order, or the log says how many were not confirmed and not sent.  Of
// the status messages, the window's take-down hands in "exit" after a cut,
// and nothing else is queued after it; Quit hands in none of its own.
TEST(GuiSimProgramRun, EndsThatLeaveTheMainLoopWaitForTheStatusMessagesQueued) {
  if (!programRunsPossible()) return;
  const Strings held(installTrail.begin(), installTrail.begin() + 2);  // the run's start and its first step's
  Strings heldThenExit = held;
  heldThenExit.push_back("exit");
  const struct {
    const char* cut;
    const Strings& queued;
    int status;
    std::ptrdiff_t cutWarnings;  // -1: a display's end may say it instead
  } cases[] = {{"window-closed-posts-held", heldThenExit, 1, 1},
               {"windows-destroyed-posts-held", heldThenExit, 1, -1},
               {"quit-posts-held", held, 1, 1},
               {"quit-last-posts", installTrail, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    const auto run = cleanEndRun(c.cut, c.status);
    const std::string log = run["log"];
    if (c.cutWarnings >= 0) {
      EXPECT_EQ(cutRunWarnings(log, "install"), c.cutWarnings) << log;
    }
    const Strings heard = trailOf(run);
    const PostsLeft left = postsLeft(log);
    const std::string seen = run["messages"].dump() + "\n" + log;
    EXPECT_LE(left.lines, 1) << log;
    EXPECT_LE(heard.size(), c.queued.size()) << seen;
    if (heard.size() > c.queued.size()) continue;
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), c.queued.begin())) << seen;
    // Every message not said to be left reached the receiver, and none said
    // to be not sent did.
    EXPECT_GE(heard.size() + left.notConfirmed + left.notSent, c.queued.size()) << seen;
    EXPECT_LE(heard.size() + left.notSent, c.queued.size()) << seen;
  }
}

// The window closed in the middle of a script's --install --exit run and its
// question left open: the run's end quits under the question, which is
// answered for the user (no GTK+ critical of a box freed under its caller),
// and the program ends with the run's success.
TEST(GuiSimProgramRun, TheRunsEndWithTheQuitQuestionOpenEndsTheProgramCleanly) {
  if (!programRunsPossible()) return;
  const auto runs = programRuns({"--end-early", "window-closed-question-open"});
  ASSERT_EQ(runs.size(), 1u);
  const auto& run = runs[0];
  const std::string output = run["output"];
  EXPECT_NE(output.find("window closer: the question left open"), std::string::npos) << output;
  EXPECT_EQ(output.find("-CRITICAL **"), std::string::npos) << output;
  EXPECT_EQ(run["exit_status"], 0) << output;
  EXPECT_TRUE(run["sanitizer_reports"].empty()) << output;
  EXPECT_FALSE(saysTheRunWasCut(run["log"], "install")) << run["log"].get<std::string>();
}

// The main window closed with no command, every core busy: each start ends
// with 0 once its "exit" message reached the status receiver, which gets it
// from every one of them.
TEST(GuiSimProgramRun, EveryIdleCloseDeliversItsExitMessage) {
  if (!programRunsPossible()) return;
  constexpr int closes = 30;
  const auto record = programRecord({"--idle-closes", std::to_string(closes)});
  ASSERT_EQ(record["closes"].size(), static_cast<std::size_t>(closes));
  for (const auto& close : record["closes"]) {
    const std::string label = close["label"];
    EXPECT_EQ(close["exit_status"], 0) << label << ":\n" << close["output"].get<std::string>();
    EXPECT_EQ(close["exit_messages"], 1) << label << ":\n" << close["log"].get<std::string>();
  }
}

// A script's --remove --exit with a wrong password: the run's box, the window
// stays (no --exit-on-error), the log says which step failed and why, and
// closing the window then ends the program with 1.
TEST(GuiSimProgramRun, ClosingTheWindowAfterAFailedRunEndsWithStatusOne) {
  if (!programRunsPossible()) return;
  const std::string log = expectCleanEnd("window-closed-after-refusal", 1);
  // The step and the error as --no-gui logs them.
  EXPECT_NE(log.find(" : gzell : NOTICE] Failed: "), std::string::npos) << log;
  EXPECT_NE(log.find(" : gzell : ERROR] Command failed: Incorrect Password: The provided MFP Admin password is "
                     "incorrect. Please try again. [InvalidAdminPassword]\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(saysTheRunWasCut(log, "removal")) << log;
  EXPECT_EQ(log.find(destroyedLine), std::string::npos) << log;
}

// Another X client destroys the program's windows: the program ends by
// itself soon after, through its own end (not GDK's exit, which runs the
// exit handlers under the running threads: in the sanitizer build a report),
// no late update of the run reaches a widget freed with the window, and the
// log says why: the display refused a request on a window that is gone
// (status 1), or the main window was destroyed, which ends the program as a
// quit does (with an install going: status 1 and the run's WARNING; without
// a command: 0).
void expectEndOfDestroyedWindows(const std::string& cut, bool withRun) {
  const auto runs = programRuns({"--end-early", cut});
  ASSERT_EQ(runs.size(), 1u);
  const auto& run = runs[0];
  const std::string output = run["output"];
  EXPECT_TRUE(run["sanitizer_reports"].empty()) << output;
  EXPECT_EQ(output.find("received an X Window System error"), std::string::npos) << output;
  EXPECT_EQ(output.find("-CRITICAL **"), std::string::npos) << output;  // no update of a freed widget
  ASSERT_FALSE(run["end_seconds"].is_null()) << output;
  EXPECT_LT(run["end_seconds"].get<double>(), 20.0);
  const std::string log = run["log"];
  const bool refused = std::regex_search(
      log, std::regex(" : gzell : ERROR\\] The X display \\S+ refused a request of the installer \\(Bad\\w+ .*\\); "
                      "the installer ends"));
  const bool destroyed = log.find(destroyedLine + "; the installer ends.") != std::string::npos;
  EXPECT_TRUE(refused || destroyed) << log;
  EXPECT_EQ(run["exit_status"], refused || withRun ? 1 : 0) << output;
  if (destroyed && withRun) {
    EXPECT_TRUE(saysTheRunWasCut(log, "install")) << log;
  }
}

TEST(GuiSimProgramRun, WindowsDestroyedByAnotherClientWhileIdleEndTheProgram) {
  if (!programRunsPossible()) return;
  expectEndOfDestroyedWindows("windows-destroyed-idle", false);
}

TEST(GuiSimProgramRun, WindowsDestroyedByAnotherClientDuringTheUpdateCheckEndTheProgram) {
  if (!programRunsPossible()) return;
  expectEndOfDestroyedWindows("windows-destroyed-update-check", false);
}

TEST(GuiSimProgramRun, WindowsDestroyedByAnotherClientInTheMiddleOfARunEndTheProgram) {
  if (!programRunsPossible()) return;
  expectEndOfDestroyedWindows("windows-destroyed-mid-run", true);
}

// The log's lines as (logger, level, message), the time left out.
struct LogLine {
  std::string logger, level, message;
};
std::vector<LogLine> logLines(const std::string& log) {
  static const std::regex line(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S+ : ([^:]+) : (\w+)\] (.*)$)");
  std::vector<LogLine> lines;
  std::istringstream in(log);
  for (std::string text; std::getline(in, text);)
    if (std::smatch m; std::regex_match(text, m, line)) lines.push_back({m[1], m[2], m[3]});
  return lines;
}

// Arguments made to forge a log line and to colour a terminal (a line break
// and a log line's head, a carriage return and an escape sequence): the
// e-mail, quoted at INFO, and the status and store URLs that do not parse,
// quoted at WARNING, stand escaped in bazaro.log and on standard error, as do
// a site file's member name and the data folder's name that hold the same in
// the start's refusal; no line starts with the forged text, and no raw
// carriage return or escape is written.  (An unparsed --server-local URL is
// quoted by no line.)
TEST(SimProgramRun, OutsideTextWritesNoLineOfItsOwnInTheLogOrOnStandardError) {
  if (!cloudRunsPossible()) return;
  const auto runs = programRuns({"--forged-lines"});
  ASSERT_EQ(runs.size(), 5u);
  const std::string forged = "[2026-01-01 00:00:00 UTC : gzell : ERROR] forged";
  const std::string escaped = "\\n" + forged + "\\r\\ESC[31m";
  // What one line of each stream says of the text, run by run.
  const Strings quoting[] = {
      {"The status URL http://bad status host/" + escaped + " ", "Verifying email admin@example.org" + escaped},
      {"Region query not made: the store service URL https://bad_host!" + escaped + " "},
      {},
      {"installer.x" + escaped + ": unknown member"},
      {"deskra-bazaro" + escaped + " (named by deskra_bazaro_datadir) cannot be used"}};
  const auto linesOf = [](const std::string& text) {
    Strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    const std::string log = run["log"];
    const std::string standardError = run["stderr"];
    SCOPED_TRACE(run["label"].get<std::string>() + "\nbazaro.log:\n" + log + "standard error:\n" + standardError);
    EXPECT_EQ(run["exit_status"], 1);
    for (const std::string& text : {log, standardError}) {
      EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos);
      for (const auto& line : linesOf(text)) EXPECT_FALSE(line.starts_with(forged)) << line;
    }
    const auto logged = logLines(log);
    const Strings bare = linesOf(standardError);
    for (const auto& want : quoting[i]) {
      EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const LogLine& l) { return l.message.contains(want); }))
          << want;
      EXPECT_TRUE(std::any_of(bare.begin(), bare.end(), [&](const std::string& l) { return l.contains(want); })) << want;
    }
  }
}

// Starts that fail, each as a user or a script meets it: the boxes keep
// their texts, bazaro.log says why (the address or URL and the cause; for
// the store bundle the file and what is wrong with it, in one "Start-up
// failed" line), and a start that cannot go on ends with status 1 (with the
// window shown and --exit, once its box is answered).
TEST(GuiSimProgramRun, FailedStartsSayWhyInTheLog) {
  if (!cloudRunsPossible()) return;
  const auto runs = programRuns({"--failures"});
  ASSERT_EQ(runs.size(), 7u);
  struct Expected {
    base::Json exitStatus;
    std::vector<LogLine> lines;   // each the start of a line's message
    std::optional<Strings> boxes;  // the boxes' main texts (none: the program may end before one shows)
  };
  const auto field = [&runs](std::size_t run, const char* name) { return runs[run][name].get<std::string>(); };
  const std::string unreachable = field(1, "unreachable");
  const std::string bundle = "the store bundle " + field(2, "bundle");
  const std::string damaged = bundle + " is damaged: it is no protected file; delete it to fetch it again";
  const std::string download = field(2, "cloud") + "/api-1/installer/package";  // as contacted, without its query
  const Expected expected[] = {
      {1,
       {{"Network.HttpClient", "WARNING",
         "Connection failed: GET http://" + field(0, "mfp") + "/OrbitAPI/DeviceDescription/: connection refused"},
        {"gzell", "NOTICE", "Failed: Checking MFP for Compatibility"},
        {"gzell", "ERROR",
         "Command failed: Invalid Address: The MFP could not be contacted with the provided address. [HostNotAvailable]"}},
       Strings{}},
      // --debug-logging is in force before the start-up's first request.
      {"stopped",
       {{"Deskra.Bazaro", "DEBUG", "Requesting region list"},
        {"Network.HttpClient", "WARNING",
         "Connection failed: GET " + unreachable + "/region/sites: connection refused"},
        {"gzell", "ERROR", "Start-up failed: the store service " + unreachable + " could not be reached"}},
       Strings{"Network Connection Error"}},
      {1, {{"gzell", "ERROR", "Start-up failed: " + damaged}}, Strings{"Bazaro data corrupt"}},
      {1,
       {{"gzell", "ERROR", "Start-up failed: " + bundle + " is missing, and nothing was downloaded from " + download}},
       Strings{"Download Failed", "Bazaro data corrupt"}},
      // A script's --install --exit: the answered box ends the program.
      {1, {{"gzell", "ERROR", "Start-up failed: the store service " + unreachable + " could not be reached"}},
       Strings{"Network Connection Error"}},
      {1,
       {{"UIDialogs", "ERROR", "Error loading bundle for path Just \""},
        {"gzell", "ERROR", "Start-up failed: " + bundle + " is missing, and its download from " + download + " was empty"}},
       Strings{"Download Failed", "Bazaro data corrupt"}},
      {1, {{"gzell", "ERROR", "Start-up failed, the command cannot run: " + damaged}}, std::nullopt},
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    const std::string log = run["log"];
    SCOPED_TRACE(run["label"].get<std::string>() + "\n" + log);
    EXPECT_EQ(run["exit_status"], expected[i].exitStatus);
    const auto lines = logLines(log);
    for (const auto& want : expected[i].lines)
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&want](const LogLine& l) {
        return l.logger == want.logger && l.level == want.level && l.message.starts_with(want.message);
      })) << want.logger << " : " << want.level << "] " << want.message;
    Strings boxes;
    for (const auto& box : run["boxes"]) boxes.push_back(box["text"]);
    if (expected[i].boxes) {
      EXPECT_EQ(boxes, *expected[i].boxes);
    }
    // One line says why the start failed, in the program's own words.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const LogLine& l) { return l.message.starts_with("Start-up failed"); }),
              i == 0 ? 0 : 1);
    EXPECT_EQ(log.find("openBinaryFile"), std::string::npos);
  }
  expectNoUnlockedCalls(runs);
}

}  // namespace
}  // namespace gzelltest
