/*
 * Turns the program's arguments into a ReportInfo. makeSwitchTable copies and caps the arguments;
 * readReportArguments then looks for a report file in argument 1 and hands its text to
 * readReportText. When that yields no name, getSwitchValue fills the fields one after another,
 * with findSwitch to locate the switch and a table of defaults for what is absent. The functions
 * share no state but the SwitchTable passed to them. Index 0, the program path, doubles as the
 * answer for "no such switch".
 */
#include "reporter/ReportInfo.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "reporter/Files.hpp"
#include "reporter/XmlReader.hpp"

namespace qlp {
namespace {

// The program path counts as one of these, so a switch placed after the 100th argument is not
// seen.
constexpr std::size_t maxArguments = 100;
constexpr std::size_t maxSwitchName = 254;

bool isSwitchChar(char c) { return c == '-' || c == '/'; }

// An argument that counts as a switch: "-" or "/" first, or empty.
bool looksLikeSwitch(const std::string& a) { return a.empty() || isSwitchChar(a.front()); }

// The casts to unsigned char are needed because std::tolower is undefined for most negative
// values, which the bytes of non-ASCII text can be.
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Ties a switch name to the member it fills, so that one loop can set them all. A new ReportInfo
// field needs a row here, or it stays empty when the switches describe the report.
struct SwitchDefault {
  std::string_view name;
  std::string ReportInfo::*field;
  std::string_view value;
};

constexpr SwitchDefault switchDefaults[] = {
    {"type", &ReportInfo::type, "0"},
    {"code", &ReportInfo::code, "QLP100"},
    {"name", &ReportInfo::name, "Quill Post"},
    {"version", &ReportInfo::version, "1.0"},
    {"build", &ReportInfo::build, "QLP0100001116601"},
    {"info", &ReportInfo::info, ""},
    {"attachment", &ReportInfo::attachment, ""},
};

std::string trimEnd(std::string a) {
  while (!a.empty() && std::isspace(static_cast<unsigned char>(a.back()))) a.pop_back();
  return a;
}

// The error_code overload answers false instead of throwing when the path cannot be examined.
bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string showsPrec(int prec, const ReportInfo& r) {
  return base::RecordShow("ReportInfo")
      .field("type", r.type)
      .field("code", r.code)
      .field("name", r.name)
      .field("version", r.version)
      .field("build", r.build)
      .field("attachment", r.attachment)
      .field("info", r.info)
      .str(prec);
}

SwitchTable makeSwitchTable(std::vector<std::string> arguments) {
  if (arguments.size() > maxArguments) arguments.resize(maxArguments);
  return SwitchTable{std::move(arguments)};
}

// A null pointer becomes an empty argument rather than being skipped, which keeps the indexes of
// the later arguments unchanged.
SwitchTable makeSwitchTable(std::span<const char* const> argv) {
  std::vector<std::string> arguments;
  for (const char* a : argv.first(std::min(argv.size(), maxArguments))) arguments.emplace_back(a ? a : "");
  return SwitchTable{std::move(arguments)};
}

// The negative test comes first, since the cast would turn -1 into a huge index.
std::string argumentAt(const SwitchTable& table, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= table.arguments.size()) return {};
  return table.arguments[static_cast<std::size_t>(index)];
}

int findSwitch(const SwitchTable& table, std::string_view name) {
  std::string wanted(name.substr(0, maxSwitchName));
  if (!wanted.empty() && isSwitchChar(wanted.front())) wanted.erase(0, 1);
  if (wanted.empty()) return 0;
  std::size_t minLength = 0;
  if (const auto star = wanted.find('*'); star != std::string::npos) {
    wanted.erase(star, 1);
    minLength = star;
  }
  // Starts at 1: argument 0 is the program path, and 0 is the result for no match.
  for (std::size_t i = 1; i < table.arguments.size(); ++i) {
    const std::string& a = table.arguments[i];
    if (!looksLikeSwitch(a)) continue;
    if (a.empty()) continue;  // a switch with an empty name matches nothing
    // With the name "code", the argument "/code:QLP100" leaves "code:QLP100" to compare, which an
    // exact comparison would refuse. A ":" therefore turns on the prefix comparison, and it stays
    // on for the arguments after this one.
    if (minLength == 0 && a.find(':', 1) != std::string::npos) minLength = wanted.size();
    const std::string_view rest = std::string_view(a).substr(1);
    const bool match = minLength == 0 ? equalNoCase(rest, wanted)
                                      : rest.size() >= wanted.size() && equalNoCase(rest.substr(0, wanted.size()), wanted);
    if (match) return static_cast<int>(i);
  }
  return 0;
}

// For "code", both "/code:QLP100" and "/code QLP100" give "QLP100". Only the first ":" separates,
// so "/info:a:b" gives "a:b", and "/info:" gives an empty value, not the default.
std::string getSwitchValue(const SwitchTable& table, std::string_view name, std::string_view defaultValue) {
  const int index = findSwitch(table, name);
  if (index == 0) return std::string(defaultValue);
  const std::string& a = table.arguments[static_cast<std::size_t>(index)];
  if (const auto colon = a.find(':'); colon != std::string::npos) return a.substr(colon + 1);
  const std::string next = argumentAt(table, index + 1);
  // A next argument that begins with "-" or "/" is taken for a switch, so a value such as an
  // absolute path has to follow a ":" instead.
  if (static_cast<std::size_t>(index) + 1 < table.arguments.size() && !looksLikeSwitch(next)) return next;
  return std::string(defaultValue);
}

std::string firstPlainArgument(const SwitchTable& table) {
  for (std::size_t i = 1; i < table.arguments.size(); ++i)
    if (!looksLikeSwitch(table.arguments[i])) return trimEnd(table.arguments[i]);
  return {};
}

// The type comes from the root element's attributes and the other fields from those of its first
// child. An attribute that is absent leaves its field empty, and text that does not parse or has
// no child gives an empty ReportInfo.
ReportInfo readReportText(std::string text) {
  ReportInfo info;
  if (const auto decl = text.find("<?xml"); decl != std::string::npos) {
    if (const auto close = text.find('>', decl); close != std::string::npos) text.erase(decl, close - decl + 1);
  }
  if (text.empty()) return info;
  xml::XmlNode root;
  xml::ParseSettings settings;
  if (!xml::parseElement(root, text, 0, settings) || root.children.empty()) return info;
  if (const auto* a = xml::findAttribute(root, "type")) info.type = a->value;
  const xml::XmlNode& first = *root.children.front();
  for (const auto& [name, field] : {std::pair{"code", &ReportInfo::code}, {"name", &ReportInfo::name},
                                    {"version", &ReportInfo::version}, {"build", &ReportInfo::build},
                                    {"info", &ReportInfo::info}, {"attachment", &ReportInfo::attachment}})
    if (const auto* a = xml::findAttribute(first, name)) info.*field = a->value;
  return info;
}

ReportInfo readReportArguments(const SwitchTable& table) {
  ReportInfo info;
  const std::string first = argumentAt(table, 1);
  std::string path;
  if (!first.empty() && !isSwitchChar(first.front())) {
    path = firstPlainArgument(table);
  } else if (first.starts_with('/') && isRegularFile(trimEnd(first))) {
    path = trimEnd(first);  // an absolute path, which begins like a switch here
  }
  // Of the read failures only the size limit is logged; after any of them info is still empty and
  // the switches take over.
  if (!path.empty() && fileExists(path)) {
    auto text = readTextFileAnsi(path);
    if (text)
      info = readReportText(std::move(*text));
    else if (text.error() == ReadFailure::TooLarge)
      base::Logger("Quillpost").warning("The report file " + path + " is larger than " +
                                        std::to_string(maxReportFileSize >> 20) +
                                        " MiB and was not read: the switches describe the report.");
  }
  // The name decides which source counts. A file without one is given up entirely: the loop also
  // overwrites the fields that the file did supply.
  if (info.name.empty())
    for (const auto& d : switchDefaults) info.*d.field = getSwitchValue(table, d.name, d.value);
  return info;
}

}  // namespace qlp
