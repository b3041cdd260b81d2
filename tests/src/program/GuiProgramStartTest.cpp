// The installer program started from its command line up to its window:
// what reaches GTK+ of the arguments, and what a user reads of a start that
// fails before the window exists.  The program runs on an X server of the
// test's own with an empty data folder, so that it ends right after GTK+ has
// started (no icons, no user-interface file) without touching the network.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Folders.hpp"
#include "support/Peers.hpp"
#include "support/TempDir.hpp"
#include "support/Xvfb.hpp"

namespace gzelltest {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) { return platform::readFileBytes(path).value_or(""); }

// Option values that GTK+ would take for its own options: a module to load
// and another display.  Each is the installer option's value and nothing of
// GTK+'s: no module is loaded and the display stays the one of DISPLAY.
TEST(GuiProgramStart, ArgumentValuesAreNeverGtkOptions) {
  testsupport::Xvfb display;
  if (!display.ready()) return;
  testsupport::TempDir dir;
  const fs::path marker = dir / "module-loaded";
  const std::string module = (testsupport::binaryDir() / "tests/support/libgtk-marker-module.so").string();
  ASSERT_TRUE(fs::exists(module));
  fs::create_directories(dir / "data");
  const std::vector<std::vector<std::string>> cases = {
      {"--mfp", "--gtk-module=" + module},
      {"--email", "--display=:65000"},
  };
  for (const auto& arguments : cases) {
    const fs::path log = dir / "program.log";
    fs::remove(log);
    fs::remove(marker);
    std::vector<std::string> argv = {"env", "-u", "DESKRA_BAZARO_SITE", "HOME=" + (dir / "home").string(),
                                     "deskra_bazaro_datadir=" + (dir / "data").string(),
                                     "GTK_MARKER_MODULE_FILE=" + marker.string(),
                                     (testsupport::binaryDir() / "src/deskra-bazaro").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--no-gui");
    const int status = testsupport::runProgram(argv, log);
    const std::string output = readAll(log);
    const std::string shown = arguments[0] + " " + arguments[1];
    EXPECT_EQ(status, 1) << shown << "\n" << output;
    // It got past GTK+ to the empty data folder.
    EXPECT_NE(output.find("deskra-bazaro: the data folder " + (dir / "data").string() +
                          " (named by deskra_bazaro_datadir) cannot be used (it holds no ui/gzell.ui)"),
              std::string::npos)
        << shown << "\n" << output;
    EXPECT_EQ(output.find("cannot open the display"), std::string::npos) << shown << "\n" << output;
    EXPECT_FALSE(fs::exists(marker)) << shown << ": the module was loaded";
  }
}

// A site file the program refuses: a member that does not exist.
fs::path refusedSiteFile(const fs::path& dir) {
  const fs::path site = dir / "site.conf";
  std::ofstream(site) << R"({"store": {"noSuchMember": 1}})";
  ::chmod(site.c_str(), 0600);
  return site;
}

// The program with the site file site, in the language of lang, and the
// module that reads and answers its first message box (its report in
// box.txt, its secondary text's lines as the box broke them in lines.txt).
std::vector<std::string> programWithBoxReader(const fs::path& dir, const std::string& lang, bool noGui,
                                              const fs::path& site) {
  std::vector<std::string> argv = {
      "timeout", "120", "env", "-u", "LC_ALL", "-u", "LANGUAGE", "-u", "LC_MESSAGES", "LANG=" + lang,
      testsupport::guiProgramLeakOptions(dir),
      "HOME=" + (dir / "home").string(), "deskra_bazaro_datadir=" + (testsupport::binaryDir() / "share/deskra-bazaro").string(),
      "DESKRA_BAZARO_SITE=" + site.string(),
      "GTK_MODULES=" + (testsupport::binaryDir() / "tests/support/libgtk-box-reader-module.so").string(),
      "GTK_BOX_READER_FILE=" + (dir / "box.txt").string(), "GTK_BOX_READER_LINES=" + (dir / "lines.txt").string()};
  if (const char* picture = std::getenv("BAZARO_SCREENSHOT")) argv.push_back("GTK_BOX_READER_PICTURE=" + std::string(picture));
  argv.push_back((testsupport::binaryDir() / "src/deskra-bazaro").string());
  if (noGui) argv.push_back("--no-gui");
  return argv;
}

// Every "SITE" in text replaced by site.
std::string withSite(std::string text, const fs::path& site) {
  for (auto at = text.find("SITE"); at != std::string::npos; at = text.find("SITE", at + site.string().size()))
    text.replace(at, 4, site.string());
  return text;
}

// Started from a desktop menu, nobody reads the standard error: a refused
// site file is shown in an error box as well, in the user's language, and
// the program still ends with status 1.  With --no-gui there is no box.  The
// box gives the command that mends a refusal on a line of its own, where its
// wrapping does not break it; the standard error keeps it on the one line.
// The system's reason for a file it cannot read is in the user's language
// in the box, and in English on the standard error stream.
TEST(GuiProgramStart, ARefusedSiteFileIsShownInAnErrorBox) {
  testsupport::Xvfb display;
  if (!display.ready()) return;
  const std::string unknownMember = "site file SITE: store.noSuchMember: unknown member";
  const std::string missing = "site file SITE: cannot read: No such file or directory";
  struct Case {
    const char* lang;
    bool noGui;
    unsigned mode;        // the site file's; 0: SITE names a file in a folder that is not there
    std::string output;   // standard error
    std::string box;      // empty: no box
  } cases[] = {
      {"C.UTF-8", false, 0600, unknownMember,
       "title: Tavrin Osselt Bazaro Installer\ntype: error\ntext: The installer could not start.\n"
       "secondary: site file SITE: store.noSuchMember: unknown member\nbuttons: OK\n"},
      {"de_DE.UTF-8", false, 0600, unknownMember,
       "title: Tavrin Osselt Bazaro Installer\ntype: error\ntext: Das Installationsprogramm konnte nicht starten.\n"
       "secondary: Site-Datei SITE: store.noSuchMember: unbekanntes Element\nbuttons: OK\n"},
      {"ja_JP.UTF-8", false, 0600, unknownMember,
       "title: Tavrin Osselt Bazaro インストーラー\ntype: error\ntext: インストーラーを起動できませんでした。\n"
       "secondary: サイト ファイル SITE: store.noSuchMember: 不明なメンバーです\nbuttons: OK\n"},
      {"C.UTF-8", true, 0600, unknownMember, ""},
      {"C.UTF-8", false, 0620,
       "site file SITE: refused, because users other than its owner can write it (chmod go-w SITE)",
       "title: Tavrin Osselt Bazaro Installer\ntype: error\ntext: The installer could not start.\n"
       "secondary: site file SITE: refused, because users other than its owner can write it; this mends it:\n"
       "chmod go-w SITE\nbuttons: OK\n"},
      {"de_DE.UTF-8", false, 0620,
       "site file SITE: refused, because users other than its owner can write it (chmod go-w SITE)",
       "title: Tavrin Osselt Bazaro Installer\ntype: error\ntext: Das Installationsprogramm konnte nicht starten.\n"
       "secondary: Site-Datei SITE: abgelehnt, weil außer ihrem Eigentümer andere Benutzer sie schreiben können; "
       "so wird es behoben:\nchmod go-w SITE\nbuttons: OK\n"},
      {"ja_JP.UTF-8", false, 0620,
       "site file SITE: refused, because users other than its owner can write it (chmod go-w SITE)",
       "title: Tavrin Osselt Bazaro インストーラー\ntype: error\ntext: インストーラーを起動できませんでした。\n"
       "secondary: サイト ファイル SITE: 所有者以外のユーザーが書き込めるため、拒否されました。次のコマンドで直せます:\n"
       "chmod go-w SITE\nbuttons: OK\n"},
      {"C.UTF-8", false, 0, missing,
       "title: Tavrin Osselt Bazaro Installer\ntype: error\ntext: The installer could not start.\n"
       "secondary: site file SITE: cannot read: No such file or directory\nbuttons: OK\n"},
      {"de_DE.UTF-8", false, 0, missing,
       "title: Tavrin Osselt Bazaro Installer\ntype: error\ntext: Das Installationsprogramm konnte nicht starten.\n"
       "secondary: Site-Datei SITE: nicht lesbar: Datei oder Verzeichnis nicht gefunden\nbuttons: OK\n"},
      {"ja_JP.UTF-8", false, 0, missing,
       "title: Tavrin Osselt Bazaro インストーラー\ntype: error\ntext: インストーラーを起動できませんでした。\n"
       "secondary: サイト ファイル SITE: 読み込めません: そのようなファイルやディレクトリはありません\nbuttons: OK\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.noGui ? " --no-gui" : "") + " " + std::to_string(c.mode));
    testsupport::TempDir dir;
    const fs::path log = dir / "program.log";
    const fs::path site = c.mode == 0 ? dir / "no-such-folder/site.conf" : refusedSiteFile(dir.path());
    if (c.mode != 0) ::chmod(site.c_str(), c.mode);
    const auto argv = programWithBoxReader(dir.path(), c.lang, c.noGui, site);
    const int status = testsupport::runProgram(argv, log);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readAll(log), withSite(c.output, site) + "\n");
    EXPECT_EQ(fs::exists(dir / "box.txt") ? readAll(dir / "box.txt") : "", withSite(c.box, site));
  }
}

// The box breaks its lines where it can, but never inside the site file's
// path nor inside the command that mends it, in any language: the path is
// long, and its folders' names have hyphens.
TEST(GuiProgramStart, ARefusalsBoxNeverBreaksAPathOrItsCommand) {
  testsupport::Xvfb display;
  if (!display.ready()) return;
  for (const char* lang : {"C.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(lang);
    testsupport::TempDir dir;
    const fs::path folder = dir / "deskra-bazaro-site-settings/administrator-configuration/for-the-installer";
    fs::create_directories(folder);
    const fs::path site = refusedSiteFile(folder);
    ::chmod(site.c_str(), 0620);
    EXPECT_EQ(testsupport::runProgram(programWithBoxReader(dir.path(), lang, false, site), dir / "program.log"), 1);
    std::vector<std::string> lines;
    std::istringstream shown(readAll(dir / "lines.txt"));
    for (std::string line; std::getline(shown, line);) lines.push_back(line);
    const auto onOneLine = [&lines](const std::string& piece) {
      return std::ranges::any_of(lines, [&piece](const std::string& line) { return line.find(piece) != std::string::npos; });
    };
    EXPECT_GT(lines.size(), 2u) << readAll(dir / "lines.txt");
    EXPECT_TRUE(onOneLine(site.string() + ":")) << readAll(dir / "lines.txt");
    EXPECT_TRUE(onOneLine("chmod go-w " + site.string())) << readAll(dir / "lines.txt");
  }
}

// cmake --install puts the program and its data folder under a prefix; the
// program finds its data folder from its own place, wherever the
// installation was put (here: moved after the install), and names a data
// folder it cannot use.  The start gets past the data folder to the store,
// which does not answer.
TEST(GuiProgramStart, AnInstallationFindsItsDataFolderWhereverItWasPut) {
  testsupport::Xvfb display;
  if (!display.ready()) return;
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::runProgram({BAZARO_CMAKE_COMMAND, "--install", testsupport::binaryDir().string(), "--prefix",
                                     (dir / "installed").string()},
                                    dir / "install.log"),
            0)
      << readAll(dir / "install.log");
  fs::rename(dir / "installed", dir / "moved");
  const fs::path data = dir / "moved/share/deskra-bazaro";
  EXPECT_TRUE(fs::is_regular_file(data / "feedback/qlp"));
  const std::vector<std::string> argv = {
      "env", "-u", "deskra_bazaro_datadir", "-u", "DESKRA_BAZARO_SITE", "HOME=" + (dir / "home").string(),
      testsupport::guiProgramLeakOptions(dir.path()),
      (dir / "moved/bin/deskra-bazaro").string(), "--server-master", "https://127.0.0.1:9", "--install", "--exit",
      "--no-gui"};
  const fs::path log = dir / "program.log";
  EXPECT_EQ(testsupport::runProgram(argv, log), 1);
  const std::string found = readAll(log);
  EXPECT_NE(found.find("could not be reached"), std::string::npos) << found;
  EXPECT_EQ(found.find("data folder"), std::string::npos) << found;

  fs::remove_all(data / "ui");
  const fs::path refused = dir / "refused.log";
  EXPECT_EQ(testsupport::runProgram(argv, refused), 1);
  EXPECT_EQ(readAll(refused), "deskra-bazaro: the data folder " + data.string() +
                              " cannot be used (it holds no ui/gzell.ui); set deskra_bazaro_datadir to the folder "
                              "that holds ui/, icons/ and po/\n");
}

// Without a display the message names the display it tried and how to run
// the program where there is none.
TEST(ProgramStart, WithoutADisplayItSaysWhichAndPointsAtXvfbRun) {
  testsupport::TempDir dir;
  // A display number nobody serves here.
  int number = 64999;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) --number;
  const std::string missing = ":" + std::to_string(number);
  const std::string advice =
      ". The installer needs an X display, also with --no-gui; for an unattended run, start it on a virtual one: "
      "xvfb-run -a deskra-bazaro ... --no-gui\n";
  struct Case {
    std::vector<std::string> display;  // env arguments
    std::string output;
  } cases[] = {
      {{"DISPLAY=" + missing}, "deskra-bazaro: cannot open the display \"" + missing + "\" (named by DISPLAY)" + advice},
      {{"-u", "DISPLAY"}, "deskra-bazaro: cannot open the display: DISPLAY is not set" + advice},
  };
  for (const auto& c : cases) {
    for (const bool noGui : {true, false}) {
      const fs::path log = dir / "program.log";
      fs::remove(log);
      std::vector<std::string> argv = {"env", "-u", "DESKRA_BAZARO_SITE"};
      argv.insert(argv.end(), c.display.begin(), c.display.end());
      // The font configuration is read while the display is opened.
      argv.insert(argv.end(), {"HOME=" + (dir / "home").string(), "deskra_bazaro_datadir=" + (dir / "data").string(),
                               testsupport::guiProgramLeakOptions(dir.path()),
                               (testsupport::binaryDir() / "src/deskra-bazaro").string()});
      if (noGui) argv.push_back("--no-gui");
      EXPECT_EQ(testsupport::runProgram(argv, log), 1);
      EXPECT_EQ(readAll(log), c.output);
    }
  }
}

