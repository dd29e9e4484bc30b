/*
 * Tests the TUIOS pane helpers by putting a fake tuios first on PATH, with its answers read from
 * JSON files named in environment variables, and then checking both the results and the exact
 * sequence of recorded calls. The Tuios fixture builds a temporary root and writes the windows and
 * workspaces answers. It stacks scopedEnv guards that TearDown unwinds. Tests then drive
 * currentWorkspace, openTool, switchWorkspace, layoutRows, listSessions, killSession and
 * switchSession against that fake. Pure helpers (workspaceOf, parseWorkspaces, switchSessionJson,
 * switchHost, toolMenu) are checked without it. Any text from tuios that reaches the screen is
 * expected to lose its control sequences and come out as one line.
 */
#include "tui/local/toolpane.hpp"
#include "tui/ui/widgets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/support/files.hpp"
#include "tests/support/view.hpp"
#include "tui/local/rebuild.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using testsupport::plain;
using testsupport::readFile;
using testsupport::scopedEnv;
using testsupport::writeFile;

using argv = std::vector<std::string>;

// Polls every 10 ms for up to 10 s, then checks once more after the deadline, so a condition that
// turns true right at the end still passes. Tests need this because openTool returns before
// new-window is recorded and before the tool log is written.
bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The window id w-2 appears twice, in workspace 2 and then in workspace 5, so the workspace
// reported for this pane must come from the first match, "2".
const std::string windowsJSON =
    R"({"windows":[{"window_id":"w-1","workspace":1},{"window_id":"w-2","workspace":2},)"
    R"({"window_id":"w-2","workspace":5}]})";

// The names differ only by case ("reply") or by a longer prefix ("Reply board"), so an exact
// lookup of "Reply" finds only workspace 6.
const std::string workspacesJSON =
    R"({"workspaces":[{"workspace":1,"name":"Board","window_count":2},)"
    R"({"workspace":3,"name":"reply","window_count":1},)"
    R"({"workspace":4,"name":"Reply board","window_count":1},)"
    R"({"workspace":6,"name":"Reply","window_count":1}]})";

// A TUIOS pane "w-2" in session "proj", with the fake tuios first on PATH
// and every call it gets recorded.
class Tuios : public ::testing::Test {
 protected:
  // Putting tests/fakes ahead of the inherited PATH makes "tuios" resolve to the fake. The fail
  // and status variables are cleared so a value from the outer environment cannot make calls fail.
  // sessions.json is not written here, so each session test writes its own answer.
  void SetUp() override {
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "home");
    writeFile(root / "windows.json", windowsJSON);
    writeFile(root / "workspaces.json", workspacesJSON);
    const char* path = std::getenv("PATH");
    set("PATH", std::string(HARNESS_SOURCE_DIR) + "/tests/fakes:" + (path ? path : ""));
    set("TMPDIR", (root / "tmp").string());
    set("HOME", (root / "home").string());
    set("TUIOS_SESSION", "proj");
    set("TUIOS_PANE_ID", "w-2");
    set("TUIOS_FAKE_RECORD", (root / "record").string());
    set("TUIOS_FAKE_WINDOWS", (root / "windows.json").string());
    set("TUIOS_FAKE_WORKSPACES", (root / "workspaces.json").string());
    set("TUIOS_FAKE_SESSIONS", (root / "sessions.json").string());
    set("TUIOS_FAKE_STATUS", std::nullopt);
    set("TUIOS_FAKE_FAIL", std::nullopt);
    set("TUIOS_FAKE_FAIL_SAY", std::nullopt);
  }
  // Newest first, so a variable set twice gets back the value it had before.
  void TearDown() override {
    while (!envs.empty()) envs.pop_back();
  }

  // Each call pushes a new guard, even for a name already set, so an override later in a test
  // stacks on the earlier one instead of replacing it.
  void set(const char* name, std::optional<std::string> value) { envs.emplace_back(name, value); }

  // Every tuios call so far, arguments without the command name.
  std::vector<argv> calls() const { return testsupport::recordedCalls(root / "record"); }

  // Keeps only the first argument of each call, or "" for a call with none, so tests can check
  // call order without spelling out every argument.
  std::vector<std::string> subcommands() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.empty() ? "" : c[0]);
    return out;
  }

  // True as soon as any recorded call has sub as its first argument, whatever came after it.
  bool called(const std::string& sub) const {
    for (const auto& c : calls()) {
      if (!c.empty() && c[0] == sub) return true;
    }
    return false;
  }

  // root is initialised from tempDir, so tempDir must stay declared above it.
  testsupport::tempFolder tempDir{"toolpane-test"};
  const fs::path root = tempDir.path();
  std::deque<scopedEnv> envs;  // never moved: each restores its own variable
};

