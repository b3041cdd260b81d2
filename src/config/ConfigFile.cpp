/*
 * Reads configuration files within fixed limits and turns what goes wrong into values instead of
 * exceptions. For a per-user file the bytes come from readUserConfigFile, a decoder builds on
 * readUserJsonObject and memberFault, and the resulting fault ends up in logRefusedUserFile.
 * RefusalMemory sits in front of that log line for files that are read repeatedly, and holds the
 * one piece of state kept between calls.
 */
#include "src/config/ConfigFile.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/Folders.hpp"

namespace gzell {
namespace {

// Thrown by the parser callback to stop at the first level too deep.
struct TooDeep {};

// "line L, column C" of the byte at position (counted from 1).
std::string lineAndColumn(std::string_view bytes, std::size_t position) {
  std::size_t line = 1, column = 0;
  // The second bound is needed because an error at the end of the input can lie one past the last
  // byte.
  for (std::size_t i = 0; i < position && i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  // When the byte at position is itself a newline the column is still 0, and is given as 1.
  return "line " + std::to_string(line) + ", column " + std::to_string(std::max<std::size_t>(column, 1));
}

}  // namespace

std::expected<base::Json, std::string> readConfigJson(std::string_view bytes) {
  const base::Json::parser_callback_t depthCheck = [](int depth, base::Json::parse_event_t event, base::Json&) {
    // The depth counts the containers already open, 0 for the outermost: the 64th level arrives
    // with 63 and passes, the 65th arrives with 64 and stops. It throws because returning false
    // would only discard the value and let the parser go on.
    if ((event == base::Json::parse_event_t::object_start || event == base::Json::parse_event_t::array_start) &&
        depth >= configJsonDepthLimit)
      throw TooDeep{};
    return true;
  };
  // The parser's own texts quote what it read, which may be a secret.
  try {
    // parse_error and out_of_range both derive from the library's general exception, so their
    // handlers must stand before that one.
    return base::Json::parse(bytes, depthCheck);
  } catch (const TooDeep&) {
    return std::unexpected("not valid JSON (nested deeper than " + std::to_string(configJsonDepthLimit) + " levels)");
  } catch (const base::Json::parse_error& e) {
    return std::unexpected("not valid JSON (" + lineAndColumn(bytes, e.byte) + ")");
  } catch (const base::Json::out_of_range&) {
    return std::unexpected(std::string("not valid JSON (a number out of range)"));
  } catch (const base::Json::exception&) {
    return std::unexpected(std::string("not valid JSON"));
  }
}

std::expected<std::string, ConfigReadFailure> readConfigFile(const std::filesystem::path& path) {
  auto file = platform::InputFile::openRegular(path);
  if (!file)
    return std::unexpected(file.error() == std::errc::no_such_file_or_directory ? ConfigReadFailure::Missing
                                                                               : ConfigReadFailure::Unreadable);
  // Refuses a large file before reading any of it. The limit is passed to readAll again because
  // the file may grow in between.
  if (file->size() > configFileByteLimit) return std::unexpected(ConfigReadFailure::TooLarge);
  auto bytes = file->readAll(configFileByteLimit);
  if (!bytes)
    return std::unexpected(bytes.error().tooLarge ? ConfigReadFailure::TooLarge : ConfigReadFailure::Unreadable);
  return std::move(*bytes);
}

std::optional<std::string> readUserConfigFile(const std::filesystem::path& path, const base::Logger& log) {
  auto bytes = readConfigFile(path);
  if (bytes) return std::move(*bytes);
  switch (bytes.error()) {
    case ConfigReadFailure::Missing:
    case ConfigReadFailure::Unreadable:  // a folder or a pipe in its place, no access: as if there were none
      break;
    case ConfigReadFailure::TooLarge:
      log.warning(path.string() + ": refused, because it is larger than " + configFileLimitText +
                  "; it is not used");
      break;
  }
  return std::nullopt;
}

std::expected<base::Json, std::string> readUserJsonObject(std::string_view bytes) {
  auto json = readConfigJson(bytes);
  // Faults are worded as clauses, since logRefusedUserFile puts them after "refused, because".
  if (!json) return std::unexpected("it is " + json.error());
  if (!json->is_object()) return std::unexpected(std::string("it is not a JSON object"));
  return std::move(*json);
}

std::string memberFault(std::string_view member, std::string_view reason) {
  return "its member \"" + std::string(member) + "\" " + std::string(reason);
}

bool RefusalMemory::toSay(const std::filesystem::path& path, std::string_view bytes) {
  // A path cannot contain a zero byte, so the separator keeps the end of the path distinct from
  // the start of the bytes.
  const std::size_t refusal = std::hash<std::string>{}(path.string() + '\0' + std::string(bytes));
  // Stores the new hash and compares it with the previous one in a single update. An empty memory
  // differs from every hash, so the first refusal is said; only the last one is kept, so refusals
  // A, B, A are said three times.
  return said_.update([&](std::optional<std::size_t>& said) { return std::exchange(said, refusal) != refusal; });
}

void RefusalMemory::forget() { said_.write(std::nullopt); }

void logRefusedUserFile(const std::filesystem::path& path, const base::Logger& log, std::string_view fault) {
  log.warning(path.string() + ": refused, because " + std::string(fault) + "; its defaults stand");
}

}  // namespace gzell
