// The repair screen as a model: its checks, the session it settles, the
// fold of each load, the keys of every tab and the closing of sessions.
// Where a tool is found is health_test's. The
// control plane is an in-process stand-in on the loopback address; tuios,
// fc-list, the tools and the board script are fakes on a search path of the
// test's own, so nothing on this machine decides an answer.
#include "tui/screens/repair.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/view.hpp"
#include "tui/local/health.hpp"
#include "tui/ui/messages.hpp"
#include "tui/ui/rebuildkey.hpp"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using testsupport::feedBack;
using testsupport::find;
using testsupport::key;
using testsupport::lineWith;
using testsupport::press;
using testsupport::quits;
using testsupport::readFile;
using testsupport::run;
using testsupport::scopedEnv;
using testsupport::screenLines;
using testsupport::writeFile;

using argv = std::vector<std::string>;

// `body` as an executable shell script at `path`.
void script(const fs::path& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Where this machine keeps a basic command.
fs::path systemCommand(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin"}) {
    if (fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
  }
  return fs::path("/bin") / name;
}

const std::vector<std::string> checkNames = {
    "Orvane answers", "project file", "harness binary", "git",      "cmake", "ocr",
    "tuios",          "lazygit",      "hunk",           "Nerd Font"};

// A ready workstation but for hunk: the tools, fc-list, tuios and the board
// script are fakes, and the search path holds only them and the few basic
// commands the fakes use.
class Repair : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& dir : {home, tmp, tools, sysbin, scripts}) fs::create_directories(dir);
    for (const char* cmd : {"cat", "sleep", "cut", "basename"}) {
      fs::create_symlink(systemCommand(cmd), sysbin / cmd);
    }
    for (const char* tool : {"git", "cmake", "ocr", "lazygit"}) script(tools / tool, "exit 0\n");
    fcList("printf '%s\\n' '/f/HackNerdFont-Regular.ttf: Hack Nerd Font:style=Regular'\n");
    fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/sibling", scripts / "board");

    set("PATH", tools.string() + ":" + fakes.string() + ":" + sysbin.string());
    set("HOME", home.string());
    set("TMPDIR", tmp.string());
    set("USER", "repair-test-nobody");
    set("SIBLING_RECORD", (root / "sibling-calls").string());
    set("SIBLING_STATUS", std::nullopt);
    set("TUIOS_FAKE_RECORD", (root / "tuios-calls").string());
    set("TUIOS_FAKE_WORKSPACES", (root / "workspaces.json").string());
    set("TUIOS_FAKE_SESSIONS", (root / "sessions.json").string());
    for (const char* name :
         {"TUIOS_FAKE_STATUS", "TUIOS_FAKE_FAIL", "TUIOS_FAKE_FAIL_SAY", "TUIOS_FAKE_HANG"}) {
      set(name, std::nullopt);
    }
    // A TUIOS pane of the project's session: the manager the calls go to.
    set("TUIOS_SESSION", "proj");
    set("TUIOS_PANE_ID", "w-1");
    writeFile(root / "workspaces.json",
              R"({"workspaces":[{"workspace":1,"name":"Board","window_count":2},)"
              R"({"workspace":2,"name":"Reply","window_count":1}]})");
    sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
        {"name":"proj","window_count":4,"last_active":5000,"attached":false},
        {"name":"old","window_count":1,"last_active":1000,"attached":false}]}]})");
    harnessFile("session = \"proj\"\n\n[orvane]\nproject = \"p1\"\n");

    stand = std::make_unique<testsupport::standinFixture>(
        standin::demoCompany(std::chrono::system_clock::now()));
  }

  void TearDown() override {
    model.reset();
    stand.reset();
    while (!envs.empty()) envs.pop_back();
  }

  void set(const char* name, std::optional<std::string> value) { envs.emplace_back(name, value); }

  void fcList(const std::string& body) const { script(tools / "fc-list", body); }
  void sessionsJSON(const std::string& json) const { writeFile(root / "sessions.json", json); }
  void harnessFile(const std::string& text) const {
    writeFile(project / ".harness" / "harness.toml", text);
  }

  // A repair screen as start-up builds it, 120 × 40, its first load done.
  tui::repairModel& open() {
    model = std::make_unique<tui::repairModel>(stand->client, project.string());
    model->scripts = scripts.string();
    model->update(term::WindowSizeMsg{120, 40});
    feedBack(*model, model->load());
    return *model;
  }

  // The checks by name.
  static std::map<std::string, tui::checkResult> byName(const std::vector<tui::checkResult>& all) {
    std::map<std::string, tui::checkResult> out;
    for (const auto& c : all) out[c.name] = c;
    return out;
  }
  // The checks of a new screen's first load, by name.
  std::map<std::string, tui::checkResult> checksByName() { return byName(open().checks); }

  // Every tuios call so far, arguments without the command name.
  std::vector<argv> tuiosCalls() const { return testsupport::recordedCalls(root / "tuios-calls"); }

  std::vector<argv> tuiosCalls(const std::string& sub) const {
    std::vector<argv> out;
    for (auto& c : tuiosCalls()) {
      if (!c.empty() && c[0] == sub) out.push_back(c);
    }
    return out;
  }

  // The session the last load asked TUIOS for.
  std::string askedSession() const {
    auto calls = tuiosCalls("list-workspaces");
    return calls.empty() || calls.back().size() < 3 ? "" : calls.back()[2];
  }

  testsupport::tempFolder tempDir{"repair-test"};
  const fs::path root = tempDir.path();
  const fs::path home = root / "home";
  const fs::path tmp = root / "tmp";
  const fs::path tools = root / "tools";
  const fs::path sysbin = root / "sysbin";
  const fs::path scripts = root / "program";
  const fs::path project = root / "project";
  const fs::path fakes = fs::path(HARNESS_SOURCE_DIR) / "tests/fakes";
  std::deque<scopedEnv> envs;  // never moved: each restores its own variable
  std::unique_ptr<testsupport::standinFixture> stand;
  std::unique_ptr<tui::repairModel> model;
};

