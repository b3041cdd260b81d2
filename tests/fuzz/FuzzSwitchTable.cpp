// Quillpost's command line: the switch table and the report description
// from the switches.  The input is the arguments after the program path,
// separated by NUL bytes; its first argument is made a switch so that no
// file is read.
#include "FuzzSupport.hpp"
#include "reporter/ReportInfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = {"/opt/qlp"};
  const std::string text = fuzz::text(data, size);
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!arguments[1].empty()) arguments[1].front() = '-';
  const qlp::SwitchTable table = qlp::makeSwitchTable(arguments);
  fuzz::require(table.arguments.size() <= 100, "at most 100 arguments are kept");
  const int count = static_cast<int>(table.arguments.size());
  std::vector<std::string> names = {"type", "code", "name*", "-ver*sion", "/build", "*", "", "info", "attachment"};
  for (int i = 1; i < std::min(count, 4); ++i) names.push_back(table.arguments[static_cast<std::size_t>(i)]);
  for (const auto& name : names) {
    const int at = qlp::findSwitch(table, name);
    fuzz::require(at == 0 || (at >= 1 && at < count), "a found switch is an argument");
    (void)qlp::getSwitchValue(table, name, "default");
  }
  fuzz::require(qlp::argumentAt(table, -1).empty() && qlp::argumentAt(table, count).empty(), "nothing outside");
  (void)qlp::firstPlainArgument(table);
  (void)qlp::readReportArguments(table);
  return 0;
}