// Every start that fails after the command line was taken and before the
// window leaves its line in bazaro.log as well as on the standard error
// stream, where its text stays as it was.
TEST(ProgramStart, EveryFailedStartLeavesItsLineInTheLog) {
  testsupport::TempDir dir;
  const fs::path refused = refusedSiteFile(dir.path());
  const fs::path readable = dir / "readable.conf";
  std::ofstream(readable) << "{}";
  ::chmod(readable.c_str(), 0644);
  fs::create_directories(dir / "folder.conf");
  const std::string noDisplay =
      "Start-up failed: cannot open the display: DISPLAY is not set. The installer needs an X display, also with "
      "--no-gui; for an unattended run, start it on a virtual one: xvfb-run -a deskra-bazaro ... --no-gui";
  struct Case {
    std::string site;  // DESKRA_BAZARO_SITE
    std::string option;
    std::vector<std::string> lines;  // "LEVEL] message"
  } cases[] = {
      {refused.string(), "--no-gui",
       {"ERROR] Start-up failed: site file " + refused.string() + ": store.noSuchMember: unknown member"}},
      {(dir / "missing.conf").string(), "--no-gui",
       {"ERROR] Start-up failed: site file " + (dir / "missing.conf").string() +
        ": cannot read: No such file or directory"}},
      {(dir / "folder.conf").string(), "--no-gui",
       {"ERROR] Start-up failed: site file " + (dir / "folder.conf").string() + ": is not a regular file"}},
      {readable.string(), "--no-gui",
       {"NOTICE] Read the site file " + readable.string(),
        "WARNING] site file " + readable.string() +
            ": other users can read it, and it may hold passwords and keys (chmod o-r " + readable.string() + ")",
        "ERROR] " + noDisplay}},
      {"", "--no-gui",
       {"NOTICE] No site file (DESKRA_BAZARO_SITE is not set, and there is no " + (dir / "data/site.conf").string() +
            "): the built-in store settings are used",
        "ERROR] " + noDisplay}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site + " " + c.option);
    testsupport::TempDir home;
    const fs::path output = home / "program.out";
    const std::vector<std::string> argv = {"env", "-u", "DISPLAY", "DESKRA_BAZARO_SITE=" + c.site,
                                           "HOME=" + home.path().string(),
                                           "deskra_bazaro_datadir=" + (dir / "data").string(),
                                           (testsupport::binaryDir() / "src/deskra-bazaro").string(), c.option};
    EXPECT_EQ(testsupport::runProgram(argv, output), 1);
    std::vector<std::string> lines;
    std::istringstream log(readAll(home / ".cache/deskra-bazaro/bazaro.log"));
    for (std::string line; std::getline(log, line);) {
      const auto gzell = line.find(" : gzell : ");
      lines.push_back(gzell == std::string::npos ? line : line.substr(gzell + 11));
    }
    EXPECT_EQ(lines, c.lines) << readAll(output);
  }
}