// ---- The checks of a load ----

TEST_F(Repair, TenChecksInOrderOnAReadyWorkstationButForHunk) {
  tui::repairModel& m = open();
  std::vector<std::string> names;
  for (const auto& c : m.checks) names.push_back(c.name);
  EXPECT_EQ(names, checkNames);

  auto checks = byName(m.checks);
  EXPECT_EQ(checks["Orvane answers"].state, "pass");
  EXPECT_EQ(checks["Orvane answers"].detail, "the control plane replied");
  EXPECT_EQ(checks["project file"].state, "pass");
  EXPECT_EQ(checks["project file"].detail, "p1");
  EXPECT_EQ(checks["harness binary"].state, "pass");
  EXPECT_EQ(checks["harness binary"].detail, fs::read_symlink("/proc/self/exe").string());
  for (const char* tool : {"git", "cmake", "ocr", "lazygit"}) {
    EXPECT_EQ(checks[tool].state, "pass") << tool;
    EXPECT_EQ(checks[tool].detail, (tools / tool).string()) << tool;
  }
  EXPECT_EQ(checks["tuios"].detail, (fakes / "tuios").string());
  EXPECT_EQ(checks["hunk"].state, "fail");
  EXPECT_EQ(checks["hunk"].detail, "not found on the path or in the usual places");
  EXPECT_EQ(checks["Nerd Font"].state, "pass");
  EXPECT_EQ(checks["Nerd Font"].detail, "2 font files");
  EXPECT_FALSE(m.err.has_value());
  EXPECT_NE(m.readAt, base::Time{});
  EXPECT_EQ(m.workspaces.size(), 2u);
  EXPECT_EQ(m.sessions.size(), 2u);
}

TEST_F(Repair, AStoppedControlPlaneFailsTheFirstCheckAndTheRestStillRun) {
  stand->server.stop();
  auto refused = stand->client.Health();
  ASSERT_FALSE(refused);
  tui::repairModel& m = open();
  ASSERT_EQ(m.checks.size(), checkNames.size());
  EXPECT_EQ(m.checks[0].state, "fail");
  EXPECT_EQ(m.checks[0].detail, refused.error().message);
  EXPECT_EQ(m.checks[1].state, "pass");
  EXPECT_EQ(m.checks[9].state, "pass");
}