// An empty value counts the same as an unset one. With TMUX and TMUX_PANE also removed, no backend
// is found. All three entry points must then fail with the same message before starting tuios or
// writing a tool log.
TEST_F(Tuios, OutsideTuiosNothingRuns) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, "w-2"}, {"proj", std::nullopt}, {"", "w-2"}, {"proj", ""}};
  for (const auto& [session, pane] : cases) {
    scopedEnv s("TUIOS_SESSION", session);
    scopedEnv p("TUIOS_PANE_ID", pane);
    scopedEnv t("TMUX", std::nullopt);
    scopedEnv tp("TMUX_PANE", std::nullopt);
    const std::string want = "this is not running inside a TUIOS pane or a tmux session";
    auto where = tui::currentWorkspace();
    ASSERT_FALSE(where);
    EXPECT_EQ(where.error(), want);
    auto opened = tui::openTool(root.string(), "shell");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), want);
    auto switched = tui::switchWorkspace("Reply");
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(), want);
  }
  // The record file only appears once the fake has run, so its absence proves no call was made.
  EXPECT_FALSE(fs::exists(root / "record"));
  EXPECT_FALSE(fs::exists(tui::toolLogPath()));
}

// Anything short of an exact, case-sensitive id with an integer workspace gives "". A later entry
// whose window_id is a number empties the whole answer, even though w-1 matched before it. A
// fractional or quoted workspace, a top-level array or broken JSON also gives "".
TEST(WorkspaceOf, ReadsTheListWindowsAnswer) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {windowsJSON, "w-1", "1"},
      {windowsJSON, "w-2", "2"},  // the first window of that id
      {windowsJSON, "w", ""},
      {windowsJSON, "W-1", ""},
      {R"({"windows":[{"window_id":"w-1","workspace":12,"title":"x"}],"other":true})", "w-1", "12"},
      {R"({"windows":null})", "w-1", ""},
      {R"({"windows":[{"window_id":"w-1","workspace":"1"}]})", "w-1", ""},
      {R"({"windows":[{"window_id":"w-1","workspace":1},{"window_id":7}]})", "w-1", ""},
      {R"({"windows":[{"window_id":"w-1","workspace":1.5}]})", "w-1", ""},
      {R"([{"window_id":"w-1","workspace":1}])", "w-1", ""},
      {"not json", "w-1", ""},
      {"", "w-1", ""},
  };
  for (const auto& [raw, pane, want] : cases) {
    EXPECT_EQ(tui::workspaceOf(raw, pane), want) << raw << " / " << pane;
  }
}

