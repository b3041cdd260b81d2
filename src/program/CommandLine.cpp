#include "src/program/CommandLine.hpp"

#include <cstdlib>
#include <iostream>

#include "base/Show.hpp"
#include "src/device/Types.hpp"

namespace gzell {
namespace {

struct OptionSpec {
  std::string_view name;
  std::string_view placeholder;  // empty: a switch
  std::optional<std::string> Command::* value = nullptr;
  bool Command::* flag = nullptr;
};

// In the order of the record and of the usage line.
constexpr OptionSpec optionSpecs[] = {
    {"mfp", "MFP_ADDRESS", &Command::cmdMfp},
    {"pass", "MFP_PASSWORD", &Command::cmdPass},
    {"email", "ADMIN_EMAIL", &Command::cmdEmail},
    {"server-master", "SERVER_URL", &Command::cmdServerMaster},
    {"server-local", "SERVER_URL", &Command::cmdServerLocal},
    {"callback", "STATUS_URL", &Command::cmdCallback},
    {"install", "", nullptr, &Command::cmdInstall},  // installOptionName
    {"remove", "", nullptr, &Command::cmdRemove},    // removeOptionName
    {"exit", "", nullptr, &Command::cmdExit},
    {"noboot", "", nullptr, &Command::cmdNoBoot},
    {"colony", "COLONY_FILE", &Command::cmdColony},
    {"savecolony", "", nullptr, &Command::cmdSaveColony},
    {"debug-logging", "", nullptr, &Command::cmdDebugLogging},
    {"debug-mfp", "", nullptr, &Command::cmdDebugMfp},
    {"exit-on-error", "", nullptr, &Command::cmdExitOnError},
    {"no-gui", "", nullptr, &Command::cmdNoGui},
};

const OptionSpec* findOption(std::string_view name) {
  for (const auto& spec : optionSpecs)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace

std::expected<Command, std::string> parseCommandLine(const std::vector<std::string>& arguments) {
  Command command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--") || argument.size() == 2)
      return std::unexpected("Invalid argument `" + argument + "'");
    const std::string_view body = std::string_view(argument).substr(2);
    const auto equals = body.find('=');
    const OptionSpec* spec = findOption(body.substr(0, equals));
    if (spec == nullptr) return std::unexpected("Invalid option `" + argument + "'");
    if (spec->flag != nullptr) {
      if (equals != std::string_view::npos)
        return std::unexpected("Option `--" + std::string(spec->name) + "' takes no argument");
      command.*(spec->flag) = true;
    } else if (equals != std::string_view::npos) {
      command.*(spec->value) = std::string(body.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      command.*(spec->value) = arguments[++i];
    } else {
      return std::unexpected("The option `--" + std::string(spec->name) + "' expects an argument.");
    }
  }
  return command;
}

std::string usageLine(std::string_view programName) {
  std::string line = "Usage: " + std::string(programName);
  for (const auto& spec : optionSpecs) {
    line += " [--" + std::string(spec.name);
    if (!spec.placeholder.empty()) line += " " + std::string(spec.placeholder);
    line += "]";
  }
  return line;
}

Command parseCommandLineOrExit(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parseCommandLine(arguments);
  if (parsed) return std::move(*parsed);
  std::cerr << parsed.error() << "\n\n" << usageLine(argc > 0 ? argv[0] : "deskra-bazaro") << "\n";
  std::exit(1);
}

std::string showsPrec(int prec, const Command& c) {
  std::optional<std::string> pass;
  if (c.cmdPass) pass = "***";
  return base::RecordShow("Command")
      .field("cmdMfp", c.cmdMfp)
      .field("cmdPass", pass)
      .field("cmdEmail", c.cmdEmail)
      .field("cmdServerMaster", c.cmdServerMaster)
      .field("cmdServerLocal", c.cmdServerLocal)
      .field("cmdCallback", c.cmdCallback)
      .field("cmdInstall", c.cmdInstall)
      .field("cmdRemove", c.cmdRemove)
      .field("cmdExit", c.cmdExit)
      .field("cmdNoBoot", c.cmdNoBoot)
      .field("cmdColony", c.cmdColony)
      .field("cmdSaveColony", c.cmdSaveColony)
      .field("cmdDebugLogging", c.cmdDebugLogging)
      .field("cmdDebugMfp", c.cmdDebugMfp)
      .field("cmdExitOnError", c.cmdExitOnError)
      .field("cmdNoGui", c.cmdNoGui)
      .str(prec);
}

}  // namespace gzell
