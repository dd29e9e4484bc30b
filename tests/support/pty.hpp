// A program on a pseudo-terminal of its own, for what a program writes only
// when its output is a terminal: everything it writes is read back byte for
// byte, escape sequences included, which tmux would have drawn away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class ptyProgram {
 public:
  // Starts `argv` in `dir` on a new 80×24 terminal, with this process's
  // environment and the "NAME=value" entries of `env` winning over it.
  ptyProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& dir) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      for (const auto& v : env) {
        if (v.substr(0, v.find('=') + 1) == entry.substr(0, entry.find('=') + 1)) replaced = true;
      }
      if (!replaced) env_.emplace_back(entry);
    }
    env_.insert(env_.end(), env.begin(), env.end());
    // Everything the child needs is made before the fork: a threaded
    // process may only call what is safe in a signal handler after it.
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env_) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    winsize size{24, 80, 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) == 0) ::execve(args[0], args.data(), vars.data());
      ::_exit(127);
    }
    if (master_ >= 0) ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  }
  ptyProgram(const ptyProgram&) = delete;
  ptyProgram& operator=(const ptyProgram&) = delete;
  ~ptyProgram() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads until what was written holds `text`; false when the deadline
  // passes or the program closed the terminal first.
  bool readUntil(std::string_view text,
                 std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (out.find(text) == std::string::npos) {
      if (!readSome(end)) return false;
    }
    return true;
  }

  // Reads to the end and waits for the program: its exit status, or -1.
  int finish(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (readSome(end)) {
    }
    if (status_ < 0 && pid_ > 0) {
      int raw = 0;
      if (::waitpid(pid_, &raw, 0) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    }
    return status_;
  }

  bool type(std::string_view keys) {
    return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  std::string out;  // everything written to the terminal so far

 private:
  // One read; false at the end of output (the terminal's other side closed)
  // or when the deadline passed.
  bool readSome(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;  // EIO once the program and its children are gone
    out.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::vector<std::string> env_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace testsupport