TEST_F(Repair, TheProjectFileCheckAndTheSessionItSettles) {
  struct fileCase {
    std::string name;
    std::optional<std::string> content;  // nullopt: no file
    std::function<void()> instead;       // what stands in the file's place, if anything
    std::string state;
    std::string detail;
    std::string session;
  };
  const fs::path file = project / ".harness" / "harness.toml";
  const std::string is = "the project file .harness/harness.toml is ";
  const std::vector<fileCase> cases = {
      {"names both", "session = \"proj\"\n[orvane]\nproject = \"p1\"\n", nullptr, "pass", "p1",
       "proj"},
      {"no session", "[orvane]\nproject = \"p1\"\n", nullptr, "pass", "p1", "orvane-harness"},
      {"empty session", "session = \"\"\n[orvane]\nproject = \"p1\"\n", nullptr, "pass", "p1",
       "orvane-harness"},
      {"no project", "session = \"proj\"\n", nullptr, "fail", "no orvane project recorded",
       "orvane-harness"},
      {"empty project", "session = \"proj\"\n[orvane]\nproject = \"\"\n", nullptr, "fail",
       "no orvane project recorded", "orvane-harness"},
      {"no file", std::nullopt, nullptr, "fail", "no .harness/harness.toml: run bin/office",
       "orvane-harness"},
      {"a folder", std::nullopt, [&] { fs::create_directories(file); }, "fail", is + "a folder",
       "orvane-harness"},
      {"a FIFO", std::nullopt, [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, "fail",
       is + "a FIFO", "orvane-harness"},
      {"a link that loops", std::nullopt, [&] { fs::create_symlink(file, file); }, "fail",
       is + "a link that loops", "orvane-harness"},
      {"too large", "session = \"proj\"\n#" + std::string(1 << 20, 'x') + "\n", nullptr, "fail",
       is + "larger than 1 MiB", "orvane-harness"},
  };
  for (const auto& c : cases) {
    fs::remove_all(project / ".harness");
    if (c.content) harnessFile(*c.content);
    if (c.instead) {
      fs::create_directories(project / ".harness");
      c.instead();
    }
    auto check = checksByName()["project file"];
    EXPECT_EQ(check.state, c.state) << c.name;
    EXPECT_EQ(check.detail, c.detail) << c.name;
    EXPECT_EQ(askedSession(), c.session) << c.name;
    // The sessions' protected mark follows the same name.
    for (const auto& s : model->sessions) EXPECT_EQ(s.isProtected, s.name == c.session) << c.name;
  }
  EXPECT_THAT(tuiosCalls("list-workspaces").back(),
              ElementsAre("list-workspaces", "-s", "orvane-harness", "--json"));
  EXPECT_THAT(tuiosCalls("ls").back(), ElementsAre("ls", "--all-hosts", "--json"));
}

TEST_F(Repair, TheFontCheckReadsWhateverFcListPrints) {
  struct fontCase {
    std::string name;
    std::optional<std::string> body;  // nullopt: no fc-list at all
    std::string state;
    std::string detail;
  };
  const std::string none = "no Nerd Font installed; icons will be boxes";
  const std::vector<fontCase> cases = {
      {"one line, two mentions",
       "echo '/f/NerdFonts/Hack-Regular.ttf: Hack Nerd Font:style=Regular'\n", "pass",
       "2 font files"},
      {"failing but printing", "echo '/f/a.ttf: FiraCode Nerd Font'\nexit 1\n", "pass",
       "1 font files"},
      {"no icon font", "echo '/f/DejaVuSans.ttf: DejaVu Sans:style=Book'\n", "fail", none},
      {"not installed", std::nullopt, "fail", none},
  };
  for (const auto& c : cases) {
    fs::remove(tools / "fc-list");
    if (c.body) fcList(*c.body);
    auto check = checksByName()["Nerd Font"];
    EXPECT_EQ(check.state, c.state) << c.name;
    EXPECT_EQ(check.detail, c.detail) << c.name;
  }
}

TEST_F(Repair, CheckDetailsFromOutsideAreOneCleanLine) {
  // A search path folder whose name holds an escape sequence and a line break.
  const fs::path odd = root / "odd\x1b[2J\nbin";
  fs::create_directories(odd);
  script(odd / "hunk", "exit 0\n");
  set("PATH", odd.string() + ":" + tools.string() + ":" + fakes.string() + ":" + sysbin.string());
  EXPECT_EQ(checksByName()["hunk"].detail, (root / "odd bin/hunk").string());
}

// ---- Folding loads ----

TEST_F(Repair, ALoadReplacesChecksAndLayoutButKeepsTheLastGoodSessionList) {
  tui::repairModel& m = open();
  ASSERT_EQ(m.sessions.size(), 2u);

  set("TUIOS_FAKE_FAIL", "list-workspaces ls");
  set("TUIOS_FAKE_FAIL_SAY", "no session called proj");
  feedBack(m, m.load());
  EXPECT_EQ(m.err, "exit status 1");
  EXPECT_THAT(m.workspaces, IsEmpty());
  EXPECT_EQ(m.sessions.size(), 2u) << "a failed list keeps the last one";

  set("TUIOS_FAKE_FAIL", std::nullopt);
  sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
      {"name":"new","window_count":1,"last_active":9000,"attached":false}]}]})");
  feedBack(m, m.load());
  EXPECT_FALSE(m.err.has_value()) << "a good load clears the error";
  EXPECT_EQ(m.workspaces.size(), 2u);
  ASSERT_EQ(m.sessions.size(), 1u);
  EXPECT_EQ(m.sessions[0].name, "new");
}

