// bin/board laying out a project's TUIOS session through the fake tuios,
// which records every call: only what is missing, everything anew with
// --replace, and nothing at all outside a pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/files.hpp"
#include "tests/support/scripts.hpp"
#include "tui/base/text.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// A project file naming the session "shop" and the project p1, and what the
// fake tuios reports of the session's panes.
class BoardScript : public testsupport::scriptsFixture {
 protected:
  void SetUp() override {
    scriptsFixture::SetUp();
    fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/tuios", fakes / "tuios");
    fs::create_directories(folder / ".harness");
    writeFile(folder / ".harness/harness.toml",
              "session = \"shop\"\n\n[orvane]\nproject = \"p1\"\n");
    writeFile(tmp / "windows.json",
              R"({"windows": [{"window_id": "w-9", "workspace": 1},)"
              R"( {"window_id": "me", "workspace": 3}, {"window_id": "w-4", "workspace": 2}]})");
  }

  // bin/board with `args`, in the pane "me" of the session "shop".
  testsupport::scriptRun board(const std::vector<std::string>& args,
                               std::vector<std::string> env = {}) {
    env.insert(env.begin(), {
                                "TUIOS_SESSION=shop",
                                "TUIOS_PANE_ID=me",
                                "TUIOS_FAKE_RECORD=" + calls.string(),
                                "TUIOS_FAKE_WORKSPACES=" + (tmp / "workspaces.json").string(),
                                "TUIOS_FAKE_WINDOWS=" + (tmp / "windows.json").string(),
                            });
    return runIn(root.path(), "board", args, env);
  }

  // The recorded tuios calls, one line each, arguments joined by blanks.
  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    for (const auto& call : testsupport::recordedCalls(calls)) {
      std::string line;
      for (const auto& arg : call) line += (line.empty() ? "" : " ") + arg;
      lines.push_back(line);
    }
    return lines;
  }

  // The new-window call that puts `screen` on workspace `number`.
  std::string pane(const std::string& name, int number, const std::string& screen) const {
    std::string call = fmt::format(
        "new-window {} -s shop --workspace {} --cwd {} -- {}/harness "
        "-screen {} -folder {}",
        name, number, folder.string(), HARNESS_BIN_DIR, screen, folder.string());
    return screen == "board" ? call + " -project p1" : call;
  }

  const fs::path& folder = project;
  const fs::path calls = tmp / "calls";
};

