#pragma once
// What the reporter reports, read once at start from a report file named as
// the first argument or from the switches (/code, /name, ... or -code ...).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlp {

// "1" in type marks a crash report; every other value a comment.
struct ReportInfo {
  std::string type;
  std::string code;
  std::string name;
  std::string version;
  std::string build;
  std::string attachment;
  std::string info;
  friend bool operator==(const ReportInfo&, const ReportInfo&) = default;
};

std::string showsPrec(int prec, const ReportInfo& r);

inline bool isCrashReport(std::string_view type) { return type == "1"; }

// The program's arguments as the system hands them over (argument 0 is the
// program path); at most 100 are kept.
struct SwitchTable {
  std::vector<std::string> arguments;
};

SwitchTable makeSwitchTable(std::span<const char* const> argv);
SwitchTable makeSwitchTable(std::vector<std::string> arguments);

// The argument at the index; empty outside the table.
std::string argumentAt(const SwitchTable& table, int index);

// The index (1 or more) of the first switch argument ("-" or "/" first) that
// matches the name, ignoring the case of ASCII letters; 0 when none does.
// A "*" in the name ends the part that must be there at least; from the first
// switch argument with a ":" on, the arguments are compared by prefix.
int findSwitch(const SwitchTable& table, std::string_view name);

// The switch's value: what follows its first ":", else the next argument when
// that is no switch, else the default.
std::string getSwitchValue(const SwitchTable& table, std::string_view name, std::string_view defaultValue = {});

// The first argument after the program path that is no switch, trailing
// white space removed; empty when there is none.
std::string firstPlainArgument(const SwitchTable& table);

// The report description: from the report file when argument 1 names one
// whose first child gives a name, else every field from the switches with its
// default.  Argument 1 names a report file when it is no switch, or when it
// is an absolute path (which begins with "/" like a switch) of an existing
// regular file.  A report file larger than maxReportFileSize is not read (a
// WARNING says so) and the switches describe the report.
ReportInfo readReportArguments(const SwitchTable& table);

// The description in a report file's text (after its XML declaration is
// removed); name stays empty when the text gives none.
ReportInfo readReportText(std::string text);

}  // namespace qlp
