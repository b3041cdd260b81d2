/*
 * Routes messages from named loggers to a process-wide list of handlers. Logger::log holds the
 * writing lock shared, asks handlersFor which handlers the logger's level lets through, redacts
 * the text once and passes one record to each handler whose own level admits it. Two locks split
 * the work: mutex covers the lists and levels for short moments, writing covers the output itself.
 * Where both are needed, writing is taken first. whileQuiet and lastLinesThen take writing
 * exclusively, so their callbacks must not log.
 */
#include "base/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <shared_mutex>

#include "base/Errors.hpp"
#include "base/Redact.hpp"
#include "base/Show.hpp"

namespace base {
namespace {

struct LogConfig {
  // Guards handlers, root and levels. It is not held while handlers write, so a slow stream does
  // not block changes to the configuration.
  std::mutex mutex;
  // Held shared while a message is written, exclusively by whileQuiet.
  std::shared_timed_mutex writing;
  std::vector<std::shared_ptr<LogHandler>> handlers;
  Priority root = Priority::WARNING;
  std::map<std::string, Priority, std::less<>> levels;
};

LogConfig& config() {
  // Never destroyed: threads may log until the process ends.
  static LogConfig& c = *new LogConfig;
  return c;
}

// The handlers a message of the logger at p goes to (none below the
// logger's level).
std::vector<std::shared_ptr<LogHandler>> handlersFor(std::string_view logger, Priority p) {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  // The match is on the whole name: a level set for "A" does not reach "A.B".
  const auto own = c.levels.find(logger);
  const Priority level = own != c.levels.end() ? own->second : c.root;
  if (p < level) return {};
  // A copy of the shared pointers, so a handler removed meanwhile lives until the message is
  // written.
  return c.handlers;
}

}  // namespace

std::string_view priorityName(Priority p) {
  switch (p) {
    case Priority::DEBUG: return "DEBUG";
    case Priority::INFO: return "INFO";
    case Priority::NOTICE: return "NOTICE";
    case Priority::WARNING: return "WARNING";
    case Priority::ERROR: return "ERROR";
  }
  return "ERROR";
}

std::string writtenMessage(Priority priority, std::string_view message) {
  if (priority != Priority::DEBUG) return escapeControls(message, "\t");
  std::string out;
  std::size_t start = 0;
  for (;;) {
    // min turns npos into the end of the message. "a\n\nb" comes out as a, then a line with only a
    // tab, then a tab and b.
    const std::size_t end = std::min(message.find('\n', start), message.size());
    const std::string_view line = message.substr(start, end - start);
    if (start > 0) out += '\t';
    out += escapeControls(line, "\t");
    if (end == message.size()) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string formatLogLine(const LogRecord& r) {
  const std::time_t t = std::chrono::system_clock::to_time_t(r.time);
  std::tm local{};
  // localtime_r fills a local struct; localtime's shared buffer could be overwritten by other
  // threads logging at once.
  localtime_r(&t, &local);
  char stamp[96];
  // %H:%M:%S, not %X: %X is the locale's form (05時14分35秒 under ja_JP).
  std::strftime(stamp, sizeof stamp, "%F %H:%M:%S %Z", &local);
  std::string line = "[";
  line += stamp;
  line += " : ";
  line += r.logger;
  line += " : ";
  line += priorityName(r.priority);
  line += "] ";
  line += writtenMessage(r.priority, r.message);
  return line;
}

void LogHandler::emitAtEnd(const LogRecord& record, std::chrono::steady_clock::time_point) { emit(record); }

FileLogHandler::FileLogHandler(std::string path, std::FILE* file, Priority level)
    : LogHandler(level), path_(std::move(path)), file_(file) {}

FileLogHandler::~FileLogHandler() { std::fclose(file_); }

void FileLogHandler::emit(const LogRecord& r) {
  const std::string line = formatLogLine(r) + "\n";
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void FileLogHandler::emitAtEnd(const LogRecord& r, std::chrono::steady_clock::time_point deadline) {
  const std::string line = formatLogLine(r) + "\n";
  std::unique_lock lock(mutex_, deadline);
  if (!lock.owns_lock()) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void StderrLogHandler::emit(const LogRecord& r) {
  const std::string line = writtenMessage(r.priority, r.message) + "\n";
  // No mutex of its own: the stream's lock keeps the single fwrite in one piece.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void StderrLogHandler::emitAtEnd(const LogRecord& r, std::chrono::steady_clock::time_point deadline) {
  // The base version calls emit, which knows no deadline and may wait for the stream.
  if (writeAtOnce_ == nullptr) return LogHandler::emitAtEnd(r, deadline);
  writeAtOnce_(writtenMessage(r.priority, r.message) + "\n");
}

void CaptureLogHandler::emit(const LogRecord& r) {
  std::lock_guard lock(mutex_);
  records_.push_back(r);
}

std::vector<LogRecord> CaptureLogHandler::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> CaptureLogHandler::messages(std::string_view logger) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.logger == logger) out.push_back(r.message);
  return out;
}

void CaptureLogHandler::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

namespace logging {

void addHandler(std::shared_ptr<LogHandler> handler) {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  c.handlers.push_back(std::move(handler));
}

void removeHandler(const std::shared_ptr<LogHandler>& handler) {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  std::erase(c.handlers, handler);
}

void removeAllHandlers() {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  c.handlers.clear();
}

// The old list ends up in the parameter and is released after the lock.
void replaceHandlers(std::vector<std::shared_ptr<LogHandler>> handlers) {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  c.handlers.swap(handlers);
}

void whileQuiet(const std::function<void()>& f) {
  // Waits for running log calls to finish. f may still change handlers, since that takes only
  // mutex, but a log call in f would wait for this very lock.
  std::unique_lock quiet(config().writing);
  f();
}

void lastLinesThen(const std::vector<LastLine>& lines, std::chrono::steady_clock::time_point deadline,
                   const std::function<void()>& end) {
  // Whether the lock was got is not checked: after the deadline the lines and end still go ahead.
  std::unique_lock quiet(config().writing, deadline);
  for (const auto& line : lines) {
    // Repeats the steps of Logger::log, as calling it would ask for writing again on the thread
    // that holds it.
    const auto handlers = handlersFor(line.logger, line.priority);
    if (handlers.empty()) continue;
    const LogRecord record{line.logger, line.priority, redactSecrets(line.message), std::chrono::system_clock::now()};
    for (const auto& h : handlers)
      if (line.priority >= h->level()) h->emitAtEnd(record, deadline);
  }
  end();
}

void setRootLevel(Priority level) {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  c.root = level;
}

Priority rootLevel() {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  return c.root;
}

void setLoggerLevel(const std::string& logger, Priority level) {
  auto& c = config();
  std::lock_guard lock(c.mutex);
  c.levels[logger] = level;
}

}  // namespace logging

void Logger::log(Priority p, std::string_view message) const {
  std::shared_lock writing(config().writing);
  const auto handlers = handlersFor(name_, p);
  // Dropped messages leave here, before the cost of redaction.
  if (handlers.empty()) return;
  const LogRecord record{name_, p, redactSecrets(message), std::chrono::system_clock::now()};
  for (const auto& h : handlers)
    if (p >= h->level()) h->emit(record);
}

// savedRoot_ is read before the body lowers the root. Loggers with a level of their own keep it,
// so messages below that level are still not captured.
ScopedLogCapture::ScopedLogCapture()
    : handler_(std::make_shared<CaptureLogHandler>()), savedRoot_(logging::rootLevel()) {
  logging::setRootLevel(Priority::DEBUG);
  logging::addHandler(handler_);
}

// Puts back the root level seen at construction, undoing any change made in between.
ScopedLogCapture::~ScopedLogCapture() {
  logging::removeHandler(handler_);
  logging::setRootLevel(savedRoot_);
}

}  // namespace base
