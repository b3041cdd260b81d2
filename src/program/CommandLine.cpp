#include "src/program/CommandLine.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "base/Log.hpp"
#include "base/Show.hpp"
#include "src/device/Types.hpp"
#include "src/window/ProgramEnd.hpp"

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

// What a refusal may show of an argument: an option's name without a joined
// value (a mistyped "--pas=secret" must not print the password), with its
// control characters and those beyond ASCII escaped as in a string literal
// (a line break in it cannot start a line of its own); nothing of an
// argument that is no option at all (it may be a value that lost its option).
std::string refusedArgument(const std::string& argument, std::size_t position) {
  if (argument.starts_with("-")) {
    const std::string literal = base::showStringLiteral(argument.substr(0, argument.find('=')));
    return "Invalid option `" + literal.substr(1, literal.size() - 2) + "'";
  }
  return "Invalid argument " + std::to_string(position) + ": not an option (options begin with --)";
}

}  // namespace

std::expected<Command, std::string> parseCommandLine(const std::vector<std::string>& arguments) {
  Command command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--") || argument.size() == 2) return std::unexpected(refusedArgument(argument, i + 1));
    const std::string_view body = std::string_view(argument).substr(2);
    const auto equals = body.find('=');
    const OptionSpec* spec = findOption(body.substr(0, equals));
    if (spec == nullptr) return std::unexpected(refusedArgument(argument, i + 1));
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
  if (command.cmdInstall && command.cmdRemove)
    return std::unexpected("The options `--" + installOptionName + "' and `--" + removeOptionName +
                           "' cannot be given together");
  return command;
}

std::string usageLine(std::string_view programName) {
  std::vector<std::string> items;
  std::size_t widest = 0;
  for (const auto& spec : optionSpecs) {
    std::string item = "[--" + std::string(spec.name);
    if (!spec.placeholder.empty()) item += " " + std::string(spec.placeholder);
    items.push_back(item + "]");
    widest = std::max(widest, items.back().size());
  }
  std::string text = "Usage: " + std::string(programName);
  // Continuation lines line up under the first option; after a name too long
  // for that, every option line is indented by two.
  std::size_t indent = text.size() + 1;
  std::size_t column = text.size();
  if (indent + widest > usageWidth) {
    indent = 2;
    column = usageWidth;  // the first option starts a line of its own
  }
  for (const auto& item : items) {
    if (column + 1 + item.size() > usageWidth) {
      text += "\n" + std::string(indent, ' ') + item;
      column = indent + item.size();
    } else {
      text += " " + item;
      column += 1 + item.size();
    }
  }
  return text;
}

Command parseCommandLineOrExit(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parseCommandLine(arguments);
  if (parsed) return std::move(*parsed);
  // The program's name is outside text: written escaped, as every line is.
  const std::string name = base::writtenMessage(base::Priority::ERROR, argc > 0 ? argv[0] : "deskra-bazaro");
  std::cerr << parsed.error() << "\n\n" << usageLine(name) << "\n";
  endProgram(1);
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
