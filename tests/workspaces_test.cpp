// Which workspace manager the program talks to: TUIOS when its two
// variables are set, else tmux when its two are, else none, and then the
// pane operations fail in the same words and run nothing.
#include "tui/local/workspaces.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/files.hpp"
#include "tui/local/toolpane.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::scopedEnv;
using testsupport::writeFile;

// Fakes of both managers first on PATH, each recording its calls.
class Managers : public ::testing::Test {
 protected:
  // Each change below goes through set, so it is undone when the fixture ends. The three fake
  // TUIOS switches are unset so that a setting from the calling shell cannot reach the fake.
  void SetUp() override {
    // The fake tmux appends one line per call to the file named by TMUX_FAKE_RECORD, each argument
    // followed by the \037 separator. A call therefore creates that file, which is how the tests
    // tell that tmux was run.
    writeFile(root / "bin" / "tmux",
              "#!/bin/sh\n{ printf '%s\\037' \"$@\"; printf '\\n'; } >>\"$TMUX_FAKE_RECORD\"\n");
    // owner_all includes execute permission; without it the PATH lookup would pass over the
    // script.
    fs::permissions(root / "bin" / "tmux", fs::perms::owner_all);
    // Window w-1 sits in workspace 2, so a TUIOS lookup from pane w-1 gives workspace "2", as
    // InBothTheTuiosPaneIsAsked expects.
    writeFile(root / "windows.json", R"({"windows":[{"window_id":"w-1","workspace":2}]})");
    // An unset PATH is taken as empty, so the new PATH still starts with the two fake folders.
    const char* path = std::getenv("PATH");
    set("PATH",
        (root / "bin").string() + ":" + HARNESS_SOURCE_DIR + "/tests/fakes:" + (path ? path : ""));
    set("TMPDIR", root.string());
    set("TMUX_FAKE_RECORD", (root / "tmux-calls").string());
    set("TUIOS_FAKE_RECORD", (root / "tuios-calls").string());
    set("TUIOS_FAKE_WINDOWS", (root / "windows.json").string());
    for (const char* name : {"TUIOS_FAKE_STATUS", "TUIOS_FAKE_FAIL", "TUIOS_FAKE_HANG"}) {
      set(name, std::nullopt);
    }
  }

  void set(const char* name, std::optional<std::string> value) { envs.emplace_back(name, value); }

  // The four variables the choice reads; nullopt unsets one.
  void panes(std::optional<std::string> tuiosSession, std::optional<std::string> tuiosPane,
             std::optional<std::string> tmux, std::optional<std::string> tmuxPane) {
    set("TUIOS_SESSION", tuiosSession);
    set("TUIOS_PANE_ID", tuiosPane);
    set("TMUX", tmux);
    set("TMUX_PANE", tmuxPane);
  }

  testsupport::tempFolder tempDir{"workspaces-test"};
  const fs::path root = tempDir.path();
  // emplace_back on a deque never relocates existing elements, so no scopedEnv is copied or moved
  // once made.
  std::deque<scopedEnv> envs;  // never moved: each restores its own variable
};

// The rows give the rule. TUIOS needs both of its variables non-empty; failing that, tmux needs
// both of its variables non-empty. An empty string counts as unset, as the rows with "" show.
TEST_F(Managers, TuiosWinsThenTmuxThenNone) {
  using tui::paneManager;
  const std::string tmux = "/tmp/sock,1,0";
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>,
                               std::optional<std::string>, std::optional<std::string>, paneManager>>
      cases = {
          {"proj", "w-1", tmux, "%1", paneManager::tuios},
          {"proj", "w-1", std::nullopt, std::nullopt, paneManager::tuios},
          {"proj", std::nullopt, tmux, "%1", paneManager::tmux},
          {"", "w-1", tmux, "%1", paneManager::tmux},
          {std::nullopt, std::nullopt, tmux, "%1", paneManager::tmux},
          {std::nullopt, std::nullopt, tmux, "", paneManager::none},
          {std::nullopt, std::nullopt, std::nullopt, "%1", paneManager::none},
          {"proj", "", "", "%1", paneManager::none},
          {std::nullopt, std::nullopt, std::nullopt, std::nullopt, paneManager::none},
      };
  // Each row sets or unsets all four variables again, so no row depends on the one before it.
  for (const auto& [session, pane, server, tmuxPane, want] : cases) {
    panes(session, pane, server, tmuxPane);
    // On failure the four values are printed, with "-" for an unset one.
    EXPECT_EQ(tui::runningManager(), want)
        << session.value_or("-") << " " << pane.value_or("-") << " " << server.value_or("-") << " "
        << tmuxPane.value_or("-");
  }
}

// With both managers' variables set, only the TUIOS fake is called; the tmux record file must not
// exist.
TEST_F(Managers, InBothTheTuiosPaneIsAsked) {
  panes("proj", "w-1", "/tmp/sock,1,0", "%1");
  auto where = tui::currentWorkspace();
  ASSERT_TRUE(where) << where.error();
  EXPECT_EQ(where->session, "proj");
  EXPECT_EQ(where->workspace, "2");
  EXPECT_TRUE(fs::exists(root / "tuios-calls"));
  EXPECT_FALSE(fs::exists(root / "tmux-calls"));
}

// With no manager, all three pane operations must fail in the same words, call neither fake, and
// leave no tool log behind.
TEST_F(Managers, InNeitherThePaneOperationsSaySoAndRunNothing) {
  panes(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  const std::string want = "this is not running inside a TUIOS pane or a tmux session";
  // Each immediately invoked lambda turns a success into nullopt and a failure into its error
  // text, so one loop can check all three results against want.
  const std::vector<std::pair<std::string, std::optional<std::string>>> failures = {
      {"where",
       [] {
         auto r = tui::currentWorkspace();
         return r ? std::nullopt : std::optional(r.error());
       }()},
      {"tool",
       [&] {
         auto r = tui::openTool(root.string(), "shell");
         return r ? std::nullopt : std::optional(r.error());
       }()},
      {"workspace",
       [] {
         auto r = tui::switchWorkspace("Reply");
         return r ? std::nullopt : std::optional(r.error());
       }()},
  };
  for (const auto& [what, error] : failures) EXPECT_EQ(error, want) << what;
  EXPECT_FALSE(fs::exists(root / "tuios-calls"));
  EXPECT_FALSE(fs::exists(root / "tmux-calls"));
  EXPECT_FALSE(fs::exists(tui::toolLogPath()));
}

// The layout and the sessions never needed a pane: outside both they are
// TUIOS's, as they always were.
TEST_F(Managers, InNeitherTheLayoutAndSessionsAskTuios) {
  // layoutRows, listSessions and killSession still reach the TUIOS fake without any manager; its
  // record file shows which subcommands ran.
  panes(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  (void)tui::layoutRows("proj");
  (void)tui::listSessions("proj");
  (void)tui::killSession("old");
  std::string calls = testsupport::readFile(root / "tuios-calls");
  EXPECT_NE(calls.find("list-workspaces"), std::string::npos) << calls;
  EXPECT_NE(calls.find("kill-session"), std::string::npos) << calls;
  EXPECT_FALSE(fs::exists(root / "tmux-calls"));
}

}  // namespace