// The same fixture is reused for each failure. A pane id missing from the layout gives its own
// message. A nonzero exit status from the fake is reported ahead of that lookup.
TEST_F(Tuios, CurrentWorkspaceAsksTuios) {
  auto where = tui::currentWorkspace();
  ASSERT_TRUE(where) << where.error();
  EXPECT_EQ(where->session, "proj");
  EXPECT_EQ(where->workspace, "2");
  EXPECT_THAT(calls(), ElementsAre(argv{"list-windows", "-s", "proj", "--json"}));

  set("TUIOS_PANE_ID", "w-9");
  auto missing = tui::currentWorkspace();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "this pane is not in the layout TUIOS reports");

  set("TUIOS_FAKE_STATUS", "2");
  auto failed = tui::currentWorkspace();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot ask TUIOS where this pane is: exit status 2");

  set("PATH", (root / "tmp").string());
  auto absent = tui::currentWorkspace();
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(),
            "cannot ask TUIOS where this pane is: "
            "exec: \"tuios\": executable file not found in $PATH");
}

// Tool names are not case-folded, and an unknown name is refused before tuios is asked anything.
TEST_F(Tuios, ToolNamesMatchExactly) {
  auto opened = tui::openTool(root.string(), "Shell");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no tool called \"Shell\"");
  EXPECT_FALSE(fs::exists(root / "record"));
}

TEST_F(Tuios, OpenToolStartsANewWindowBesideThisPane) {
  const std::string folder = (root / "my project $(touch gotcha)").string();
  ASSERT_TRUE(tui::openTool(folder, "ocr"));
  ASSERT_TRUE(eventually([&] { return called("new-window"); }));
  // The tool runs under /bin/sh -c with user and system bin folders put ahead of PATH. It then
  // waits for Enter, so its last output stays visible after it exits.
  const std::string script =
      "export PATH=\"$HOME/.local/bin:$HOME/.nix-profile/bin:/run/current-system/sw/bin:"
      "/etc/profiles/per-user/$USER/bin:$PATH\"; "
      "ocr review --color never; printf '\\npress enter to close\\n'; read -r _";
  // openTool first asks list-windows for this pane's workspace ("2" for w-2), then opens the named
  // window in that same session and workspace.
  EXPECT_THAT(calls(), ElementsAre(argv{"list-windows", "-s", "proj", "--json"},
                                   argv{"new-window", "ocr", "-s", "proj", "--workspace", "2",
                                        "--cwd", folder, "--", "/bin/sh", "-c", script}));
  EXPECT_FALSE(fs::exists(fs::current_path() / "gotcha"));
  // The tool log is expected to hold exactly these two lines once the new window reports ready.
  EXPECT_TRUE(eventually(
      [&] { return readFile(tui::toolLogPath()) == "new-window ocr\nocr pane ready\n"; }));
}

// The second open replaces the log rather than appending to it. Each open repeats its own
// list-windows lookup.
TEST_F(Tuios, TheToolLogHoldsOnlyTheLastTool) {
  const std::string folder = root.string();
  ASSERT_TRUE(tui::openTool(folder, "lazygit"));
  ASSERT_TRUE(eventually(
      [&] { return readFile(tui::toolLogPath()) == "new-window lazygit\nlazygit pane ready\n"; }));
  ASSERT_TRUE(tui::openTool(folder, "pi resume"));
  EXPECT_TRUE(eventually([&] {
    return readFile(tui::toolLogPath()) == "new-window pi resume\npi resume pane ready\n";
  }));
  EXPECT_THAT(subcommands(),
              ElementsAre("list-windows", "new-window", "list-windows", "new-window"));
}

// When the layout lookup fails, openTool stops after list-windows and never reaches new-window.
TEST_F(Tuios, OpenToolWithoutATuiosPaneLayout) {
  set("TUIOS_PANE_ID", "w-9");
  auto opened = tui::openTool(root.string(), "nvim");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "this pane is not in the layout TUIOS reports");
  EXPECT_THAT(subcommands(), ElementsAre("list-windows"));
}

// The pane's session comes from TUIOS_SESSION, and list-windows is still run first. Workspaces are
// then listed, and the exact name "Reply" selects number 6.
TEST_F(Tuios, SwitchWorkspaceByExactName) {
  ASSERT_TRUE(tui::switchWorkspace("Reply"));
  EXPECT_THAT(calls(), ElementsAre(argv{"list-windows", "-s", "proj", "--json"},
                                   argv{"list-workspaces", "-s", "proj", "--json"},
                                   argv{"select-workspace", "6", "-s", "proj"}));
}