// A refused command line is said on the standard error stream alone, with
// the usage: no log file is made, and an argument with a line break cannot
// put a line of its own there either.
TEST(ProgramStart, ARefusedCommandLineLeavesNoLogFile) {
  testsupport::TempDir dir;
  const fs::path site = dir / "site.conf";
  std::ofstream(site) << "{}";
  ::chmod(site.c_str(), 0600);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // the first line on the standard error stream
  } cases[] = {
      {{"--bogus"}, "Invalid option `--bogus'"},
      {{"--x\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged"},
       "Invalid option `--x\\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged'"},
      {{"stray"}, "Invalid argument 1: not an option (options begin with --)"},
      {{"--mfp", "192.0.2.1", "--install", "--remove", "--exit", "--no-gui"},
       "The options `--install' and `--remove' cannot be given together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    testsupport::TempDir home;
    fs::create_directories(home / ".cache/deskra-bazaro");
    const fs::path output = home / "program.out";
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "DESKRA_BAZARO_SITE=" + site.string(),
                                     "HOME=" + home.path().string(),
                                     "deskra_bazaro_datadir=" + (dir / "data").string(),
                                     (testsupport::binaryDir() / "src/deskra-bazaro").string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(testsupport::runProgram(argv, output), 1);
    EXPECT_TRUE(readAll(output).starts_with(c.message + "\n\nUsage: ")) << readAll(output);
    EXPECT_FALSE(fs::exists(home / ".cache/deskra-bazaro/bazaro.log"));
  }
}

