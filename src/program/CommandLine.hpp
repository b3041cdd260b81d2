#pragma once
// The installer's command line: sixteen long options, read once at start into
// one Command record.  Options are matched by their full names only (no
// abbreviations, no one-letter forms, no help page); a value option takes its
// value as the next argument or joined with "=".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gzell {

struct Command {
  std::optional<std::string> cmdMfp;
  std::optional<std::string> cmdPass;
  std::optional<std::string> cmdEmail;
  std::optional<std::string> cmdServerMaster;
  std::optional<std::string> cmdServerLocal;
  std::optional<std::string> cmdCallback;
  bool cmdInstall = false;
  bool cmdRemove = false;
  bool cmdExit = false;
  bool cmdNoBoot = false;
  std::optional<std::string> cmdColony;
  bool cmdSaveColony = false;
  bool cmdDebugLogging = false;
  bool cmdDebugMfp = false;
  bool cmdExitOnError = false;
  bool cmdNoGui = false;

  friend bool operator==(const Command&, const Command&) = default;
};

// Record form; the password shows as Just "***".
std::string showsPrec(int prec, const Command& command);

// Parses the arguments (without the program name).  A failure gives the
// parser's error message (one line, no usage); it names a refused option
// without any value joined to it and with its control characters escaped,
// and shows nothing of an argument that is no option.  --install and
// --remove together are refused: which one was meant is not known.
std::expected<Command, std::string> parseCommandLine(const std::vector<std::string>& arguments);

// The width the usage text is laid out for.
inline constexpr std::size_t usageWidth = 80;

// "Usage: <program> [--mfp MFP_ADDRESS] ... [--no-gui]", every option in
// order, each in brackets, laid out for usageWidth columns: as many options
// on a line as fit, none broken, the lines after the first lined up under
// the first option (indented by two when the program's name leaves too
// little room for that).  Lines end in "\n" but the last.
std::string usageLine(std::string_view programName);

// parseCommandLine over argv; on a failure writes the message and the usage
// line to the standard error stream (and nowhere else: it runs before the log
// is opened) and ends the process with exit status 1.
Command parseCommandLineOrExit(int argc, char** argv);

}  // namespace gzell
