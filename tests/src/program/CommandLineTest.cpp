/*
 * These tests pin down how an argument list becomes a Command or a refusal text. Most of them call
 * parseCommandLine directly and look at either the parsed record or the error it carries, never
 * both. The usage text is checked on its own and then once more through parseCommandLineOrExit,
 * which joins refusal and usage and ends the process, so that test runs it in a child process.
 */
#include "src/program/CommandLine.hpp"

#include <gtest/gtest.h>

#include "base/Show.hpp"

namespace {

using gzell::Command;
using gzell::parseCommandLine;

TEST(CommandLine, NoArgumentsGiveTheDefaults) {
  auto parsed = parseCommandLine({});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, Command{});
}

// Values are given both as a separate argument and joined with an equals sign. Only the first
// equals sign splits, so --pass=p=w yields the value p=w. The empty argument after --email is a
// value as well: the field is then set to an empty text, which differs from not being set.
TEST(CommandLine, EveryOptionFillsItsField) {
  auto parsed = parseCommandLine({"--mfp", "10.0.0.7", "--pass=p=w", "--email", "", "--server-master",
                                  "https://m.example", "--server-local=https://l.example", "--callback",
                                  "http://127.0.0.1:9/s", "--install", "--exit", "--noboot",
                                  "--colony", "c.dzbc", "--savecolony", "--debug-logging", "--debug-mfp",
                                  "--exit-on-error", "--no-gui"});
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // The record is filled by position, so this list has to follow the order of Command's fields.
  // The single false belongs to --remove, which cannot be given together with --install and is
  // therefore parsed by itself below.
  Command want{"10.0.0.7", "p=w", "", "https://m.example", "https://l.example", "http://127.0.0.1:9/s",
               true,       false, true, true, "c.dzbc", true, true, true, true, true};
  EXPECT_EQ(*parsed, want);
  EXPECT_TRUE(parseCommandLine({"--remove"})->cmdRemove);
  // The password never shows in the record's text form.
  EXPECT_EQ(base::show(*parsed).find("p=w"), std::string::npos);
  // The mask has to be there as well: a text form that merely dropped the field would pass the
  // check above.
  EXPECT_NE(base::show(*parsed).find("cmdPass = Just \"***\""), std::string::npos);
}

TEST(CommandLine, ValuesAreKeptAsTyped) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--mfp", " 10.0.0.7 "}, {"--mfp= 10.0.0.7 "}}) {
    auto parsed = parseCommandLine(args);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->cmdMfp, " 10.0.0.7 ");
  }
  // A value that looks like an option is still the value.
  EXPECT_EQ(parseCommandLine({"--pass", "--install"})->cmdPass, "--install");
  // The argument taken as the password must not be read a second time as a switch.
  EXPECT_FALSE(parseCommandLine({"--pass", "--install"})->cmdInstall);
  // The last of a repeated option wins.
  EXPECT_EQ(parseCommandLine({"--mfp", "a", "--mfp", "b"})->cmdMfp, "b");
}

