// A real terminal for end-to-end tests: one tmux server of its own running a
// plain shell, driven by argument vectors so that no key or text is ever read
// by a shell on its way there.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "standin/server.hpp"
#include "tests/support/files.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace testsupport {

// Whether the captured screen shows `text` anywhere.
inline bool has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// The captured screen's rows.
inline std::vector<std::string> rows(const std::string& screen) {
  return base::split(screen, "\n");
}

// The first row holding `text`, or -1.
inline int rowOf(const std::string& screen, const std::string& text) {
  auto all = rows(screen);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// The first row holding `text`, or "".
inline std::string rowWith(const std::string& screen, const std::string& text) {
  int at = rowOf(screen, text);
  return at < 0 ? std::string() : rows(screen)[static_cast<std::size_t>(at)];
}

inline double millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// How long keys took to show their effect, in milliseconds.
struct latencies {
  std::vector<double> ms;
  void add(std::chrono::steady_clock::duration d) { ms.push_back(millis(d)); }
  // The value below which `fraction` of them lie.
  double at(double fraction) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, std::size_t(fraction * ms.size()))];
  }
  std::string figures() {
    return fmt::format("{} keys, median {:.0f} ms, 90th {:.0f} ms, most {:.0f} ms", ms.size(),
                       at(0.5), at(0.9), at(1.0));
  }
};

// Whether `program` can be run from the search path.
inline bool installed(const std::string& program) {
  return base::run({"sh", "-c", "command -v \"$0\"", program}).has_value();
}

// `text` as one shell word.
using base::shellWord;

class tmuxTerminal {
 public:
  // The server inherits this process's environment as it is now.
  tmuxTerminal(std::string name, int width, int height)
      : socket_(std::move(name) + "_" + std::to_string(::getpid())) {
    started_ = tmux({"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height),
                     "-s", "e2e", "sh"})
                   .has_value();
  }
  ~tmuxTerminal() {
    if (started_) tmux({"kill-server"});
  }
  tmuxTerminal(const tmuxTerminal&) = delete;
  tmuxTerminal& operator=(const tmuxTerminal&) = delete;

  bool started() const { return started_; }

