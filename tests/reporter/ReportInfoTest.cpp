#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "reporter/Files.hpp"
#include "reporter/ReportInfo.hpp"
#include "support/TempDir.hpp"

namespace qlp {
void PrintTo(const ReportInfo& r, std::ostream* os) { *os << base::show(r); }
namespace {

SwitchTable table(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/bazaro/feedback/qlp");
  return makeSwitchTable(std::move(args));
}

const ReportInfo defaults{"0", "QLP100", "Quill Post", "1.0", "QLP0100001116601", "", ""};

TEST(QlpSwitches, ValuesDefaultsAndMatching) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    const char* value;
  } cases[] = {
      {{}, "name", "Quill Post"},
      {{"/name:Foo"}, "name", "Foo"},
      {{"-NAME", "Foo"}, "name", "Foo"},
      {{"/name:"}, "name", ""},                                   // an empty value, not the default
      {{"/name", "/version", "2"}, "name", "Quill Post"},         // the next argument is a switch
      {{"/name", "/version", "2"}, "version", "2"},
      {{"/name", ""}, "name", "Quill Post"},                      // an empty next argument counts as a switch
      {{"/version", "-2"}, "version", "1.0"},
      {{"/attachment:C:\\x\\y.log"}, "attachment", "C:\\x\\y.log"},  // everything after the first ":"
      {{"/attachment:/tmp/a b.log"}, "attachment", "/tmp/a b.log"},   // one argument, as the installer passes it
      {{"/type:1", "/versionx", "2"}, "version", "2"},            // a ":" turns on prefix comparison
      {{"/versionx", "2"}, "version", "1.0"},
      {{"/versionx", "2", "/type:1"}, "version", "1.0"},          // only from that switch on
      {{"/namex:abc"}, "name", "abc"},
      {{"/nam"}, "na*me", "Quill Post"},                          // no value: the default
      {{"/nam", "v"}, "na*me", "Quill Post"},                     // "*": nam is no prefix match of name
      {{"/name", "v"}, "na*me", "v"},
      {{"plain", "/code", "X"}, "code", "X"},
  };
  for (const auto& c : cases) {
    std::string defaultValue;
    for (const auto& [n, v] : {std::pair{"name", "Quill Post"}, {"version", "1.0"}, {"attachment", ""}, {"code", ""}})
      if (std::string(c.name).find('*') != std::string::npos ? std::string("name") == n : std::string(c.name) == n)
        defaultValue = v;
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(getSwitchValue(table(c.args), c.name, defaultValue), c.value) << joined << " " << c.name;
  }
  EXPECT_EQ(findSwitch(table({"/name:x"}), ""), 0);
  EXPECT_EQ(findSwitch(table({"x", "-Name"}), "/name"), 2);
  EXPECT_EQ(argumentAt(table({"a"}), 1), "a");
  EXPECT_EQ(argumentAt(table({"a"}), 2), "");
  EXPECT_EQ(argumentAt(table({"a"}), -1), "");
  EXPECT_EQ(firstPlainArgument(table({"/x", "", "report.xml \t"})), "report.xml");
  std::vector<std::string> many;
  for (int i = 0; i < 120; ++i) many.push_back("/a" + std::to_string(i));
  EXPECT_EQ(table(many).arguments.size(), 100u);  // the program path and 99 more
  EXPECT_EQ(findSwitch(table(many), "a99"), 0);
  EXPECT_EQ(findSwitch(table(many), "a98"), 99);
}

TEST(QlpReportArguments, FromSwitches) {
  EXPECT_EQ(readReportArguments(table({})), defaults);
  ReportInfo expected = defaults;
  expected.code = "DZB";
  expected.name = "Deskra Bazaro";
  expected.version = "2.4";
  expected.build = "b77";
  expected.attachment = "/home/u/.bazaro/installer.log.feedback";
  EXPECT_EQ(readReportArguments(table({"/code", "DZB", "/name", "Deskra Bazaro", "/version", "2.4", "/build", "b77",
                                       "/attachment:/home/u/.bazaro/installer.log.feedback"})),
            expected);
}