// TUIOS_FAKE_FAIL names the subcommand the fake fails, and such a failure comes back as a bare
// "exit status 1". The answer is restored before the last step so that listing succeeds and only
// select-workspace fails.
TEST_F(Tuios, SwitchWorkspaceFailures) {
  writeFile(root / "workspaces.json",
            R"({"workspaces":[{"workspace":3,"name":"reply","window_count":1},)"
            R"({"workspace":4,"name":"Reply board","window_count":1}]})");
  auto none = tui::switchWorkspace("Reply");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no workspace called \"Reply\"");
  EXPECT_FALSE(called("select-workspace"));

  // A single entry with a quoted workspace number makes the whole answer unreadable here, while
  // parseWorkspaces below just skips entries it cannot use.
  writeFile(root / "workspaces.json", R"({"workspaces":[{"workspace":"6","name":"Reply"}]})");
  auto unreadable = tui::switchWorkspace("Reply");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "tuios list-workspaces gave an unreadable answer");
  EXPECT_FALSE(called("select-workspace"));

  set("TUIOS_FAKE_FAIL", "list-workspaces");
  auto listing = tui::switchWorkspace("Reply");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), "exit status 1");

  writeFile(root / "workspaces.json", workspacesJSON);
  set("TUIOS_FAKE_FAIL", "select-workspace");
  auto selecting = tui::switchWorkspace("Reply");
  ASSERT_FALSE(selecting);
  EXPECT_EQ(selecting.error(), "exit status 1");
}

// parseWorkspaces scans text instead of parsing JSON. A name stops at its first comma, so "Reply,
// notes" gives "Reply". Workspace 0 and entries without a number are dropped, while "12x" still
// yields 12. That leaves four of the six rows: 1, 2, 3 and 12.
TEST(ParseWorkspaces, ScansTheText) {
  const std::string raw =
      "{\"workspaces\": [\n"
      "  {\"workspace\": 1, \"name\": \"Board\", \"window_count\": 3},\n"
      "  {\"workspace\":2,\"name\":\"Reply, notes\",\"window_count\":1},\n"
      "  {\"workspace\":3,\"name\":\"\",\"window_count\":0},\n"
      "  {\"workspace\":0,\"name\":\"zero\",\"window_count\":4},\n"
      "  {\"name\":\"no number\",\"window_count\":4},\n"
      "  {\"workspace\":12x,\"window_count\":2}\n"
      "]}";
  auto rows = tui::parseWorkspaces(raw);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[0].name, "Board");
  EXPECT_EQ(rows[0].panes, 3);
  EXPECT_EQ(rows[1].name, "Reply");  // cut at the comma
  EXPECT_EQ(rows[1].panes, 1);
  EXPECT_EQ(rows[2].number, 3);
  EXPECT_EQ(rows[2].panes, 0);
  EXPECT_EQ(rows[3].number, 12);
  EXPECT_EQ(rows[3].panes, 2);
  // Text with no workspace entries gives an empty list, not an error.
  EXPECT_THAT(tui::parseWorkspaces("not json at all"), IsEmpty());

  // Names are shown: only their printable text is kept.
  auto odd =
      tui::parseWorkspaces("{\"workspace\":1,\"name\":\"Re\x1b[2Jply\x07\t\",\"window_count\":1}");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].name, "Reply");
}

// layoutRows uses the session it is given, not TUIOS_SESSION, and skips list-windows.
TEST_F(Tuios, LayoutRowsRunListWorkspaces) {
  auto rows = tui::layoutRows("other");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 4u);
  EXPECT_THAT(calls(), ElementsAre(argv{"list-workspaces", "-s", "other", "--json"}));
  set("TUIOS_FAKE_STATUS", "1");
  auto failed = tui::layoutRows("other");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "exit status 1");
}

