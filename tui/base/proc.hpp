// Running other programs: git, tuios and the sibling scripts. Commands are
// argument vectors and never pass through a shell unless the caller runs
// /bin/sh itself.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace base {

struct RunOptions {
  std::string dir;               // working folder; empty keeps the current one
  std::vector<std::string> env;  // extra "NAME=value" entries, winning over inherited ones
  bool mergeStderr = false;      // capture standard error together with standard output
  std::optional<std::chrono::milliseconds> deadline;  // killed with SIGKILL when passed
};

// Why a command did not succeed.
struct ProcError {
  enum class Kind { Start, Exit, Signal };
  Kind kind = Kind::Start;
  int code = 0;         // exit status for Exit, signal number for Signal
  std::string message;  // "exit status 1", "signal: killed", or why it could not start
  std::string output;   // what was captured before it ended
};

// Where a bare command name is found on the program's own PATH, as `run`
// finds it; a name holding "/" is itself. Relative entries are skipped so
// that the current folder never supplies the command.
std::expected<std::string, ProcError> lookPath(const std::string& name);

// Runs `argv` to its end with standard input from the null device and returns
// what it printed.
std::expected<std::string, ProcError> run(const std::vector<std::string>& argv,
                                          const RunOptions& options = {});

// `run`, started now on the calling thread and finished on a thread of its
// own: for start-up, where a new thread may take milliseconds to get going.
std::future<std::expected<std::string, ProcError>> runLater(const std::vector<std::string>& argv,
                                                            const RunOptions& options = {});

// How a detached command ended: nullopt for exit status 0.
using ExitReport = std::function<void(const std::optional<ProcError>&)>;

// Starts `argv` in a new session with standard input from the null device and
// standard output and error into `outFd` (which the caller may close after
// the call). A background waiter reports the end to `onExit`, which runs on
// the waiter's thread. Returns the child's process id.
std::expected<pid_t, ProcError> startDetached(const std::vector<std::string>& argv,
                                              const RunOptions& options, int outFd,
                                              ExitReport onExit);

}  // namespace base
