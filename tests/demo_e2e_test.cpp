// scripts/demo --layout as a newcomer runs it, in a terminal of the test's
// own: the whole console on the demo, a tmux window per screen on a tmux
// server the demo makes for itself, and "q" on the board ending it all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits up to `patience` for `ok` to hold.
bool waitUntil(const std::function<bool()>& ok, std::chrono::milliseconds patience) {
  auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

class DemoLayoutEndToEnd : public testsupport::endToEnd {
 protected:
  DemoLayoutEndToEnd() : endToEnd("demo_e2e", {"tmux", "git", "jq"}) {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    // The demo starts its own stand-in; its temporary folder goes in tmp.
    programEnvironment();
    ASSERT_TRUE(terminal("demo_e2e", 160, 45).started());
  }

  // The demo's tmux server goes whatever happened, and the demo, its client
  // gone, cleans up before the terminal and the temporary folder go.
  void TearDown() override {
    if (!socket.empty() && demoTmux({"kill-server"}) && term) term->waitForShell();
    endToEnd::TearDown();
  }

  // The socket of the tmux server the demo made in its temporary folder, or
  // nothing yet.
  fs::path findSocket() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp.path(), ec))
      if (entry.path().filename().string().starts_with("harness-demo.") &&
          fs::exists(entry.path() / "tmux.sock", ec))
        return entry.path() / "tmux.sock";
    return {};
  }

  std::optional<std::string> demoTmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"tmux", "-S", socket.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = base::run(argv, {.env = {"TMUX="}, .deadline = 10s});
    if (!out) return std::nullopt;
    return *out;
  }

  // The window names of the session "demo", each with its pane.
  std::map<std::string, std::string> panes() const {
    std::map<std::string, std::string> out;
    auto listed = demoTmux({"list-panes", "-s", "-t", "=demo", "-F", "#{window_name} #{pane_id}"});
    for (const auto& line : base::split(listed.value_or(""), "\n")) {
      auto at = line.find(' ');
      if (at != std::string::npos) out[line.substr(0, at)] = line.substr(at + 1);
    }
    return out;
  }

  // The first line the pane shows: its screen's title.
  std::string titleOf(const std::string& pane) const {
    auto shown = demoTmux({"capture-pane", "-p", "-t", pane}).value_or("");
    return shown.substr(0, shown.find('\n'));
  }

  fs::path socket;
};

TEST_F(DemoLayoutEndToEnd, TheWholeConsoleOnTheDemo) {
  std::string build = fs::path(HARNESS_BIN_DIR).parent_path().string();
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(term->enter("env -u TMUX -u TMUX_PANE DEMO_BUILD=" + testsupport::shellWord(build) +
                          " " + testsupport::shellWord(HARNESS_SOURCE_DIR "/scripts/demo") +
                          " --layout"));

  // Every window shows its screen's title within 15 seconds.
  const std::map<std::string, std::string> titles = {
      {"Board", "Board  ·  Demo shop"},     {"Work", "Work  ·"},
      {"Reply", "Conversation  ·"},         {"Agents", "Agents  ·"},
      {"Project", "Project  ·  Demo shop"}, {"Repair", "Repair  ·"},
  };
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(started + 15s -
                                                                 std::chrono::steady_clock::now());
  };
  ASSERT_TRUE(waitUntil([&] { return !(socket = findSocket()).empty(); }, left())) << screen();
  std::map<std::string, std::string> pane;
  ASSERT_TRUE(waitUntil(
      [&] {
        pane = panes();
        for (const auto& [name, title] : titles)
          if (!pane.contains(name) || !titleOf(pane[name]).starts_with(title)) return false;
        return true;
      },
      left()))
      << screen();
  EXPECT_EQ(pane.size(), titles.size()) << "no window but the screens'";
  // The demo's terminal shows the board.
  EXPECT_TRUE(waitForText("Board  ·  Demo shop")) << screen();

  // "enter" on the board's task shows it in the work window.
  ASSERT_TRUE(demoTmux({"send-keys", "-t", pane["Board"], "Enter"}));
  ASSERT_TRUE(waitUntil([&] { return titleOf(pane["Work"]).starts_with("Work  ·  TSK-16"); }, 10s))
      << titleOf(pane["Work"]);

  // "q" on the board ends the session, the stand-in and the demo's folder.
  ASSERT_TRUE(demoTmux({"send-keys", "-t", pane["Board"], "q"}));
  ASSERT_TRUE(term->waitForShell()) << screen();
  EXPECT_FALSE(demoTmux({"has-session", "-t", "=demo"})) << "the demo's server is gone";
  EXPECT_TRUE(findSocket().empty()) << "the demo's folder is removed";
}

}  // namespace
