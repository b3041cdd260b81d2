#pragma once
// Starting other programs: always a program path and an argument vector,
// never a command line for a shell.  The environment of this process, and
// the path of this program's own file.

#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that nothing this process opens later (the X connection, a pipe, the log)
// is taken for a standard stream.  Call it first thing in main, before
// anything opens a descriptor.  Never fails: a descriptor that cannot be
// opened stays closed.
void openStandardStreams() noexcept;

// One environment entry: name and value.
using EnvironmentEntry = std::pair<std::string, std::string>;

// This process's environment, in the order the system keeps it.
std::vector<EnvironmentEntry> currentEnvironment();

// Removes a variable from this process's environment.
void unsetEnvironmentVariable(const std::string& name);

// Takes a variable out of this process's environment: its value (nothing when
// it is not set), after the value's bytes in every entry of that name are
// overwritten where they lie, so that what the system shows of the process's
// environment (/proc/<pid>/environ) no longer holds them, and the variable is
// removed.  For secrets handed over by a parent; call it before other threads
// read the environment.
std::optional<std::string> takeEnvironmentVariable(const std::string& name);

// The full path of the running program's file.  Throws base::IOError.
std::filesystem::path ownProgramPath();

// Starts program with the arguments (the program's path is its name, argv[0])
// and the given environment (nullopt: this process's), inheriting the working
// folder and the standard streams; does not wait.  The ended child is reaped
// in the background.  Throws base::IOError, naming the program and the
// system's reason, when it cannot be started.
void startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::optional<std::vector<EnvironmentEntry>>& environment = std::nullopt);

// Starts program as startDetached does, with this process's environment, and
// waits for it to end.  Gives its exit status (128 + the signal's number when
// a signal ended it).  Throws base::IOError when it cannot be started.
int runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Ends this process at once with the status: the standard streams are
// flushed (those another thread holds are left as they are), and no exit
// handler or destructor runs, so threads still running
// never meet what those would free.  In a build with the leak checker, the
// check that the exit would run is run first.
[[noreturn]] void endProcess(int status);

// Ends this process as the signal's default action does (SIGTERM, SIGINT,
// SIGHUP: killed by it, as if it had never been caught), after the standard
// streams are flushed (those another thread holds are left as they are);
// no exit handler or destructor runs.
[[noreturn]] void endBySignal(int signal);

// From here on this process ends within bound at the latest, whatever its
// threads and its streams do: if it has not ended by then, a thread of its
// own ends it as endBySignal(signal) does (signal 0: as endProcess(status)
// does), without flushing anything.  For an end that must not hang on a
// stream nobody reads or a lock that is never given back.  Never fails.
void endWithin(std::chrono::milliseconds bound, int signal, int status);

// Writes to the descriptor as much of bytes as it takes at once, without
// waiting for a reader (a pipe nobody reads, a terminal paused with
// Ctrl+S) and without the lock of a C stream on it; a reader that is gone
// ends nothing (no SIGPIPE).  Gives the number of bytes written.  Never
// fails.
std::size_t writeAtOnce(int fd, std::string_view bytes);

// The calling thread waits for ever (for the end another thread makes).
[[noreturn]] void waitForever();

// The signals that end the program through onTerminationSignal.
inline constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal's name, such as "SIGTERM".
std::string signalName(int signal);

// From here on, SIGTERM, SIGINT and SIGHUP are taken by a thread of this
// module's own, which calls handler(signal) there (outside any signal
// handler, so it may lock, log and end the process); a signal that was
// ignored when the process started (nohup's SIGHUP, a background job's
// SIGINT) stays ignored.  From the first one taken on, another one within a
// second of it is ignored, so that the first one's end is not cut short (a
// terminal that closes sends SIGHUP twice, a logout SIGTERM and SIGHUP at
// once), and one that comes later ends the process at once, as its default
// action does; and job control stops the process no more (SIGTTOU and
// SIGTTIN are ignored), so that a job stopped by its terminal and then told
// to end is not stopped again by its end's lines.  The programs started
// later get the system's default handling of the termination signals.
// Call it once, before other threads start.  Throws base::IOError when the
// signals cannot be taken.
void onTerminationSignal(void (*handler)(int signal));

// From here on, an exit() of this process (from any library) calls
// handler(status) before the exit handlers registered before this call and
// the destructors of the objects built before it; those registered later run
// first.  A handler that ends the process (endProcess) keeps the earlier ones
// from running.  Call it once, first thing in main.  Throws base::IOError
// when the handler cannot be registered.
void onProcessExit(void (*handler)(int status));

}  // namespace platform
