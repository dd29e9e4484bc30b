// A tmux server of a test's own, on a socket in a folder of the test's: the
// scripts are pointed at it through TMUX (and TMUX_PANE, a real pane of it),
// so no test ever reaches the default server or a session it did not make.
// The server is killed with the object, however the test ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace testsupport {

class privateTmux {
 public:
  // Starts the server with a session "base" running a shell, its
  // environment the test's own with `env` winning: what its panes inherit.
  privateTmux(const std::filesystem::path& folder, std::vector<std::string> env)
      : socket_((folder / "tmux.sock").string()), env_(std::move(env)) {
    auto pane = tmux({"new-session", "-d", "-s", "base", "-x", "120", "-y", "40", "-P", "-F",
                      "#{pane_id}", "sh"});
    if (pane) pane_ = std::string(base::trimSpace(*pane));
  }
  ~privateTmux() {
    if (!pane_.empty()) tmux({"kill-server"});
  }
  privateTmux(const privateTmux&) = delete;
  privateTmux& operator=(const privateTmux&) = delete;

  bool started() const { return !pane_.empty(); }
  const std::string& socket() const { return socket_; }

  // What a process inside the base session's pane finds in its environment.
  std::vector<std::string> inside() const {
    return {"TMUX=" + socket_ + ",1,0", "TMUX_PANE=" + pane_};
  }

  // A tmux command on this server; its output, or nothing when it failed.
  std::optional<std::string> tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"tmux", "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    base::RunOptions options{.env = env_, .deadline = std::chrono::seconds(10)};
    options.env.push_back("TMUX=");
    auto out = base::run(argv, options);
    if (!out) return std::nullopt;
    return *out;
  }

  // The lines a command printed; none when it failed.
  std::vector<std::string> lines(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    for (auto& line : base::split(tmux(args).value_or(""), "\n"))
      if (!line.empty()) out.push_back(line);
    return out;
  }

  // Waits up to `patience` for `ok` to hold.
  static bool waitFor(const std::function<bool()>& ok,
                      std::chrono::milliseconds patience = std::chrono::seconds(15)) {
    auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (ok()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string socket_;
  std::vector<std::string> env_;
  std::string pane_;
};

}  // namespace testsupport
