#include "tui/base/proc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "tui/base/file.hpp"

extern char** environ;

namespace base {

namespace {

ProcError startError(std::string message) {
  ProcError e;
  e.kind = ProcError::Kind::Start;
  e.message = std::move(message);
  return e;
}

std::string signalName(int sig) {
  const char* d = sigdescr_np(sig);
  if (d == nullptr) return fmt::format("signal {}", sig);
  std::string name = d;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return name;
}

// nullopt for exit status 0; otherwise why the process ended.
std::optional<ProcError> fromStatus(int status) {
  ProcError e;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    e.kind = ProcError::Kind::Exit;
    e.code = WEXITSTATUS(status);
    e.message = fmt::format("exit status {}", e.code);
  } else {
    e.kind = ProcError::Kind::Signal;
    e.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    e.message = "signal: " + signalName(e.code);
    if (WIFSIGNALED(status) && WCOREDUMP(status)) e.message += " (core dumped)";
  }
  return e;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool isExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && eaccess(path.c_str(), X_OK) == 0;
}

}  // namespace

std::expected<std::string, ProcError> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!name.empty() && !rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = fmt::format("{}/{}", dir, name);
    if (isExecutable(candidate)) return candidate;
  }
  return std::unexpected(
      startError(fmt::format("exec: \"{}\": executable file not found in $PATH", name)));
}

namespace {

std::string envName(const std::string& entry) {
  // A leading '=' belongs to the name (some shells keep such entries).
  std::size_t eq = entry.find('=', 1);
  return entry.substr(0, eq);
}

// Everything the child needs, built before it is started.
struct Prepared {
  std::string path;
  std::vector<std::string> envEntries;
  std::vector<char*> argvPtrs;
  std::vector<char*> envPtrs;
};

std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  auto overridden = [&](const std::string& name) {
    for (const auto& e : extra) {
      if (envName(e) == name) return true;
    }
    return false;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    if (!overridden(envName(entry))) out.push_back(std::move(entry));
  }
  // Among the extra entries the last of a name wins.
  for (std::size_t i = 0; i < extra.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < extra.size() && !later; ++j) {
      later = envName(extra[j]) == envName(extra[i]);
    }
    if (!later) out.push_back(extra[i]);
  }
  return out;
}

bool hasNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

std::expected<Prepared, ProcError> prepare(const std::vector<std::string>& argv,
                                           const RunOptions& options) {
  if (argv.empty()) return std::unexpected(startError("exec: no command"));
  auto path = lookPath(argv[0]);
  if (!path) return std::unexpected(path.error());
  Prepared p;
  p.path = *path;
  bool nul = hasNul(options.dir);
  for (const auto& a : argv) nul = nul || hasNul(a);
  for (const auto& e : options.env) nul = nul || hasNul(e);
  if (nul)
    return std::unexpected(startError(fmt::format("fork/exec {}: invalid argument", p.path)));
  if (!options.dir.empty()) {
    struct stat st {};
    if (stat(options.dir.c_str(), &st) != 0) {
      return std::unexpected(startError(fmt::format("chdir {}: {}", options.dir, osReason(errno))));
    }
    if (!S_ISDIR(st.st_mode)) {
      return std::unexpected(
          startError(fmt::format("chdir {}: {}", options.dir, osReason(ENOTDIR))));
    }
  }
  p.envEntries = mergedEnv(options.env);
  for (const auto& a : argv) p.argvPtrs.push_back(const_cast<char*>(a.c_str()));
  p.argvPtrs.push_back(nullptr);
  for (auto& e : p.envEntries) p.envPtrs.push_back(e.data());
  p.envPtrs.push_back(nullptr);
  return p;
}

struct SpawnSetup {
  int outFd = -1;
  int errFd = -1;  // -1: the null device
  bool newSession = false;
};

// Starts the prepared command. The child gets the null device as input, no
// descriptors beyond 2, an empty signal mask and SIGPIPE back at its default,
// since the program itself may ignore it and ignoring survives exec.
std::expected<pid_t, ProcError> spawnChild(const Prepared& p, const std::string& dir,
                                           const SpawnSetup& setup) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return std::unexpected(startError(fmt::format("fork/exec {}: out of memory", p.path)));
  }
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(startError(fmt::format("fork/exec {}: out of memory", p.path)));
  }
  int rc = posix_spawn_file_actions_adddup2(&actions, setup.outFd, STDOUT_FILENO);
  if (rc == 0 && setup.errFd >= 0) {
    rc = posix_spawn_file_actions_adddup2(&actions, setup.errFd, STDERR_FILENO);
  } else if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (rc == 0 && !dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.newSession) flags |= POSIX_SPAWN_SETSID;
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  if (rc == 0) {
    rc = posix_spawn(&pid, p.path.c_str(), &actions, &attr, p.argvPtrs.data(), p.envPtrs.data());
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return std::unexpected(startError(fmt::format("fork/exec {}: {}", p.path, osReason(rc))));
  }
  return pid;
}

