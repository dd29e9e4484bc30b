// bin/board laying out a project's TUIOS session through the fake tuios,
// which records every call: only what is missing, everything anew with
// --replace, and nothing at all with neither TUIOS nor tmux. Then the same
// layout as a tmux session, on a tmux server of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/support/files.hpp"
#include "tests/support/privatetmux.hpp"
#include "tests/support/scripts.hpp"
#include "tui/base/text.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// A search path like the test's own without `program`: a folder of links to
// every other command of its folders, made in `folder`.
std::string pathWithout(const fs::path& folder, const std::string& program) {
  fs::create_directories(folder);
  const char* inherited = std::getenv("PATH");
  for (const auto& dir : base::split(inherited != nullptr ? inherited : "", ":")) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) continue;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      auto name = entry.path().filename();
      if (name == program || fs::exists(folder / name)) continue;
      fs::create_symlink(entry.path(), folder / name, ec);
    }
  }
  return folder.string();
}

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

// With neither TUIOS nor tmux, without a project file, or when tuios cannot
// answer: one line and status 1.
TEST_F(BoardScript, Refusals) {
  writeFile(tmp / "workspaces.json", R"({"workspaces": []})");
  const std::string noTmux = "PATH=" + fakes.string() + ":" + pathWithout(tmp / "path", "tmux");
  struct refusal {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string says;
    int status;
  };
  const std::vector<refusal> cases = {
      {{"--folder", folder.string()},
       {"TUIOS_SESSION=", noTmux},
       "board: this is not running inside a TUIOS pane, and tmux is not installed\n",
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
  board({"--folder", folder.string()}, {"TUIOS_SESSION=", noTmux});
  EXPECT_FALSE(fs::exists(calls)) << "no tuios call outside a pane";
}

// The same project laid out in tmux, on a server of the test's own whose
// panes inherit the scripts' environment (the stand-in as control plane);
// bin/board runs as from the server's first pane.
class BoardTmux : public testsupport::scriptsFixture {
 protected:
  void SetUp() override {
    scriptsFixture::SetUp();
    if (!base::lookPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    projectFile("shop");
    tmux = std::make_unique<testsupport::privateTmux>(tmp, scriptEnv());
    ASSERT_TRUE(tmux->started());
  }

  void projectFile(const std::string& session) {
    fs::create_directories(folder / ".harness");
    writeFile(folder / ".harness/harness.toml",
              fmt::format("session = \"{}\"\n\n[orvane]\nproject = \"p1\"\n", session));
  }

  testsupport::scriptRun board(const std::vector<std::string>& args,
                               std::vector<std::string> env = {}) {
    auto inside = tmux->inside();
    inside.push_back("TUIOS_SESSION=");
    env.insert(env.begin(), inside.begin(), inside.end());
    return runIn(root.path(), "board", args, env);
  }

  // Each pane of `session` as `format` shows it, in window order.
  std::vector<std::string> panes(const std::string& format,
                                 const std::string& session = "shop") const {
    return tmux->lines({"list-panes", "-s", "-t", "=" + session, "-F", format});
  }

  // Each pane of the session: its pane id and the process running in it.
  std::map<std::string, std::string> processes() const {
    std::map<std::string, std::string> out;
    for (const auto& line : panes("#{pane_id} #{pane_pid}")) {
      auto at = line.find(' ');
      out[line.substr(0, at)] = line.substr(at + 1);
    }
    return out;
  }

  // The pane of the window `name` marked as the screen `screen`'s.
  std::string screenPane(const std::string& name, const std::string& screen) const {
    for (const auto& line : panes("#{window_name} #{@harness-screen} #{pane_id}"))
      if (line.starts_with(name + " " + screen + " ")) return line.substr(line.rfind(' ') + 1);
    return "";
  }

  // What the six windows hold: name, screen mark, working folder, command.
  std::vector<std::string> layout() const {
    std::vector<std::string> out;
    std::string here = fs::canonical(folder).string();
    for (std::string_view entry : {"Board:board", "Work:work", "Reply:reply", "Agents:agents",
                                   "Project:project", "Repair:repair"}) {
      auto name = std::string(entry.substr(0, entry.find(':')));
      auto screen = std::string(entry.substr(entry.find(':') + 1));
      out.push_back(fmt::format("{} {} {} {}/harness -screen {} -folder {}{}", name, screen, here,
                                HARNESS_BIN_DIR, screen, here,
                                screen == "board" ? " -project p1" : ""));
    }
    return out;
  }

  // Whether every pane of the session has drawn something: its screen runs.
  bool everyScreenDrawn() const {
    for (const auto& pane : panes("#{pane_id}")) {
      auto shown = tmux->tmux({"capture-pane", "-p", "-t", pane}).value_or("");
      if (base::trimSpace(shown).empty()) return false;
    }
    return true;
  }

  const fs::path& folder = project;
  std::unique_ptr<testsupport::privateTmux> tmux;
  const std::string paneFormat =
      "#{window_name} #{@harness-screen} #{pane_current_path} #{pane_start_command}";
};

// A first run makes the session with a window per screen, each running its
// screen in the project folder; a second run changes nothing.
TEST_F(BoardTmux, MakesEveryWindowOnce) {
  auto r = board({"--folder", folder.string()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.lastLine(), "the layout of shop is complete") << r.output;
  EXPECT_EQ(panes(paneFormat), layout());
  EXPECT_TRUE(testsupport::privateTmux::waitFor([&] { return everyScreenDrawn(); }))
      << "a screen did not start";
  EXPECT_EQ(panes(paneFormat), layout()) << "a screen ended";

  auto before = processes();
  r = board({"--folder", folder.string()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.lineWith("Repair:"), "Repair: already there") << r.output;
  EXPECT_EQ(processes(), before);
}

// --replace restarts each screen in its own pane, its own pane last, and adds
// the screen to a window of its name that has lost it; tool panes and other
// windows keep running.
TEST_F(BoardTmux, ReplaceRestartsOnlyTheScreens) {
  ASSERT_EQ(board({"--folder", folder.string()}).status, 0);
  ASSERT_TRUE(tmux->tmux({"new-window", "-d", "-t", "=shop:", "-n", "Notes", "sh"}));
  auto tool =
      tmux->tmux({"split-window", "-d", "-P", "-F", "#{pane_id}", "-t", "=shop:=Work", "sh"});
  ASSERT_TRUE(tool);
  auto agentsTool =
      tmux->tmux({"split-window", "-d", "-P", "-F", "#{pane_id}", "-t", "=shop:=Agents", "sh"});
  ASSERT_TRUE(agentsTool);
  ASSERT_TRUE(tmux->tmux({"kill-pane", "-t", screenPane("Agents", "agents")}));
  std::string own = screenPane("Board", "board");
  auto before = processes();

  auto r = board({"--folder", folder.string(), "--replace"}, {"TMUX_PANE=" + own});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.lastLine(), "the layout of shop is complete") << r.output;
  EXPECT_EQ(r.lineWith("Agents:"), "Agents: added beside the panes of its window") << r.output;
  EXPECT_EQ(r.lineWith("Board:"), "") << "its own pane is restarted after the closing line";

  auto after = processes();
  for (const auto& [name, screen] : std::vector<std::pair<std::string, std::string>>{
           {"Board", "board"}, {"Work", "work"}, {"Repair", "repair"}}) {
    auto pane = screenPane(name, screen);
    ASSERT_TRUE(before.contains(pane)) << name << " keeps its pane";
    EXPECT_NE(after[pane], before[pane]) << name << " runs anew";
  }
  for (const auto& pane : {base::trimSpace(*tool), base::trimSpace(*agentsTool)})
    EXPECT_EQ(after[std::string(pane)], before[std::string(pane)]) << "a tool pane keeps running";
  auto notes = panes("#{window_name} #{pane_pid}");
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                          [](const std::string& l) { return l.starts_with("Notes "); }),
            1);
  EXPECT_EQ(after.size(), before.size() + 1) << "one screen pane added, none closed";
  EXPECT_FALSE(screenPane("Agents", "agents").empty());
}

// The session is found by its exact name, never as the prefix of another;
// a name holding shell characters reaches tmux as one argument, spelt as
// tmux spells it.
TEST_F(BoardTmux, SessionNamesAreTakenAsTheyStand) {
  ASSERT_TRUE(tmux->tmux({"new-session", "-d", "-s", "shopping", "sh"}));
  struct naming {
    std::string inFile;
    std::string inTmux;
  };
  for (const auto& c : std::vector<naming>{
           {"shop", "shop"}, {"it's a.b $(touch pwned);x", "it's a_b $(touch pwned);x"}}) {
    projectFile(c.inFile);
    auto r = board({"--folder", folder.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.lastLine(), "the layout of " + c.inTmux + " is complete");
    EXPECT_EQ(panes("#{window_name}", c.inTmux),
              (std::vector<std::string>{"Board", "Work", "Reply", "Agents", "Project", "Repair"}))
        << c.inFile;
  }
  EXPECT_EQ(panes("#{window_name}", "shopping").size(), 1u);
  for (const auto& dir : {root.path(), folder, home, tmp})
    EXPECT_FALSE(fs::exists(dir / "pwned")) << dir;
}

// Inside a TUIOS pane TUIOS is used, whatever tmux there is.
TEST_F(BoardTmux, TuiosWinsOverTmux) {
  fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/tuios", fakes / "tuios");
  writeFile(tmp / "workspaces.json", R"({"workspaces": []})");
  auto r = board(
      {"--folder", folder.string()},
      {"TUIOS_SESSION=shop", "TUIOS_PANE_ID=me", "TUIOS_FAKE_RECORD=" + (tmp / "calls").string(),
       "TUIOS_FAKE_WORKSPACES=" + (tmp / "workspaces.json").string()});
  ASSERT_EQ(r.status, 0) << r.output;
  auto calls = testsupport::recordedCalls(tmp / "calls");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], (std::vector<std::string>{"list-workspaces", "-s", "shop", "--json"}));
  EXPECT_TRUE(panes("#{pane_id}").empty()) << "no tmux session made";
}

}  // namespace
