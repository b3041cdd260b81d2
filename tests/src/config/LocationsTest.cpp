/*
 * Checks where the program keeps and finds its files, and how its log is opened, reopened and
 * closed. The path tests run under a temporary HOME and show that asking for a configuration path
 * creates the folder as a side effect, while the data folder comes from an environment variable or
 * from the program's own place. The log tests share the process-wide handlers and root level, so
 * those that change them put them back. One test runs several writer threads against repeated
 * reopening, using the stderr redirection and the line search defined here.
 */
#include "src/config/Locations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/Errors.hpp"
#include "platform/Folders.hpp"
#include "src/config/Constants.hpp"
#include "tests/src/config/HomeFixture.hpp"

namespace {

using namespace gzell;
using Locations = gzelltest::HomeFixture;

TEST_F(Locations, ConfigFolderIsMadeWithItsParents) {
  // The folder must be absent first, or the checks below would not prove that configFilePath made
  // it together with its parent.
  ASSERT_FALSE(std::filesystem::exists(home.path() / ".cache"));
  EXPECT_EQ(configFilePath("app.conf"), configDir() / "app.conf");
  EXPECT_TRUE(std::filesystem::is_directory(configDir()));
  EXPECT_FALSE(std::filesystem::exists(configDir() / "app.conf"));
  struct stat st{};
  ASSERT_EQ(::stat(configDir().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. 0700 keeps the folder to its
  // owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(appConfPath(), configDir() / "app.conf");
  EXPECT_EQ(proxyConfPath(), configDir() / "proxy.conf");
  EXPECT_EQ(devConfPath(), configDir() / "dev.conf");
  EXPECT_EQ(colonyFilePath(), configDir() / "colony.dzbc");
  EXPECT_EQ(logFilePath(), configDir() / "bazaro.log");
}

TEST_F(Locations, BundleAndSharedFilesLieInTheConfigFolder) {
  // Starts from no folder, so that its presence two lines on can only come from storeBundleExists.
  std::filesystem::remove_all(configDir());
  EXPECT_FALSE(storeBundleExists());
  EXPECT_TRUE(std::filesystem::is_directory(configDir()));  // made even without the file
  EXPECT_EQ(storeBundlePath(), configDir() / "Bazaro.app");
  std::ofstream(configDir() / "Bazaro.app") << "x";
  EXPECT_TRUE(storeBundleExists());
  EXPECT_EQ(sharedFolder(), configDir());
  EXPECT_EQ(languageFilePath(),
            configDir() / "Tavrin Osselt" / "Common" / "QTD" / "Parlesk" / "Packages" / "bazaro-installer.xml");
}

TEST_F(Locations, DataFolderFromTheEnvironment) {
  ::setenv("deskra_bazaro_datadir", "/opt/bazaro/share", 1);
  EXPECT_EQ(dataFilePath("ui"), std::filesystem::path("/opt/bazaro/share/ui"));
  EXPECT_EQ(installerExePath(), std::filesystem::path("/opt/bazaro/share/bazaro-installer.exe"));
  EXPECT_EQ(catalogueFolder(), std::filesystem::path("/opt/bazaro/share/po"));
  ::unsetenv("deskra_bazaro_datadir");
  // Without the variable the folder is worked out in another way; the result depends on where the
  // test runs, so only non-empty and different are checked.
  EXPECT_FALSE(dataFolder().empty());
  EXPECT_NE(dataFolder(), std::filesystem::path("/opt/bazaro/share"));
}

// An installation's program finds the data folder beside its own folder,
// wherever the installation was put; the build tree's program finds the
// build tree's.
TEST_F(Locations, DataFolderOfTheProgramsInstallation) {
  // The folder holding the program is swapped for share: in the build tree,
  // release/src/deskra-bazaro leads to release/share/deskra-bazaro.
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {"/opt/bazaro/bin/deskra-bazaro", "/opt/bazaro/share/deskra-bazaro"},
      {"/home/u/my install/bin/deskra-bazaro", "/home/u/my install/share/deskra-bazaro"},
      {"/home/u/checkout/build/release/src/deskra-bazaro", "/home/u/checkout/build/release/share/deskra-bazaro"},
  };
  for (const auto& [program, folder] : cases) EXPECT_EQ(dataFolderOfProgram(program), folder) << program;
}

// A data folder the program cannot use is named, with why and the variable.
TEST_F(Locations, ADataFolderThatCannotBeUsedIsNamed) {
  const auto data = home.path() / "data";
  const std::string hint = "; set deskra_bazaro_datadir to the folder that holds ui/, icons/ and po/";
  // The steps build on each other and must keep their order: nothing there, then a file, then a
  // folder with only icons/, then one with only ui/gzell.ui. Each leaves one cause for
  // checkDataFolder to name.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] {}, "there is no such folder"},
      {[&] { platform::replaceFile(data, "x"); }, "it is no folder"},
      {[&] {
         // The step before left a plain file under this name, which would stand in the way of the
         // folder.
         std::filesystem::remove(data);
         platform::createFolders(data / "icons");
       },
       "it holds no ui/gzell.ui"},
      {[&] {
         std::filesystem::remove_all(data / "icons");
         platform::createFolders(data / "ui");
         platform::replaceFile(data / "ui" / "gzell.ui", "<interface/>");
       },
       "it holds no icons/"},
  };
  ::setenv("deskra_bazaro_datadir", data.c_str(), 1);
  for (const auto& [change, why] : cases) {
    change();
    try {
      checkDataFolder();
      // Reached only if checkDataFolder did not throw; without it, an accepted folder would pass
      // unnoticed.
      ADD_FAILURE() << why;
    } catch (const base::IOError& e) {
      EXPECT_EQ(e.what(), "the data folder " + data.string() + " (named by deskra_bazaro_datadir) cannot be used (" +
                              why + ")" + hint);
    }
  }
  // Completes what the last step left: with ui/gzell.ui and icons/ both there the check passes.
  platform::createFolders(data / "icons");
  EXPECT_NO_THROW(checkDataFolder());
  ::unsetenv("deskra_bazaro_datadir");
}

TEST_F(Locations, AFileInTheWayIsAnError) {
  platform::createFolders(home.path() / ".cache");
  platform::replaceFile(configDir(), "not a folder");
  EXPECT_THROW(configFilePath("app.conf"), base::IOError);
}

// The second opening appends: the line from the first session must still be there and come before
// the new one. At NOTICE the debug and info lines are dropped, and after reopening at DEBUG the
// debug lines of two different loggers get through.
TEST_F(Locations, LogOpensAtTheLevelAndReopensAtAnother) {
  const base::Logger log("Test");
  setupLogging(base::Priority::NOTICE);
  log.debug("hidden debug");
  log.info("hidden info");
  log.notice("first notice");
  closeLogging();
  setupLogging(base::Priority::DEBUG);
  log.debug("now debug");
  base::Logger("TarBundleUploader").debug("uploader debug");
  closeLogging();
  const std::string text = platform::readFileBytes(configDir() / "bazaro.log").value_or("");
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  const auto first = text.find(" : Test : NOTICE] first notice\n");
  const auto second = text.find(" : Test : DEBUG] now debug\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_NE(text.find("TarBundleUploader : DEBUG] uploader debug"), std::string::npos);
  EXPECT_EQ(text.front(), '[');
  // The root level belongs to the whole process and would carry over into later tests.
  base::logging::setRootLevel(base::Priority::WARNING);
}

// The restart program and Quillpost are started while the log is open: they
// must not inherit a descriptor that writes it.
TEST_F(Locations, TheLogIsClosedOnExec) {
  setupLogging(base::Priority::NOTICE);
  // The links under /proc/self/fd hold resolved paths, so the log's path must be resolved before
  // the two are compared.
  const auto log = std::filesystem::canonical(logFilePath());
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A descriptor may be gone by the time its link is read; the error_code form then returns an
    // empty path, which does not match, instead of throwing.
    if (std::filesystem::read_symlink(entry.path(), ec) != log) continue;
    ++found;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
  closeLogging();
  // Guards the loop itself: if no descriptor had matched, the flag would never have been checked.
  EXPECT_EQ(found, 1);
}

// Sends the standard error stream to a file while it lives.
class StderrToFile {
 public:
  explicit StderrToFile(const std::filesystem::path& path)
      : saved_(::dup(2)), file_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    // Text still buffered belongs to the old target, so it is flushed before descriptor 2 is
    // switched. The destructor does the same in the other direction.
    std::fflush(stderr);
    ::dup2(file_, 2);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(file_);
  }
  // A copy would restore and close the same descriptors a second time.
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  // A duplicate of the original standard error, which keeps that stream open while descriptor 2
  // points to the file. It is declared first, so it is made before the file is opened.
  int saved_;
  int file_;
};