using SteadyTime = std::chrono::steady_clock::time_point;

// Milliseconds to wait in poll: -1 without a deadline, rounded up otherwise.
int pollTimeout(const std::optional<SteadyTime>& deadline) {
  if (!deadline) return -1;
  auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Reads `fd` to its end; false when the deadline passed first.
bool readAll(int fd, const std::optional<SteadyTime>& deadline, std::string& out) {
  char buf[65536];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, 1, pollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;  // nothing more can be read; the exit status tells the rest
    }
    if (ready == 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return true;
    }
  }
}

// Returns once `pid` has ended or the deadline has passed: woken by the
// child's pidfd, or after a short nap where the kernel has no pidfds.
void awaitEnd(pid_t pid, const std::optional<SteadyTime>& deadline) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  pollfd pfd{fd, POLLIN, 0};
  while (poll(&pfd, 1, pollTimeout(deadline)) < 0 && errno == EINTR) {
  }
  close(fd);
}

// Waits for the child; false when the deadline passed first. A child has
// usually closed its output only as it ends, so it is reaped as soon as it
// has; one that closed its output early but kept running waits here for long.
bool reap(pid_t pid, const std::optional<SteadyTime>& deadline, int& status) {
  for (;;) {
    pid_t r = waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= *deadline) return false;
      awaitEnd(pid, deadline);
    }
  }
}

// `run` in two halves: `start` starts the command (its deadline counted from
// now), and `finish`, called exactly once for each start, reads what it
// prints and waits for its end, perhaps on another thread.
struct Started {
  pid_t pid = -1;
  int outFd = -1;  // the read end of its output
  std::optional<SteadyTime> deadline;
};

std::expected<Started, ProcError> start(const std::vector<std::string>& argv,
                                        const RunOptions& options) {
  auto prepared = prepare(argv, options);
  if (!prepared) return std::unexpected(prepared.error());

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(
        startError(fmt::format("fork/exec {}: {}", prepared->path, osReason(errno))));
  }
  SpawnSetup setup{fds[1], options.mergeStderr ? fds[1] : -1, false};
  std::optional<SteadyTime> deadline;
  if (options.deadline) deadline = std::chrono::steady_clock::now() + *options.deadline;
  auto pid = spawnChild(*prepared, options.dir, setup);
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::unexpected(pid.error());
  }
  return Started{*pid, fds[0], deadline};
}

std::expected<std::string, ProcError> finish(Started child) {
  std::string output;
  bool inTime = readAll(child.outFd, child.deadline, output);
  // Closing early means a grandchild that holds the pipe cannot keep us here.
  close(child.outFd);
  int status = 0;
  if (inTime) inTime = reap(child.pid, child.deadline, status);
  if (!inTime) {
    kill(child.pid, SIGKILL);
    status = waitFor(child.pid);
  }
  if (auto failure = fromStatus(status)) {
    failure->output = std::move(output);
    return std::unexpected(std::move(*failure));
  }
  return output;
}

}  // namespace

std::expected<std::string, ProcError> run(const std::vector<std::string>& argv,
                                          const RunOptions& options) {
  auto started = start(argv, options);
  if (!started) return std::unexpected(started.error());
  return finish(*started);
}

std::future<std::expected<std::string, ProcError>> runLater(const std::vector<std::string>& argv,
                                                            const RunOptions& options) {
  auto started = start(argv, options);
  if (!started) {
    std::promise<std::expected<std::string, ProcError>> failed;
    failed.set_value(std::unexpected(started.error()));
    return failed.get_future();
  }
  return std::async(std::launch::async, [child = *started] { return finish(child); });
}

std::expected<pid_t, ProcError> startDetached(const std::vector<std::string>& argv,
                                              const RunOptions& options, int outFd,
                                              ExitReport onExit) {
  auto prepared = prepare(argv, options);
  if (!prepared) return std::unexpected(prepared.error());
  auto pid = spawnChild(*prepared, options.dir, SpawnSetup{outFd, outFd, true});
  if (!pid) return std::unexpected(pid.error());
  try {
    std::thread([child = *pid, report = std::move(onExit)] {
      std::optional<ProcError> end = fromStatus(waitFor(child));
      if (report) report(end);
    }).detach();
  } catch (const std::exception& e) {
    // Without a waiter nobody would reap the child, so it does not stay.
    kill(*pid, SIGKILL);
    waitFor(*pid);
    return std::unexpected(
        startError(fmt::format("cannot wait for {}: {}", prepared->path, e.what())));
  }
  return *pid;
}

}  // namespace base