TEST_F(Repair, TicksAreKeptByNameAcrossReloads) {
  tui::repairModel& m = open();
  m.tab = tui::cleanupTab;
  m.sessAt = 1;  // "old", below the project's own session
  press(m, {" "});
  EXPECT_EQ(m.ticked, (std::map<std::string, bool>{{"old", true}}));

  // "old" goes away and comes back: still ticked, now first in the list.
  sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
      {"name":"proj","window_count":4,"last_active":5000,"attached":false}]}]})");
  feedBack(m, m.load());
  EXPECT_EQ(m.tickedCount(), 1);
  EXPECT_EQ(m.sessAt, 0) << "the cursor stays on the list";
  sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
      {"name":"old","window_count":1,"last_active":7000,"attached":false},
      {"name":"proj","window_count":4,"last_active":5000,"attached":false}]}]})");
  feedBack(m, m.load());
  press(m, {"k", " "});
  EXPECT_THAT(m.ticked, IsEmpty()) << "space on the ticked session unticks it";
}

// ---- Sessions: ticking and closing ----

TEST_F(Repair, OnlyALocalUnattachedSessionCanBeTicked) {
  sessionsJSON(R"({"hosts":[
      {"host":"local","sessions":[
        {"name":"here","window_count":2,"last_active":4000,"attached":true},
        {"name":"proj","window_count":4,"last_active":3000,"attached":false},
        {"name":"idle","window_count":1,"last_active":1000,"attached":false}]},
      {"host":"box","sessions":[
        {"name":"remote","window_count":3,"last_active":2000,"attached":false}]}]})");
  tui::repairModel& m = open();
  m.tab = tui::cleanupTab;
  ASSERT_EQ(m.sessions.size(), 4u);
  const std::vector<std::string> order = {"here", "proj", "remote", "idle"};
  for (int i = 0; i < 4; ++i) {
    const std::string& name = order[static_cast<std::size_t>(i)];
    ASSERT_EQ(m.sessions[static_cast<std::size_t>(i)].name, name);
    m.sessAt = i;
    m.killNote.clear();
    press(m, {" "});
    if (name == "idle") {
      EXPECT_EQ(m.killNote, "") << name;
    } else {
      EXPECT_EQ(m.killNote, name + " is attached or is this project's session; it is not touched");
    }
  }
  EXPECT_EQ(m.ticked, (std::map<std::string, bool>{{"idle", true}}));

  // Ticked and unticked again: "x" has nothing to close and opens nothing.
  press(m, {" ", "x"});
  EXPECT_FALSE(m.confirmKill);
  press(m, {" ", "x"});
  EXPECT_TRUE(m.confirmKill);
  EXPECT_THAT(tuiosCalls("kill-session"), IsEmpty());
}