// Rows from all hosts are sorted by last_active, newest first: 5000, 4000, 3000, 1000. A session
// on another host counts as attached even when its answer says false. The session named in the
// argument is marked isProtected.
TEST_F(Tuios, SessionsMostRecentFirst) {
  writeFile(root / "sessions.json", R"({"hosts":[
    {"host":"local","sessions":[
      {"name":"old","window_count":1,"last_active":1000,"attached":false},
      {"name":"proj","window_count":4,"last_active":3000,"attached":false},
      {"name":"here","window_count":2,"last_active":5000,"attached":true}]},
    {"host":"box","sessions":[
      {"name":"remote","window_count":3,"last_active":4000,"attached":false}]}]})");
  auto rows = tui::listSessions("proj");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "here");
  EXPECT_TRUE(rows[0].attached);
  EXPECT_EQ(rows[0].panes, 2);
  EXPECT_EQ(rows[1].name, "remote");
  EXPECT_TRUE(rows[1].attached);  // on another machine
  EXPECT_EQ(rows[2].name, "proj");
  EXPECT_TRUE(rows[2].isProtected);
  EXPECT_FALSE(rows[2].attached);
  EXPECT_EQ(rows[3].name, "old");
  EXPECT_FALSE(rows[3].attached || rows[3].isProtected);
  EXPECT_EQ(rows[3].lastUsed, base::Time(std::chrono::seconds(1000)));
  EXPECT_THAT(calls().back(), ElementsAre("ls", "--all-hosts", "--json"));
}

TEST_F(Tuios, SessionsNoneOnFailure) {
  const std::vector<std::string> answers = {
      "", "[]", "not json", R"({"hosts":[{"host":"local","sessions":[{"name":1}]}]})",
      R"({"hosts":[{"host":"local","sessions":[{"name":"a","attached":"yes"}]}]})"};
  for (const auto& raw : answers) {
    writeFile(root / "sessions.json", raw);
    EXPECT_THAT(tui::listSessions("proj"), IsEmpty()) << raw;
  }
  writeFile(root / "sessions.json",
            R"({"hosts":[{"host":"local","sessions":[{"name":"a","last_active":1}]}]})");
  EXPECT_EQ(tui::listSessions("proj").size(), 1u);
  set("TUIOS_FAKE_STATUS", "1");
  EXPECT_THAT(tui::listSessions("proj"), IsEmpty());
}

// The OSC title sequence is dropped along with its text, up to the BEL, and so is the lone 0x9b
// byte. Cleaning happens before the protected check, so the cleaned "proj" still matches.
TEST_F(Tuios, SessionNamesAreCleaned) {
  writeFile(root / "sessions.json",
            R"({"hosts":[{"host":"local","sessions":[
                {"name":"we\u001b]2;PWNED\u0007b","last_active":2},
                {"name":"pr\u009boj\u0007","last_active":1}]}]})");
  auto rows = tui::listSessions("proj");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "web");
  EXPECT_EQ(rows[1].name, "proj");
  EXPECT_TRUE(rows[1].isProtected);
}

// On failure, the fake's output is trimmed of surrounding whitespace and appended after the exit
// status.
TEST_F(Tuios, KillSessionQuotesTheOutput) {
  ASSERT_TRUE(tui::killSession("old"));
  EXPECT_THAT(calls().back(), ElementsAre("kill-session", "old"));

  set("TUIOS_FAKE_FAIL", "kill-session:gone");
  set("TUIOS_FAKE_FAIL_SAY", "  no session called gone \n");
  auto failed = tui::killSession("gone");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not kill \"gone\": exit status 1 no session called gone");

  // What tuios says ends up on a screen: one line, nothing that acts on it.
  set("TUIOS_FAKE_FAIL_SAY", "no \x1b]2;PWNED\x07session\nhere\x1b[2J");
  EXPECT_EQ(tui::killSession("gone").error(),
            "could not kill \"gone\": exit status 1 no session here");
  set("TUIOS_FAKE_FAIL", "call");
  EXPECT_EQ(tui::switchSession("web", "").error(),
            "could not switch to \"web\": exit status 1 no session here");
}

