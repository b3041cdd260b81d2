#pragma once
// The logging facility: named loggers, five priorities, handlers that each
// have a level.  Every message is passed through redactSecrets before any
// handler sees it.
//
//   base::Logger log("Network.Deskra.HttpUtil");
//   log.debug("Sending OrbitAPI Message - " + text);

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class Priority { DEBUG = 0, INFO, NOTICE, WARNING, ERROR };

std::string_view priorityName(Priority p);

struct LogRecord {
  std::string logger;
  Priority priority;
  std::string message;  // already redacted
  std::chrono::system_clock::time_point time;
};

class LogHandler {
 public:
  explicit LogHandler(Priority level) : level_(level) {}
  virtual ~LogHandler() = default;
  Priority level() const { return level_; }
  virtual void emit(const LogRecord& record) = 0;
  // The same at the program's end, which must not wait long: at most until
  // deadline for a line another thread is writing, and only as much as
  // goes out at once where the handler's stream may wait for a reader.
  virtual void emitAtEnd(const LogRecord& record, std::chrono::steady_clock::time_point deadline);

 private:
  Priority level_;
};

// A message as the log's writers put it: its control characters but the tab
// escaped as in a string literal ("\n", "\r", "\ESC", "\DEL"), so that no
// text a message quotes (an argument, a file's word, a peer's reply) writes a
// line of its own or reaches a terminal as a command.  A DEBUG message keeps
// its line breaks, as the documents logged whole there have them (the
// messages sent to the MFP, its replies, the store's replies), and each of
// its further lines starts with a tab, an empty one too (also the one after
// a last line break): no line of it reads as a line of the log's own.
std::string writtenMessage(Priority priority, std::string_view message);

// "[$time : $loggername : $prio] $msg", $time the local time as
// "YYYY-MM-DD hh:mm:ss ZONE" (24-hour clock, the same digits in every locale),
// $msg the written message.
std::string formatLogLine(const LogRecord& record);

// Appends formatted lines to a file, through a stream opened for appending
// that it takes over (and closes); path names it.
class FileLogHandler : public LogHandler {
 public:
  FileLogHandler(std::string path, std::FILE* file, Priority level);
  ~FileLogHandler() override;
  void emit(const LogRecord& record) override;
  // The line is left out when another thread's line still holds the file at
  // deadline.
  void emitAtEnd(const LogRecord& record, std::chrono::steady_clock::time_point deadline) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::timed_mutex mutex_;
  std::FILE* file_;
};

// Writes the bare written message to the standard error stream.  At the
// program's end, through writeAtOnce when one is given (it writes what the
// stream takes at once, past the stream's lock: one that nobody reads must
// not hold the end), else as emit does.
class StderrLogHandler : public LogHandler {
 public:
  using AtOnceWriter = void (*)(std::string_view line);
  explicit StderrLogHandler(Priority level, AtOnceWriter writeAtOnce = nullptr)
      : LogHandler(level), writeAtOnce_(writeAtOnce) {}
  void emit(const LogRecord& record) override;
  void emitAtEnd(const LogRecord& record, std::chrono::steady_clock::time_point deadline) override;

 private:
  AtOnceWriter writeAtOnce_;
};

// Keeps every record, for tests.
class CaptureLogHandler : public LogHandler {
 public:
  explicit CaptureLogHandler(Priority level = Priority::DEBUG) : LogHandler(level) {}
  void emit(const LogRecord& record) override;
  std::vector<LogRecord> records() const;
  // The messages of one logger, in order.
  std::vector<std::string> messages(std::string_view logger) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

// Process-wide handler list and levels.
namespace logging {
void addHandler(std::shared_ptr<LogHandler> handler);
void removeHandler(const std::shared_ptr<LogHandler>& handler);
void removeAllHandlers();
// Puts handlers in place of the whole list in one step: every message goes
// either to the old list or to the new one, never to none.  A message being
// written meanwhile keeps the old handlers alive until it is done.
void replaceHandlers(std::vector<std::shared_ptr<LogHandler>> handlers);
// Runs f while no message is being written: loggers of other threads wait
// until f returns (so a log file can be closed, copied and reopened whole).
// f must not log.
void whileQuiet(const std::function<void()>& f);
// One of the program's last lines.
struct LastLine {
  std::string logger;
  Priority priority;
  std::string message;
};
// The program's end, which must not wait long: waits until deadline at most
// for the messages being written to end, writes the lines through each
// handler's emitAtEnd (each line where a logger would write it), then runs
// end, while no message is being written unless one still was at deadline
// (a thread waiting for a stream nobody reads: its line stays cut).  Loggers
// of other threads wait meanwhile.  end must not log.
void lastLinesThen(const std::vector<LastLine>& lines, std::chrono::steady_clock::time_point deadline,
                   const std::function<void()>& end);
// The level below which the root logger drops messages (WARNING at start).
void setRootLevel(Priority level);
Priority rootLevel();
// A logger's own level, in place of the root level.
void setLoggerLevel(const std::string& logger, Priority level);
}  // namespace logging

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  void log(Priority p, std::string_view message) const;
  void debug(std::string_view m) const { log(Priority::DEBUG, m); }
  void info(std::string_view m) const { log(Priority::INFO, m); }
  void notice(std::string_view m) const { log(Priority::NOTICE, m); }
  void warning(std::string_view m) const { log(Priority::WARNING, m); }
  void error(std::string_view m) const { log(Priority::ERROR, m); }

 private:
  std::string name_;
};

// Installs a capture handler for the lifetime of the guard, with the root
// level lowered to DEBUG; restores the previous state afterwards.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  CaptureLogHandler& handler() { return *handler_; }
  std::vector<std::string> messages(std::string_view logger) const { return handler_->messages(logger); }

 private:
  std::shared_ptr<CaptureLogHandler> handler_;
  Priority savedRoot_;
};

}  // namespace base