  std::optional<std::string> tmux(std::vector<std::string> args) const {
    std::vector<std::string> argv{"tmux", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = base::run(argv, {.mergeStderr = true});
    if (!out) return std::nullopt;
    return *out;
  }

  // Key names as tmux knows them ("j", "Enter", "Escape", "?").
  bool keys(std::vector<std::string> names) const {
    std::vector<std::string> args{"send-keys", "-t", "e2e"};
    args.insert(args.end(), names.begin(), names.end());
    return tmux(std::move(args)).has_value();
  }
  // `text` typed as it stands.
  bool type(const std::string& text) const {
    return tmux({"send-keys", "-t", "e2e", "-l", text}).has_value();
  }
  // A command line typed into the shell and entered.
  bool enter(const std::string& commandLine) const { return type(commandLine) && keys({"Enter"}); }

  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "e2e"}).value_or(""); }
  // Everything the pane has shown, its scrolled-off lines included.
  std::string history() const {
    return tmux({"capture-pane", "-p", "-S", "-", "-E", "-", "-t", "e2e"}).value_or("");
  }

  // A format variable of the pane ("alternate_on", "pane_current_command").
  std::string flag(const std::string& name) const {
    auto out = tmux({"display-message", "-p", "-t", "e2e", "#{" + name + "}"}).value_or("?");
    return std::string(base::trimSpace(out));
  }

  bool resize(int width, int height) const {
    return tmux({"resize-window", "-t", "e2e", "-x", std::to_string(width), "-y",
                 std::to_string(height)})
        .has_value();
  }

  // Waits up to `patience` for the screen to satisfy `ok`.
  bool waitFor(const std::function<bool(const std::string&)>& ok,
               std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
    auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (ok(screen())) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool waitForText(const std::string& text) const {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  bool waitWithout(const std::string& text) const {
    return waitFor([&](const std::string& s) { return s.find(text) == std::string::npos; });
  }
  // Waits up to `patience` for the program to end and the shell to be back.
  bool waitForShell(std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
    return waitFor([&](const std::string&) { return flag("pane_current_command") == "sh"; },
                   patience);
  }

 private:
  std::string socket_;
  bool started_ = false;
};

// A project folder as the program expects one: its project file holding
// `harnessToml`, a .gitignore for the worktrees, and one commit, so no git
// banner covers the screen's first line. False when git refused.
inline bool makeReadyProject(const std::filesystem::path& folder, const std::string& harnessToml) {
  writeFile(folder / ".harness" / "harness.toml", harnessToml);
  writeFile(folder / ".gitignore", ".orvane/\n");
  base::RunOptions here{.dir = folder.string()};
  return base::run({"git", "init", "-q"}, here) && base::run({"git", "add", "-A"}, here) &&
         base::run({"git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "init"},
                   here);
}

// A key, and what the screen shows once the key has taken effect.
struct keyEffect {
  std::string key;
  std::function<bool(const std::string&)> shows;
};

// Sends the keys of `round`, `rounds` times over, each waiting at most
// `anyKey` for its effect, and reports how long each key took (printed and
// recorded under `what`). A key whose effect does not show is a fatal
// failure (callers wrap the call in ASSERT_NO_FATAL_FAILURE). The figures
// only inform: typical times are held to their goals by bench/leave.sh,
// where a noisy moment of a shared machine fails no test.
inline void timeKeys(const tmuxTerminal& term, const std::string& what,
                     const std::vector<keyEffect>& round, int rounds,
                     std::chrono::milliseconds anyKey) {
  std::map<std::string, latencies> byKey;
  latencies all;
  for (int n = 0; n < rounds; ++n) {
    for (const auto& [key, shows] : round) {
      auto sent = std::chrono::steady_clock::now();
      if (!term.keys({key}) || !term.waitFor(shows, anyKey))
        FAIL() << key << " took more than " << millis(anyKey) << " ms\n" << term.screen();
      auto took = std::chrono::steady_clock::now() - sent;
      byKey[key].add(took);
      all.add(took);
    }
  }
  std::printf("%s: %s\n", what.c_str(), all.figures().c_str());
  ::testing::Test::RecordProperty("keys", all.figures());
  for (auto& [key, taken] : byKey) std::printf("  %s: %s\n", key.c_str(), taken.figures().c_str());
}

// Sends "q" to the program showing `title` and expects the title gone within
// `anyKey`, the time printed and recorded (naming what was still `waiting`),
// and then the shell back on the main screen. A title that stays is a fatal
// failure (callers wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void timeLeaving(const tmuxTerminal& term, const std::string& title,
                        const std::string& waiting, std::chrono::milliseconds anyKey) {
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(term.keys({"q"}));
  ASSERT_TRUE(
      term.waitFor([&](const std::string& s) { return !has(s, title); }, std::chrono::seconds(2)))
      << term.screen();
  auto left = std::chrono::steady_clock::now() - asked;
  std::printf("time to leave with %s waiting: %.0f ms\n", waiting.c_str(), millis(left));
  ::testing::Test::RecordProperty("leave_ms", fmt::format("{:.0f}", millis(left)));
  EXPECT_LE(left, anyKey);
  ASSERT_TRUE(term.waitForShell(std::chrono::seconds(2)));
  EXPECT_EQ(term.flag("alternate_on"), "0");
}

// The environment a tmux server started afterwards hands the program: its
// home and temporary folder, the control plane at `url` (none when empty)
// with the operator's key, a plain prompt, and no workspace manager or
// NO_COLOR from the machine running the tests.
inline void programEnvironment(const std::filesystem::path& home, const std::filesystem::path& tmp,
                               const std::string& url,
                               const std::string& boardKey = std::string(standin::demoBoardKey)) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  if (url.empty()) {
    ::unsetenv("ORVANE_API_URL");
  } else {
    ::setenv("ORVANE_API_URL", url.c_str(), 1);
  }
  ::setenv("ORVANE_BOARD_KEY", boardKey.c_str(), 1);
  ::unsetenv("ORVANE_API_KEY");
  ::setenv("PS1", "$ ", 1);
  ::unsetenv("TUIOS_SESSION");
  ::unsetenv("TUIOS_PANE_ID");
  ::unsetenv("NO_COLOR");
}

}  // namespace testsupport