// TUIOS_FAKE_HANG makes the named subcommand hang. With a 300 ms deadline each call is killed and
// reported as "signal: killed". The 5 s bound shows that the deadline ended the calls, not the
// fake.
TEST_F(Tuios, AHungCallIsKilledAtItsDeadline) {
  using std::chrono::milliseconds;
  set("TUIOS_FAKE_HANG", "kill-session");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(tui::killSession("old", milliseconds(300)).error(),
            "could not kill \"old\": signal: killed");
  set("TUIOS_FAKE_HANG", "call");
  EXPECT_EQ(tui::switchSession("web", "", milliseconds(300)).error(),
            "could not switch to \"web\": signal: killed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Keys come out sorted, so host precedes name. An empty host is left out, and quotes in the name
// are escaped.
TEST(SwitchSession, JsonKeysSorted) {
  EXPECT_EQ(tui::switchSessionJson("web", ""), R"({"name":"web"})");
  EXPECT_EQ(tui::switchSessionJson("web", "box"), R"({"host":"box","name":"web"})");
  EXPECT_EQ(tui::switchSessionJson("a \"b\"", ""), R"({"name":"a \"b\""})");
}

// An empty row host, this machine's name, or the short form of it ("box" for "box.lan") gives "".
// Any other row host is returned as is, even when this machine's name is the short form of it.
TEST(SwitchSession, HostOnlyForAnotherMachine) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "box.lan", ""},           {"box.lan", "box.lan", ""},    {"box", "box.lan", ""},
      {"other", "box.lan", "other"}, {"box.lan", "box", "box.lan"},
  };
  for (const auto& [row, host, want] : cases) {
    EXPECT_EQ(tui::switchHost(row, host), want) << row << " on " << host;
  }
}

// Switching to a session on localHostName() sends no host key. A session elsewhere sends its host.
TEST_F(Tuios, SwitchSessionCallsTuios) {
  ASSERT_TRUE(tui::switchSession("web", tui::localHostName()));
  ASSERT_TRUE(tui::switchSession("api", "elsewhere"));
  EXPECT_THAT(calls(),
              ElementsAre(argv{"call", "switch-session", R"({"name":"web"})"},
                          argv{"call", "switch-session", R"({"host":"elsewhere","name":"api"})"}));

  set("TUIOS_FAKE_FAIL", "call");
  set("TUIOS_FAKE_FAIL_SAY", "unknown host elsewhere");
  auto failed = tui::switchSession("api", "elsewhere");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not switch to \"api\": exit status 1 unknown host elsewhere");
}

// Index 2 is expected to highlight "hunk". Each tool's name and about text must appear, with the
// rows in the order of tui::tools.
TEST(ToolMenu, MarksTheHighlightedToolInTableOrder) {
  const std::string menu = plain(tui::toolMenu(2, 100, 30));
  EXPECT_NE(menu.find(" open a tool pane here "), std::string::npos);
  std::size_t last = 0;
  for (const auto& t : tui::tools) {
    std::string left = (t.name == "hunk" ? "\u25b8 " : "  ") + std::string(t.name);
    std::size_t at = menu.find(left);
    ASSERT_NE(at, std::string::npos) << left;
    EXPECT_GT(at, last) << left;  // rows in table order
    last = at;
    EXPECT_NE(menu.find(std::string(t.about)), std::string::npos) << t.about;
  }
  EXPECT_EQ(menu.find("\u25b8 shell"), std::string::npos);
  // An index past the table highlights nothing rather than failing.
  EXPECT_EQ(plain(tui::toolMenu(9, 100, 30)).find("\u25b8"), std::string::npos);
}

}  // namespace