TEST_F(Repair, ClosingCountsTheKillsAndNamesTheOneThatFailed) {
  sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
      {"name":"s-one","window_count":1,"last_active":3000,"attached":false},
      {"name":"s-two","window_count":1,"last_active":2000,"attached":false},
      {"name":"s-three","window_count":1,"last_active":1000,"attached":false}]}]})");
  tui::repairModel& m = open();
  press(m, {"[", " ", "j", " ", "j", " "});
  ASSERT_EQ(m.tickedCount(), 3);

  // The confirmation takes every key: only y, n, q, esc and ? answer it.
  press(m, {"x", "j", "r", "k"});
  EXPECT_TRUE(m.confirmKill);
  EXPECT_FALSE(m.showHelp);
  EXPECT_EQ(m.sessAt, 2);
  for (const char* no : {"n", "q", "esc", "?"}) {
    press(m, {"x"});
    ASSERT_TRUE(m.confirmKill);
    EXPECT_FALSE(quits(press(m, {no}))) << no;
    EXPECT_FALSE(m.confirmKill) << no;
    EXPECT_EQ(m.tickedCount(), 3) << no;
  }
  EXPECT_THAT(tuiosCalls("kill-session"), IsEmpty());

  set("TUIOS_FAKE_FAIL", "kill-session:s-two");
  set("TUIOS_FAKE_FAIL_SAY", "  s-two is busy \n");
  auto reload = press(m, {"x", "y"});
  EXPECT_FALSE(m.confirmKill);
  auto kills = tuiosCalls("kill-session");
  ASSERT_EQ(kills.size(), 3u);
  EXPECT_THAT(kills[0], ElementsAre("kill-session", "s-one"));
  EXPECT_THAT(kills[1], ElementsAre("kill-session", "s-two"));
  EXPECT_THAT(kills[2], ElementsAre("kill-session", "s-three"));

  // Then the screen reads everything again, and only the one that would not
  // close is still there, still ticked for the next "x".
  sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
      {"name":"s-two","window_count":1,"last_active":2000,"attached":false}]}]})");
  feedBack(m, reload);
  ASSERT_EQ(m.sessions.size(), 1u);
  EXPECT_EQ(m.sessions[0].name, "s-two");
  EXPECT_EQ(m.ticked, (std::map<std::string, bool>{{"s-two", true}}));
  EXPECT_EQ(m.killNote, "2 session(s) closed");
  const std::string failure = "could not kill \"s-two\": exit status 1 s-two is busy";
  EXPECT_EQ(m.failed.text, failure);
  EXPECT_FALSE(m.err.has_value()) << "the layout's own error is not the kill's";
  auto lines = screenLines(m);
  EXPECT_THAT(lineWith(lines, "s-two"), HasSubstr("ticked for closing"));
  EXPECT_THAT(lines, Contains(HasSubstr("2 session(s) closed")));
  EXPECT_EQ(lines.back(), "error: " + failure);

  // The next key has seen it: the footer has its hints back.
  press(m, {"k"});
  EXPECT_FALSE(m.failed.shown());
  EXPECT_THAT(screenLines(m).back(), HasSubstr("tab"));
  EXPECT_THAT(screenLines(m), Not(Contains(HasSubstr("could not kill"))));

  // Several that would not close: the first is named and the rest counted.
  sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
      {"name":"s-one","window_count":1,"last_active":3000,"attached":false},
      {"name":"s-two","window_count":1,"last_active":2000,"attached":false},
      {"name":"s-three","window_count":1,"last_active":1000,"attached":false}]}]})");
  feedBack(m, m.load());
  m.ticked = {{"s-one", true}, {"s-two", true}, {"s-three", true}};
  set("TUIOS_FAKE_FAIL", "kill-session:s-one kill-session:s-three");
  set("TUIOS_FAKE_FAIL_SAY", std::nullopt);
  press(m, {"x", "y"});
  EXPECT_EQ(m.failed.text,
            "could not kill \"s-one\": exit status 1 (and 1 more that would not close)");
  EXPECT_EQ(m.ticked, (std::map<std::string, bool>{{"s-one", true}, {"s-three", true}}));
  EXPECT_EQ(m.killNote, "1 session(s) closed");
}

TEST_F(Repair, TheProjectsSessionAndSessionsInUseAreNeverKilled) {
  tui::repairModel& m = open();
  // Ticks for sessions that became this project's or attached since.
  m.ticked = {{"proj", true}, {"old", true}};
  sessionsJSON(R"({"hosts":[{"host":"local","sessions":[
      {"name":"proj","window_count":4,"last_active":5000,"attached":false},
      {"name":"old","window_count":1,"last_active":1000,"attached":true}]}]})");
  feedBack(m, m.load());
  m.tab = tui::cleanupTab;
  press(m, {"x", "y"});
  EXPECT_THAT(tuiosCalls("kill-session"), IsEmpty());
  EXPECT_EQ(m.killNote, "0 session(s) closed");
}