class QlpReportFile : public ::testing::Test {
 protected:
  std::string file(const std::string& bytes) {
    const auto path = dir_ / "report.xml";
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  testsupport::TempDir dir_;
};

TEST_F(QlpReportFile, FieldsComeFromTheFileOrAllFromTheSwitches) {
  struct Case {
    const char* text;
    ReportInfo expected;
  } cases[] = {
      // No defaults apply once the file gives a name; a missing type is empty.
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<report>\r\n<app name=\"Caf\xE9\" code=\"C1\" "
       "attachment=\"C:\\\\Logs\\\\crash.txt\"/></report>",
       {"", "C1", "Caf\xC3\xA9", "", "", "C:\\Logs\\crash.txt", ""}},
      {"<r type=\"1\"><x name=\"N\" version=\"\" build=\"B\" info=\"a &amp; b\" attachment=\"C:\\Logs\\crash.txt\"/></r>",
       {"1", "", "N", "", "B", "C:Logscrash.txt", "a & b"}},
      // The lines run together: the blank before an attribute must be on the line.
      {"<r type=\"1\">\n<x name=\"N\"\ncode=\"C\"/></r>", {"1", "C", "N", "", "", "", ""}},
      {"<r type=\"1\">\n<x\nname=\"N\"/></r>", defaults},  // read as the element xname="N"
      // A comment before the first child element is the first child: no name.
      {"<r type=\"1\"><!-- c --><x name=\"N\"/></r>", defaults},
      {"<r type=\"1\"><x code=\"C\"/></r>", defaults},      // no name: everything from the switches
      {"<r type=\"1\"><x name=\"\"/></r>", defaults},       // an empty name too
      {"<r type=\"1\"/>", defaults},                        // no child
      {"", defaults},
      {"<r><!-- never closed <x name=\"N\"/></r>", defaults},
  };
  for (const auto& c : cases) EXPECT_EQ(readReportArguments(table({file(c.text), "/code", "SW"})), [&] {
      ReportInfo e = c.expected;
      if (e == defaults) e.code = "SW";
      return e;
    }()) << c.text;
}

TEST_F(QlpReportFile, AFileOverTheSizeCapIsNotRead) {
  const std::string path = file("<r><x name=\"FromFile\"/></r>");
  base::ScopedLogCapture capture;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(maxReportFileSize)), 0);  // sparse
  EXPECT_EQ(readReportArguments(table({path, "/name", "S"})).name, "FromFile");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(maxReportFileSize + 1)), 0);
  EXPECT_EQ(readReportArguments(table({path, "/name", "S"})).name, "S");
  EXPECT_EQ(capture.messages("Quillpost"),
            std::vector<std::string>{"The report file " + path +
                                     " is larger than 32 MiB and was not read: the switches describe the report."});
}

TEST_F(QlpReportFile, PathRulesOfTheFirstArgument) {
  const std::string path = file("<r><x name=\"FromFile\"/></r>");
  EXPECT_EQ(readReportArguments(table({path + "  "})).name, "FromFile");  // trailing blanks removed
  EXPECT_EQ(readReportArguments(table({"/name", "S", path})).name, "S");  // argument 1 is a switch
  EXPECT_EQ(readReportArguments(table({"/name", "S"})).name, "S");
  // A relative path is no switch either.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  EXPECT_EQ(readReportArguments(table({"report.xml", "/name", "S"})).name, "FromFile");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(readReportArguments(table({(dir_ / "missing.xml").string(), "/name", "S"})).name, "S");
  EXPECT_EQ(readReportArguments(table({dir_.path().string(), "/name", "S"})).name, "S");  // a folder reads empty
}

}  // namespace
}  // namespace qlp