// Board has its pane; Work is named but empty; workspace 3 is unnamed but
// holds panes, so it is not taken for a missing screen.
TEST_F(BoardScript, AddsOnlyWhatIsMissing) {
  writeFile(tmp / "workspaces.json",
            R"({"workspaces": [{"workspace": 1, "name": "Board", "window_count": 1},)"
            R"( {"workspace": 2, "name": "Work", "window_count": 0},)"
            R"( {"workspace": 3, "name": "", "window_count": 2},)"
            R"( {"workspace": 5, "name": "Repair", "window_count": 1}]})");
  auto r = board({"--folder", folder.string()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(recorded(), (std::vector<std::string>{
                            "list-workspaces -s shop --json",
                            pane("Work", 2, "work"),
                            "rename-workspace 4 Reply -s shop",
                            pane("Reply", 4, "reply"),
                            "rename-workspace 6 Agents -s shop",
                            pane("Agents", 6, "agents"),
                            "rename-workspace 7 Project -s shop",
                            pane("Project", 7, "project"),
                        }));

  // With every workspace holding its pane, nothing is added.
  writeFile(tmp / "workspaces.json",
            R"({"workspaces": [{"workspace": 1, "name": "Board", "window_count": 1},)"
            R"( {"workspace": 2, "name": "Work", "window_count": 1},)"
            R"( {"workspace": 3, "name": "Reply", "window_count": 1},)"
            R"( {"workspace": 4, "name": "Agents", "window_count": 2},)"
            R"( {"workspace": 5, "name": "Project", "window_count": 1},)"
            R"( {"workspace": 6, "name": "Repair", "window_count": 1}]})");
  fs::remove(calls);
  r = board({"--folder", folder.string()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(recorded(), (std::vector<std::string>{"list-workspaces -s shop --json"}));
}

// --replace opens a fresh pane on every workspace, then closes the old
// panes, this script's own pane last.
TEST_F(BoardScript, ReplaceBuildsEverythingAnew) {
  writeFile(tmp / "workspaces.json",
            R"({"workspaces": [{"workspace": 1, "name": "Board", "window_count": 1},)"
            R"( {"workspace": 2, "name": "Work", "window_count": 1},)"
            R"( {"workspace": 3, "name": "Reply", "window_count": 1}]})");
  auto r = board({"--folder", folder.string(), "--replace"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(recorded(), (std::vector<std::string>{
                            "list-workspaces -s shop --json",
                            "list-windows -s shop --json",
                            pane("Board", 1, "board"),
                            pane("Work", 2, "work"),
                            pane("Reply", 3, "reply"),
                            "rename-workspace 4 Agents -s shop",
                            pane("Agents", 4, "agents"),
                            "rename-workspace 5 Project -s shop",
                            pane("Project", 5, "project"),
                            "rename-workspace 6 Repair -s shop",
                            pane("Repair", 6, "repair"),
                            "close-window w-9 -s shop",
                            "close-window w-4 -s shop",
                            "close-window me -s shop",
                        }));
}

// --replace closes only the layout's own panes: those on its workspaces that
// carry their workspace's name or none. A tool pane opened beside a screen,
// and every pane of another workspace, stays.
TEST_F(BoardScript, ReplaceClosesOnlyTheLayoutsPanes) {
  writeFile(tmp / "workspaces.json",
            R"({"workspaces": [{"workspace": 1, "name": "Board", "window_count": 1},)"
            R"( {"workspace": 2, "name": "Work", "window_count": 3},)"
            R"( {"workspace": 4, "name": "Notes", "window_count": 1},)"
            R"( {"workspace": 5, "name": "", "window_count": 1}]})");
  writeFile(tmp / "windows.json", R"({"windows": [{"window_id": "board-1", "workspace": 1},)"
                                  R"( {"window_id": "work-1", "workspace": 2, "title": "Work"},)"
                                  R"( {"window_id": "git-1", "workspace": 2, "title": "lazygit"},)"
                                  R"( {"window_id": "me", "workspace": 2, "title": "shell"},)"
                                  R"( {"window_id": "notes-1", "workspace": 4, "title": "Board"},)"
                                  R"( {"window_id": "other-1", "workspace": 5}]})");
  auto r = board({"--folder", folder.string(), "--replace"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> closed;
  for (const auto& call : recorded())
    if (call.starts_with("close-window ")) closed.push_back(call);
  EXPECT_EQ(closed, (std::vector<std::string>{"close-window board-1 -s shop",
                                              "close-window work-1 -s shop"}));
}

// A tuios call that does not answer is stopped after the harness's 10
// seconds, and said so.
TEST_F(BoardScript, AHungTuiosIsStopped) {
  writeFile(tmp / "workspaces.json", R"({"workspaces": []})");
  auto r = board({"--folder", folder.string()}, {"TUIOS_FAKE_HANG=new-window"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(
      r.output.ends_with("board: cannot open the Board pane: tuios did not answer within 10 "
                         "seconds\n"))
      << r.output;
}

// What tuios answers is data: a pane count that bash arithmetic would run
// (an array subscript holding a command) counts as no panes, and names are
// never run either.
TEST_F(BoardScript, AnswersAreNeverRun) {
  writeFile(
      tmp / "workspaces.json",
      R"j({"workspaces": [{"workspace": 1, "name": "Board", "window_count": "a[$(touch pwned)]"},)j"
      R"j( {"workspace": 2, "name": "", "window_count": "b[$(touch pwned)]"},)j"
      R"j( {"workspace": 3, "name": "$(touch pwned)", "window_count": 1}]})j");
  auto r = board({"--folder", folder.string()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(root / "pwned"));
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  auto calls = recorded();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], pane("Board", 1, "board"));
}

// Outside a pane, without a project file, or when tuios cannot answer: one
// line and status 1.
TEST_F(BoardScript, Refusals) {
  writeFile(tmp / "workspaces.json", R"({"workspaces": []})");
  struct refusal {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string says;
    int status;
  };
  const std::vector<refusal> cases = {
      {{"--folder", folder.string()},
       {"TUIOS_SESSION="},
       "board: this is not running inside a TUIOS pane\n",
       1},
      {{"--folder", tmp.string()},
       {},
       "board: no .harness/harness.toml in " + tmp.string() + ": run bin/office first\n",
       1},
      {{"--folder", folder.string()},
       {"TUIOS_FAKE_FAIL=list-workspaces", "TUIOS_FAKE_FAIL_SAY=no session called shop"},
       "board: cannot ask TUIOS for the workspaces of shop: no session called shop\n",
       1},
      {{"--folder", folder.string()},
       {"TUIOS_FAKE_FAIL=new-window", "TUIOS_FAKE_FAIL_SAY=the server went away"},
       "board: cannot open the Board pane: the server went away\n",
       1},
      {{}, {}, "board: no folder given: use --folder FOLDER (board -h tells how)\n", 2},
  };
  for (const auto& c : cases) {
    fs::remove(calls);
    auto r = board(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(r.output.ends_with(c.says)) << r.output;
  }
  fs::remove(calls);
  board({"--folder", folder.string()}, {"TUIOS_SESSION="});
  EXPECT_FALSE(fs::exists(calls)) << "no tuios call outside a pane";
}

}  // namespace