// libcurl that cannot be loaded (here: a broken file of its name first in
// the loader's path) is said as the loader says it, not as a bad URL: in the
// site file's check of a URL, before the display opens, and in the status
// URL's check at the start.
TEST(GuiProgramStart, LibcurlThatCannotBeLoadedIsNoBadUrl) {
  testsupport::Xvfb display;
  if (!display.ready()) return;
  testsupport::TempDir dir;
  fs::create_directories(dir / "broken");
  std::ofstream(dir / "broken/libcurl.so.4") << "";
  const std::string loaderSays = "cannot load libcurl.so.4: " + (dir / "broken/libcurl.so.4").string() + ": file too short";
  const fs::path site = dir / "site.conf";
  std::ofstream(site) << R"({"installer": {"translationToolSiteUrl": "https://tools.example/download?lang=de"}})";
  ::chmod(site.c_str(), 0600);
  struct Case {
    std::vector<std::string> environment;
    std::string line;  // "LEVEL] message" that bazaro.log holds
    std::string badUrl;  // what it does not hold
  } cases[] = {
      {{"-u", "DISPLAY", "DESKRA_BAZARO_SITE=" + site.string()},
       "ERROR] Start-up failed: site file " + site.string() + ": installer.translationToolSiteUrl: " + loaderSays,
       "must be an http or https URL"},
      {{"-u", "DESKRA_BAZARO_SITE"},
       "WARNING] The status URL https://127.0.0.1:9/cb cannot be used (" + loaderSays +
           "): no status message is posted to it.",
       "is no valid http or https URL"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir home;
    std::vector<std::string> argv = {"timeout", "120", "env"};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    argv.insert(argv.end(), {"LD_LIBRARY_PATH=" + (dir / "broken").string(), "HOME=" + home.path().string(),
                             "deskra_bazaro_datadir=" + (testsupport::binaryDir() / "share/deskra-bazaro").string(),
                             (testsupport::binaryDir() / "src/deskra-bazaro").string(), "--no-gui", "--exit",
                             "--install", "--callback", "https://127.0.0.1:9/cb?token=t",
                             "--server-master", "https://127.0.0.1:9"});
    const fs::path output = home / "program.out";
    EXPECT_EQ(testsupport::runProgram(argv, output), 1) << readAll(output);
    const std::string log = readAll(home / ".cache/deskra-bazaro/bazaro.log");
    EXPECT_NE(log.find(c.line), std::string::npos) << c.line << "\n" << log;
    EXPECT_EQ(log.find(c.badUrl), std::string::npos) << log;
  }
}

// libcurl and libarchive, with the dozens of libraries they need, are loaded
// by the first request and the first archive read, not with the program,
// whose start would otherwise load and relocate them all before its window;
// nor does a site file's check of the store URLs load libcurl.  Without a
// display the start ends right after the site file is applied.
TEST(ProgramStart, TheNetworkAndArchiveLibrariesWaitForTheirFirstUse) {
  testsupport::TempDir dir;
  const fs::path site = dir / "site.conf";
  std::ofstream(site) << R"({"store": {"productionStoreUrl": "https://store.example:8443",
                                       "developmentStoreUrl": "https://dev-store.example"},
                             "installer": {"translationToolSiteUrl": "https://tools.example/parlesk/download"}})";
  ::chmod(site.c_str(), 0600);
  const fs::path log = dir / "program.log";
  // The loader names each library it loads, with the program or later.
  const int status = testsupport::runProgram(
      {"env", "-u", "DISPLAY", "LD_DEBUG=files", "DESKRA_BAZARO_SITE=" + site.string(),
       "HOME=" + (dir / "home").string(), "deskra_bazaro_datadir=" + (dir / "data").string(),
       (testsupport::binaryDir() / "src/deskra-bazaro").string(), "--no-gui"},
      log);
  const std::string output = readAll(log);
  EXPECT_EQ(status, 1) << output;
  ASSERT_NE(output.find("cannot open the display: DISPLAY is not set"), std::string::npos) << output;
  ASSERT_NE(output.find("file=libgtk-x11-2.0.so"), std::string::npos) << output;
  for (const char* library : {"file=libcurl.so", "file=libarchive.so"})
    EXPECT_EQ(output.find(library), std::string::npos) << library << " is loaded:\n" << output;
}

}  // namespace
}  // namespace gzelltest
