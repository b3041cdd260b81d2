// The installer's command line.  The input is the arguments after the
// program path, separated by NUL bytes.  A parse that succeeds must give the
// same record again from the arguments that record stands for.
#include "FuzzSupport.hpp"
#include "src/program/CommandLine.hpp"

namespace {

std::vector<std::string> argumentsOf(const gzell::Command& c) {
  std::vector<std::string> out;
  const auto value = [&](const char* name, const std::optional<std::string>& v) {
    if (v) out.insert(out.end(), {name, *v});
  };
  const auto flag = [&](const char* name, bool on) {
    if (on) out.emplace_back(name);
  };
  value("--mfp", c.cmdMfp);
  value("--pass", c.cmdPass);
  value("--email", c.cmdEmail);
  value("--server-master", c.cmdServerMaster);
  value("--server-local", c.cmdServerLocal);
  value("--callback", c.cmdCallback);
  flag("--install", c.cmdInstall);
  flag("--remove", c.cmdRemove);
  flag("--exit", c.cmdExit);
  flag("--noboot", c.cmdNoBoot);
  value("--colony", c.cmdColony);
  flag("--savecolony", c.cmdSaveColony);
  flag("--debug-logging", c.cmdDebugLogging);
  flag("--debug-mfp", c.cmdDebugMfp);
  flag("--exit-on-error", c.cmdExitOnError);
  flag("--no-gui", c.cmdNoGui);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const std::string text = fuzz::text(data, size);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto parsed = gzell::parseCommandLine(arguments);
  if (!parsed) {
    fuzz::require(!parsed.error().empty(), "a refusal says why");
    return 0;
  }
  const auto again = gzell::parseCommandLine(argumentsOf(*parsed));
  fuzz::require(again && *again == *parsed, "the record's own arguments give the record again");
  return 0;
}