// The messages "w<writer> <n>" that the text's lines do not end with.
std::vector<std::string> missingLines(const std::string& text, const std::vector<int>& written) {
  // Takes the tail of each line from its last 'w': a line ending in "NOTICE] w2 17" gives "w2 17".
  // The message holds no other w, so the prefix cannot confuse the search. Sorting is what
  // binary_search below requires. Extra or repeated lines are not reported, only absent ones.
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (const auto at = line.rfind('w'); at != std::string::npos) found.push_back(line.substr(at));
  std::sort(found.begin(), found.end());
  std::vector<std::string> missing;
  for (std::size_t w = 0; w < written.size(); ++w)
    for (int n = 0; n < written[w]; ++n) {
      const std::string message = "w" + std::to_string(w) + " " + std::to_string(n);
      if (!std::binary_search(found.begin(), found.end(), message)) missing.push_back(message);
    }
  return missing;
}

// Re-opening the log is one step for every writer: a line written meanwhile
// lands in the log file and on the standard error stream, whichever handler
// list it met.
TEST_F(Locations, NoLineIsLostWhileTheLogIsReopened) {
  constexpr int writers = 4;
  constexpr int reopens = 300;
  const auto errPath = home.path() / "stderr.txt";
  // One element for each thread, written by that thread alone and read only after the threads are
  // joined, so it needs no lock.
  std::vector<int> written(writers, 0);
  {
    // Declared before the log is opened, and the log is closed inside this block, so standard
    // error still goes to the file for the log's whole life.
    const StderrToFile redirect(errPath);
    setupLogging(base::Priority::NOTICE);
    std::atomic<int> started = 0;
    std::atomic<bool> stop = false;
    std::vector<std::jthread> threads;
    for (int w = 0; w < writers; ++w)
      threads.emplace_back([&, w] {
        const base::Logger log("Test");
        // The first line is written even if stop is already set, so each writer counts up in
        // started and the wait below ends.
        for (int n = 0; n == 0 || !stop; ++n) {
          log.notice("w" + std::to_string(w) + " " + std::to_string(n));
          // Counted after the call has returned, so only finished lines are asked for later.
          written[w] = n + 1;
          if (n == 0) ++started;
        }
      });
    while (started < writers) std::this_thread::yield();
    // Switches level at each turn, from DEBUG at i = 0 to NOTICE at i = 299. Both let the writers'
    // notices through, so a lost line cannot be blamed on the level.
    for (int i = 0; i < reopens; ++i) setupLogging(i % 2 == 0 ? base::Priority::DEBUG : base::Priority::NOTICE);
    stop = true;
    // Destroying the jthreads joins them. It must follow stop, or the join would wait forever, and
    // precede closeLogging, or a writer could log after the close.
    threads.clear();
    closeLogging();
  }
  base::logging::setRootLevel(base::Priority::WARNING);
  const auto inFile = missingLines(platform::readFileBytes(configDir() / "bazaro.log").value_or(""), written);
  const auto onStderr = missingLines(platform::readFileBytes(errPath).value_or(""), written);
  // The streamed operands are evaluated only when the expectation fails, so front() is never
  // called on an empty vector.
  EXPECT_TRUE(inFile.empty()) << inFile.size() << " lines missing from bazaro.log, the first " << inFile.front();
  EXPECT_TRUE(onStderr.empty()) << onStderr.size() << " lines missing from standard error, the first "
                                << onStderr.front();
}

TEST_F(Locations, ALogThatCannotBeOpenedChangesNothing) {
  auto capture = std::make_shared<base::CaptureLogHandler>();
  base::logging::addHandler(capture);
  platform::createFolders(configDir());
  platform::createFolders(configDir() / "bazaro.log");  // a folder in the way
  EXPECT_THROW(setupLogging(base::Priority::DEBUG), base::IOError);
  base::Logger("Test").error("still captured");
  // The handler added before the failed setup still receives messages, so setupLogging opens the
  // file before it touches the handlers in force.
  EXPECT_EQ(capture->messages("Test"), std::vector<std::string>{"still captured"});
  base::logging::removeHandler(capture);
}

TEST(Constants, IdentityTexts) {
  EXPECT_EQ(versionId(), "QERN0110021730501");
  EXPECT_EQ(versionId().size(), 17u);
  EXPECT_EQ(saverAppName(), "Bazaro Saver");
  // Together with the search for other characters below, this pins the form: 288 characters,
  // upper-case hexadecimal only.
  EXPECT_EQ(appRegistrationKey().size(), 288u);
  EXPECT_EQ(appRegistrationKey().find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

}  // namespace