TEST(CommandLine, RejectedArguments) {
  // Option names must be complete and in lower case: --server-m is refused although only one
  // option starts that way. A switch takes no value in either form, a bare -- does not end the
  // options, and an option that needs a value is refused when it comes last.
  const std::vector<std::vector<std::string>> rejected = {
      {"--help"},          {"-h"},           {"--server-m", "x"}, {"--serv", "x"}, {"--mfp"},
      {"--install", "x"},  {"positional"},   {"--"},              {"-mfp", "x"},  {"--install=yes"},
      {"--MFP", "x"},      {"--no-gui", "--email"},
  };
  for (const auto& args : rejected) {
    auto parsed = parseCommandLine(args);
    EXPECT_FALSE(parsed.has_value()) << args.front();
    // The expectation above does not stop the test, and the error may only be read when there is
    // no parsed value.
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// What a refusal says: the option's name, never a value joined to it, its
// control characters escaped, and nothing of an argument that is no option.
TEST(CommandLine, RefusalsNameTheOptionOnly) {
  // The name ends at the equals sign, so the secret behind it is dropped. Positions count from 1
  // without the program's name: in --mfp x secret the stray word is argument 3. Control characters
  // get a name or a decimal code, so the bytes c2 9b, which are U+009B, appear as 155. The clash
  // of --install and --remove reads the same in whichever order they were given.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--pas=secret"}, "Invalid option `--pas'"},
      {{"--pas", "secret"}, "Invalid option `--pas'"},
      {{"--help"}, "Invalid option `--help'"},
      {{"-h"}, "Invalid option `-h'"},
      {{"-p=secret"}, "Invalid option `-p'"},
      {{"--mfp", "x", "secret"}, "Invalid argument 3: not an option (options begin with --)"},
      {{"--install=secret"}, "Option `--install' takes no argument"},
      {{"--pass"}, "The option `--pass' expects an argument."},
      {{"--x\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged=secret"},
       "Invalid option `--x\\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged'"},
      {{"--red\x1b[31m\r\t\x7f\xc2\x9b"}, "Invalid option `--red\\ESC[31m\\r\\t\\DEL\\155'"},
      {{"--install", "--remove"}, "The options `--install' and `--remove' cannot be given together"},
      {{"--remove", "--exit", "--install"}, "The options `--install' and `--remove' cannot be given together"},
  };
  for (const auto& [args, message] : cases) {
    auto parsed = parseCommandLine(args);
    // This one must stop the test, since the next line reads the error.
    ASSERT_FALSE(parsed.has_value()) << message;
    EXPECT_EQ(parsed.error(), message);
  }
}

TEST(CommandLine, UsageIsLaidOutForEightyColumns) {
  // Further lines are indented by the width of "Usage: ", the name and a space, here 7 + 13 + 1 =
  // 21. The first line ends at column 62, because the 22 characters of the --email entry and its
  // space would take it to 84.
  EXPECT_EQ(gzell::usageLine("deskra-bazaro"),
            "Usage: deskra-bazaro [--mfp MFP_ADDRESS] [--pass MFP_PASSWORD]\n"
            "                     [--email ADMIN_EMAIL] [--server-master SERVER_URL]\n"
            "                     [--server-local SERVER_URL] [--callback STATUS_URL]\n"
            "                     [--install] [--remove] [--exit] [--noboot]\n"
            "                     [--colony COLONY_FILE] [--savecolony] [--debug-logging]\n"
            "                     [--debug-mfp] [--exit-on-error] [--no-gui]");
  // A name that leaves too little room: the options go below it, indented.
  const std::string path = "/opt/deskra/very/long/installation/folder/bin/deskra-bazaro";
  // The name has 59 characters, so the usual indent would be 67 and leave 13 columns, fewer than
  // the 19 that the --mfp entry needs.
  EXPECT_EQ(gzell::usageLine(path),
            "Usage: " + path + "\n"
            "  [--mfp MFP_ADDRESS] [--pass MFP_PASSWORD] [--email ADMIN_EMAIL]\n"
            "  [--server-master SERVER_URL] [--server-local SERVER_URL]\n"
            "  [--callback STATUS_URL] [--install] [--remove] [--exit] [--noboot]\n"
            "  [--colony COLONY_FILE] [--savecolony] [--debug-logging] [--debug-mfp]\n"
            "  [--exit-on-error] [--no-gui]");
}

// The program's name, outside text too, is written escaped (its line break
// and escape sequence start no line and reach no terminal).
TEST(CommandLine, ARefusedLineEndsTheProgramWithTheMessageAndTheUsage) {
  // In this style the child starts the test binary afresh instead of carrying on from a fork,
  // which matters once other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string program;
    std::string usage;  // a pattern
  } cases[] = {
      {"deskra-bazaro", "Usage: deskra-bazaro \\[--mfp MFP_ADDRESS\\] \\[--pass MFP_PASSWORD\\]\n {21}\\[--email"},
      {"./x\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged\x1b[0m",
       "Usage: \\./x\\\\n\\[2026-01-01 00:00:00 UTC : gzell : ERROR\\] forged\\\\ESC\\[0m\n  \\[--mfp"},
  };
  // The loop variable is not const because argv needs writable characters, which data() gives only
  // on a non-const string.
  for (auto& c : cases) {
    char typo[] = "--pas=secret";
    char* argv[] = {c.program.data(), typo, nullptr};
    // The argument count includes the program's name, and the pattern is matched against the
    // standard error stream. In the second pattern four backslashes stand for one printed
    // backslash, so it accepts only the escaped form of the line break.
    EXPECT_EXIT(gzell::parseCommandLineOrExit(2, argv), ::testing::ExitedWithCode(1),
                "^Invalid option `--pas'\n\n" + c.usage);
  }
}

}  // namespace