TEST_F(Repair, AHungTuiosIsKilledAtTheDeadline) {
  tui::repairModel& m = open();
  m.tuiosWait = std::chrono::milliseconds(300);
  m.tab = tui::cleanupTab;
  m.sessAt = 1;
  press(m, {" "});
  set("TUIOS_FAKE_HANG", "kill-session");
  const auto started = std::chrono::steady_clock::now();
  press(m, {"x", "y"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(m.failed.text, "could not kill \"old\": signal: killed");
  EXPECT_EQ(m.killNote, "0 session(s) closed");
  EXPECT_EQ(m.tickedCount(), 1) << "still ticked for another try";

  // The load's calls have the same deadline: a hung layout is an error, a
  // hung session list keeps the last one.
  for (const char* hung : {"list-workspaces", "ls"}) {
    set("TUIOS_FAKE_HANG", hung);
    const auto loadStarted = std::chrono::steady_clock::now();
    feedBack(m, m.load());
    EXPECT_LT(std::chrono::steady_clock::now() - loadStarted, std::chrono::seconds(5)) << hung;
    EXPECT_EQ(m.sessions.size(), 2u) << hung;
    if (std::string(hung) == "list-workspaces") {
      EXPECT_EQ(m.err, "signal: killed");
    } else {
      EXPECT_FALSE(m.err.has_value());
    }
  }
}

// ---- Keys ----

TEST_F(Repair, TabsWrapBothWaysAndStartAtTheTop) {
  tui::repairModel& m = open();
  const std::vector<std::pair<std::string, int>> steps = {
      {"]", 1}, {"l", 2}, {")", 3}, {"tab", 0}, {"[", 3}, {"h", 2}, {"(", 1}, {"h", 0}, {"(", 3}};
  for (const auto& [k, want] : steps) {
    m.scroll.at = 2;
    press(m, {k});
    EXPECT_EQ(m.tab, want) << k;
    EXPECT_EQ(m.scroll.at, 0) << k;
  }
  // "]" on the clean-up tab goes to health.
  press(m, {"]"});
  EXPECT_EQ(m.tab, tui::healthTab);
}

TEST_F(Repair, TheCleanupCursorMovesTheScrollWithIt) {
  std::string json = R"({"hosts":[{"host":"local","sessions":[)";
  for (int i = 0; i < 30; ++i) {
    json += (i ? "," : "") + fmt::format(R"({{"name":"s{}","last_active":{}}})", i, 1000 - i);
  }
  sessionsJSON(json + "]}]}");
  tui::repairModel& m = open();
  m.update(term::WindowSizeMsg{100, 24});  // 18 lines for the cursor's rule
  m.tab = tui::cleanupTab;
  ASSERT_EQ(m.sessions.size(), 30u);

  struct step {
    int sessAt, scroll;
    std::string key;
    int wantAt, wantScroll;
  };
  const std::vector<step> steps = {
      {5, 4, "up", 4, 2},      // up: the scroll keeps two lines above the cursor
      {5, 4, "k", 4, 2},       //
      {1, 0, "k", 0, 0},       // never below 0
      {0, 0, "up", 0, 0},      // stops at the first session
      {15, 0, "down", 16, 1},  // down: three lines below the cursor stay in view
      {14, 0, "j", 15, 0},     // still in view: no scroll
      {20, 10, "j", 21, 10},   //
      {29, 12, "j", 29, 14},   // stops at the last session
  };
  for (const auto& s : steps) {
    m.sessAt = s.sessAt;
    m.scroll.at = s.scroll;
    press(m, {s.key});
    EXPECT_EQ(m.sessAt, s.wantAt) << s.key << " from " << s.sessAt;
    EXPECT_EQ(m.scroll.at, s.wantScroll) << s.key << " from " << s.sessAt;
  }

  // A page is the panel's body lines less one; Home and End go to the ends.
  const std::vector<step> pages = {
      {0, 0, "pgdown", 19, 4}, {19, 4, "pgdown", 29, 14}, {29, 14, "pgup", 10, 8},
      {10, 8, "home", 0, 0},   {0, 0, "end", 29, 14},     {29, 14, "g", 0, 0},
      {0, 0, "G", 29, 14},
  };
  for (const auto& s : pages) {
    m.sessAt = s.sessAt;
    m.scroll.at = s.scroll;
    press(m, {s.key});
    EXPECT_EQ(m.sessAt, s.wantAt) << s.key << " from " << s.sessAt;
    EXPECT_EQ(m.scroll.at, s.wantScroll) << s.key << " from " << s.sessAt;
  }

  // The wheel moves the cursor three sessions a notch; under the help,
  // nothing.
  const auto wheel = [&](term::MouseButton b) {
    m.update(term::MouseMsg{.x = 5, .y = 8, .button = b, .action = term::MouseAction::Press});
  };
  m.sessAt = 10;
  wheel(term::MouseButton::WheelDown);
  EXPECT_EQ(m.sessAt, 13);
  wheel(term::MouseButton::WheelUp);
  wheel(term::MouseButton::WheelUp);
  EXPECT_EQ(m.sessAt, 7);
  m.showHelp = true;
  wheel(term::MouseButton::WheelUp);
  EXPECT_EQ(m.sessAt, 7);
  m.showHelp = false;

  // Elsewhere j and k scroll, and space and x do nothing.
  m.tab = tui::healthTab;
  m.sessAt = 3;
  m.scroll.at = 1;
  press(m, {"j", "down", "k", " ", "x"});
  EXPECT_EQ(m.scroll.at, 2);
  EXPECT_EQ(m.sessAt, 3);
  EXPECT_THAT(m.ticked, IsEmpty());
  EXPECT_FALSE(m.confirmKill);
}

// A click on a tab opens it at the top; a click elsewhere, a key no row of
// the table answers, or any click under an overlay changes nothing.
TEST_F(Repair, TabClicksAndKeysOutsideTheTable) {
  tui::repairModel& m = open();
  const auto click = [&](int x, int y) {
    m.update(term::MouseMsg{
        .x = x, .y = y, .button = term::MouseButton::Left, .action = term::MouseAction::Press});
  };
  const auto tabColumn = [&](std::string_view name) {
    const std::string border = screenLines(m)[1];
    const auto at = border.find(" " + std::string(name) + " ");
    EXPECT_NE(at, std::string::npos) << name;
    return term::printedWidth(border.substr(0, at)) + 2;
  };
  const int cleanupAt = tabColumn("cleanup");
  const int layoutAt = tabColumn("layout");
  m.scroll.at = 2;
  click(cleanupAt, 1);
  EXPECT_EQ(m.tab, tui::cleanupTab);
  EXPECT_EQ(m.scroll.at, 0);
  click(layoutAt, 0);
  click(layoutAt, 4);
  EXPECT_EQ(m.tab, tui::cleanupTab);
  m.showHelp = true;
  click(layoutAt, 1);
  EXPECT_EQ(m.tab, tui::cleanupTab);
  m.showHelp = false;
  click(layoutAt, 1);
  EXPECT_EQ(m.tab, tui::layoutTab);

  for (const char* k : {"z", "esc", "b", "f5"}) {
    EXPECT_FALSE(press(m, {k})) << k;
    EXPECT_EQ(m.tab, tui::layoutTab) << k;
    EXPECT_FALSE(m.showHelp || m.confirmKill) << k;
  }
}

TEST_F(Repair, ACursorOnAnEmptyListStaysAtTheTop) {
  sessionsJSON("");
  tui::repairModel& m = open();
  m.tab = tui::cleanupTab;
  press(m, {"j", "j", " ", "x"});
  EXPECT_EQ(m.sessAt, 0);
  EXPECT_THAT(m.ticked, IsEmpty());
  EXPECT_FALSE(m.confirmKill);
}

TEST_F(Repair, QuitHelpPasteAndReload) {
  tui::repairModel& m = open();
  EXPECT_TRUE(quits(press(m, {"q"})));
  EXPECT_TRUE(quits(press(m, {"ctrl+c"})));
  EXPECT_FALSE(quits(m.update(term::KeyMsg{"q", term::KeyKind::Text, true})));

  // The help takes the next key, whatever it is, and only closes.
  press(m, {"?"});
  EXPECT_TRUE(m.showHelp);
  EXPECT_FALSE(quits(press(m, {"q"})));
  EXPECT_FALSE(m.showHelp);
  press(m, {"?", "]"});
  EXPECT_EQ(m.tab, tui::healthTab);

  // "r" reads again at once, even with a load out.
  auto first = press(m, {"r"});
  auto second = press(m, {"r"});
  EXPECT_NE(find<tui::repairMsg>(run(first)), nullptr);
  EXPECT_NE(find<tui::repairMsg>(run(second)), nullptr);
  EXPECT_EQ(m.loads.running, 2);
}

TEST_F(Repair, TicksReloadEveryEightSecondsButNeverPileUp) {
  tui::repairModel m(stand->client, project.string());
  auto started = run(m.init());
  EXPECT_NE(find<tui::repairMsg>(started), nullptr);
  ASSERT_NE(find<term::TimerMsg>(started), nullptr);
  EXPECT_EQ(find<term::TimerMsg>(started)->after, std::chrono::seconds(8));
  EXPECT_NE(find<term::WindowSizeRequestMsg>(started), nullptr);

  // The first load has not come back: a tick re-arms and asks for the size only.
  auto waiting = run(m.update(tui::tickMsg{std::chrono::system_clock::now()}));
  EXPECT_EQ(find<tui::repairMsg>(waiting), nullptr);
  ASSERT_NE(find<term::TimerMsg>(waiting), nullptr);
  EXPECT_EQ(find<term::TimerMsg>(waiting)->after, std::chrono::seconds(8));
  EXPECT_NE(find<term::WindowSizeRequestMsg>(waiting), nullptr);

  m.update(*find<tui::repairMsg>(started));
  auto next = run(m.update(tui::tickMsg{std::chrono::system_clock::now()}));
  EXPECT_NE(find<tui::repairMsg>(next), nullptr);
  EXPECT_NE(find<term::TimerMsg>(next), nullptr);
}

TEST_F(Repair, AddingTheMissingPanesWaitsForTheBoardScript) {
  tui::repairModel& m = open();
  m.failed.fail("add panes", "an older failure");
  auto reload = press(m, {"B"});
  EXPECT_FALSE(m.failed.shown());
  EXPECT_EQ(m.tab, tui::layoutTab);
  EXPECT_NE(find<tui::repairMsg>(run(reload)), nullptr);
  // Already done when the key returns: the screen waited for it.
  std::string calls = readFile(root / "sibling-calls");
  EXPECT_EQ(calls, "board\x1f" + fs::current_path().string() +
                       "\x1fshared-session\x1f--folder\x1f" + project.string() + "\x1f\n");

  set("SIBLING_SAY", "no Reply workspace\nin this layout");
  set("SIBLING_STATUS", "3");
  m.tab = tui::cleanupTab;
  EXPECT_FALSE(press(m, {"B"}));
  EXPECT_EQ(m.failed.text,
            "adding the missing panes failed: exit status 3: no Reply workspace\nin this layout");
  EXPECT_EQ(m.tab, tui::cleanupTab);
  EXPECT_FALSE(m.err.has_value()) << "the layout's error is the load's alone";
  // The footer shows it on one line until the next key.
  EXPECT_EQ(screenLines(m).back(),
            "error: adding the missing panes failed: exit status 3: no Reply workspace in this "
            "layout");

  fs::remove(scripts / "board");
  press(m, {"B"});
  EXPECT_EQ(m.failed.text, "adding the missing panes failed: fork/exec " +
                               (scripts / "board").string() + ": no such file or directory: ");
}

TEST_F(Repair, RebuildingLeavesAtOnceOrStaysWithTheError) {
  tui::repairModel& m = open();
  EXPECT_TRUE(quits(press(m, {"R"})));

  fs::remove(scripts / "board");
  EXPECT_FALSE(quits(press(m, {"R"})));
  EXPECT_EQ(m.failed.text,
            "no bin/board next to the program (" + (scripts / "board").string() + ")");

  // A rebuild that failed in its first second says so in the footer.
  m.update(tui::rebuildFailedMsg{"exit status 2: cmake failed"});
  EXPECT_EQ(screenLines(m).back(), "error: exit status 2: cmake failed");
  EXPECT_FALSE(m.err.has_value());
  press(m, {"j"});
  EXPECT_FALSE(m.failed.shown());
}

}  // namespace
