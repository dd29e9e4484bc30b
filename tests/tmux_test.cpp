// The tmux form of the workspace manager against a real tmux server of the
// test's own, on a socket in its temporary folder: the program finds it
// through TMUX and TMUX_PANE, as it would inside one of its panes. Also the
// readers of tmux's answers.
#include "tui/local/tmuxpane.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/seed.hpp"
#include "tests/support/files.hpp"
#include "tests/support/standin.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/local/health.hpp"
#include "tui/local/workspaces.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::scopedEnv;

// Polls `ok` until it holds or `patience` passes.
bool waitUntil(const std::function<bool()>& ok,
               std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  // The condition is checked before each 10 ms sleep, so one that already holds returns at once.
  auto until = std::chrono::steady_clock::now() + patience;
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A tmux server on `socket`, killed when this goes.
class server {
 public:
  explicit server(fs::path socket) : socket_(std::move(socket)) {}
  server(const server&) = delete;
  server& operator=(const server&) = delete;
  // kill-server's result is ignored, so a server that never started is no error.
  ~server() { tmux({"kill-server"}); }

  std::optional<std::string> tmux(std::vector<std::string> args) const {
    // -f /dev/null keeps any config file out; stderr is merged so tmux's error text is in the
    // answer, and surrounding white space is trimmed.
    std::vector<std::string> argv{"tmux", "-S", socket_.string(), "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = base::run(argv, {.mergeStderr = true});
    if (!out) return std::nullopt;
    return std::string(base::trimSpace(*out));
  }
  // A failed call reads as an empty answer.
  std::string ask(std::vector<std::string> args) const {
    return tmux(std::move(args)).value_or("");
  }

  const fs::path& socket() const { return socket_; }

 private:
  fs::path socket_;
};

// A session "proj" with the windows Board, Work and Reply (index 0 to 2),
// another two sessions, and the program in the Work window's pane.
class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each session variable is cleared so the program sees only what the test sets; TMPDIR points
    // into the test folder.
    if (!base::run({"sh", "-c", "command -v tmux"})) GTEST_SKIP() << "tmux is not installed";
    for (const char* name : {"TUIOS_SESSION", "TUIOS_PANE_ID", "TMUX", "TMUX_PANE"}) {
      set(name, std::nullopt);
    }
    set("TMPDIR", tmp.path().string());
    fs::create_directories(folder);
    // Started with no TMUX of the machine's, so nothing reaches another server.
    ASSERT_TRUE(srv.tmux(
        {"new-session", "-d", "-s", "proj", "-n", "Board", "-x", "120", "-y", "40", "sh"}));
    // -d keeps Board the active window, which later tests rely on; "=proj:" matches the session by
    // its exact name.
    for (const char* window : {"Work", "Reply"}) {
      ASSERT_TRUE(srv.tmux({"new-window", "-d", "-t", "=proj:", "-n", window, "sh"}));
    }
    for (const char* other : {"web", "web2"}) {
      ASSERT_TRUE(srv.tmux({"new-session", "-d", "-s", other, "sh"}));
    }
    // TMUX and TMUX_PANE are set only after the server is built, so the setup's own tmux calls run
    // without them.
    workPane = srv.ask({"display-message", "-p", "-t", "=proj:Work", "#{pane_id}"});
    ASSERT_TRUE(workPane.starts_with("%")) << workPane;
    set("TMUX", srv.socket().string() + ",1,0");
    set("TMUX_PANE", workPane);
  }

  // Each call adds a scopedEnv; on teardown they go in reverse order, so a variable set twice ends
  // as it was before the first.
  void set(const char* name, std::optional<std::string> value) { envs.emplace_back(name, value); }

  // The names of the sessions the server holds, sorted by tmux.
  std::vector<std::string> sessionNames() const {
    return base::split(srv.ask({"list-sessions", "-F", "#{session_name}"}), "\n");
  }

  // Declared first: folder and srv are built from it, and srv kills its server before the folder
  // goes.
  testsupport::tempFolder tmp{"tmux-test"};
  // A folder whose name a shell would read as several words and commands.
  const fs::path folder = tmp / "it's a $HOME; `x`";
  server srv{tmp / "sock"};
  std::string workPane;
  std::deque<scopedEnv> envs;  // never moved: each restores its own variable
};

// The program is in the Work pane, window index 1. Any call that needs its place fails the same
// way once the pane is unknown.
TEST_F(Tmux, KnowsWhereThisPaneIs) {
  EXPECT_EQ(tui::runningManager(), tui::paneManager::tmux);
  auto where = tui::currentWorkspace();
  ASSERT_TRUE(where) << where.error();
  EXPECT_EQ(where->session, "proj");
  EXPECT_EQ(where->workspace, "1");

  // tmux answers an unknown pane with an empty line.
  set("TMUX_PANE", "%999");
  auto gone = tui::currentWorkspace();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "this pane is not in the layout tmux reports");
  auto opened = tui::openTool(folder.string(), "ocr");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "this pane is not in the layout tmux reports");

  // A server that is gone is a failed call.
  set("TMUX", (tmp / "no-server").string() + ",1,0");
  auto noServer = tui::currentWorkspace();
  ASSERT_FALSE(noServer);
  EXPECT_THAT(noServer.error(),
              ::testing::StartsWith("cannot ask tmux where this pane is: exit status 1"));
}

TEST_F(Tmux, OpensAToolBesideThisPaneInTheProjectFolder) {
  ASSERT_TRUE(tui::openTool(folder.string(), "ocr"));
  const std::vector<std::string> listPanes{"list-panes", "-t", "=proj:Work", "-F",
                                           "#{pane_id}\t#{pane_current_path}"};
  std::vector<std::string> panes;
  // The new pane's path is polled against the canonical folder, since the pane starts a moment
  // after openTool returns.
  ASSERT_TRUE(waitUntil([&] {
    panes = base::split(srv.ask(listPanes), "\n");
    return panes.size() == 2 && panes[1].ends_with(fs::canonical(folder).string());
  })) << srv.ask(listPanes);
  const std::string opened = panes[1].substr(0, panes[1].find('\t'));
  EXPECT_NE(opened, workPane);
  // The split's answer, the new pane's id, is what the tool log holds.
  ASSERT_TRUE(waitUntil([&] { return testsupport::readFile(tui::toolLogPath()) == opened + "\n"; }))
      << testsupport::readFile(tui::toolLogPath());
  // The other windows are as they were.
  EXPECT_EQ(srv.ask({"display-message", "-p", "-t", "=proj:Board", "#{window_panes}"}), "1");

  auto unknown = tui::openTool(folder.string(), "emacs");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "no tool called \"emacs\"");
}

// Names match whole: "Rep" is no prefix match, and the active window stays as it was.
TEST_F(Tmux, SwitchesToTheWindowOfThatName) {
  const std::vector<std::string> active{"display-message", "-p", "-t", "=proj:", "#{window_name}"};
  EXPECT_EQ(srv.ask(active), "Board");
  ASSERT_TRUE(tui::switchWorkspace("Reply"));
  EXPECT_EQ(srv.ask(active), "Reply");
  ASSERT_TRUE(tui::switchWorkspace("Work"));
  EXPECT_EQ(srv.ask(active), "Work");

  auto missing = tui::switchWorkspace("Rep");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no workspace called \"Rep\"");
  EXPECT_EQ(srv.ask(active), "Work");
}

// The extra split gives Reply two panes; rows come in window index order with their panes counted.
TEST_F(Tmux, ReadsTheLayoutOfASession) {
  ASSERT_TRUE(srv.tmux({"split-window", "-d", "-t", "=proj:Reply", "sh"}));
  auto rows = tui::layoutRows("proj");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  const std::vector<std::pair<std::string, int>> want{{"Board", 1}, {"Work", 1}, {"Reply", 2}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*rows)[i].number, static_cast<int>(i));
    EXPECT_EQ((*rows)[i].name, want[i].first);
    EXPECT_EQ((*rows)[i].panes, want[i].second);
  }
  // The session is matched whole: "we" is not "web".
  auto none = tui::layoutRows("we");
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error(), ::testing::HasSubstr("can't find session"));
}

// A project file may name its session "shop.v2"; tmux keeps it as "shop_v2",
// and the layout and the protection find it under that name.
TEST_F(Tmux, ASessionNameIsSpeltAsTmuxKeepsIt) {
  // tmux stores the session as "shop_v2_x"; layoutRows and listSessions, given the project's
  // spelling, still find it, and only that row is protected.
  ASSERT_TRUE(srv.tmux({"new-session", "-d", "-s", "shop.v2:x", "-n", "Board", "sh"}));
  EXPECT_THAT(sessionNames(), ::testing::Contains("shop_v2_x"));
  auto rows = tui::layoutRows("shop.v2:x");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().name, "Board");
  for (const auto& r : tui::listSessions("shop.v2:x")) {
    EXPECT_EQ(r.isProtected, r.name == "shop_v2_x") << r.name;
  }
}

TEST_F(Tmux, ListsAndKillsSessionsByTheirWholeName) {
  // Quotes, spaces and shell marks in the name must come back byte for byte from listing and be
  // killed by it.
  const std::string odd = "a b;$(touch x)'\"";
  ASSERT_TRUE(srv.tmux({"new-session", "-d", "-s", odd, "sh"}));
  auto rows = tui::listSessions("proj");
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> names;
  for (const auto& r : rows) {
    names.push_back(r.name);
    EXPECT_EQ(r.isProtected, r.name == "proj") << r.name;
    EXPECT_FALSE(r.attached) << r.name;
    EXPECT_GT(r.lastUsed, base::Time(std::chrono::seconds(0))) << r.name;
    // proj has three windows of one pane each; every other session has one pane.
    EXPECT_EQ(r.panes, r.name == "proj" ? 3 : 1) << r.name;
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("proj", "web", "web2", odd));

  ASSERT_TRUE(tui::killSession(odd));
  ASSERT_TRUE(tui::killSession("web"));
  EXPECT_THAT(sessionNames(), ElementsAre("proj", "web2"));

  // tmux's own message follows the exit status.
  auto again = tui::killSession("web");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "could not kill \"web\": exit status 1 can't find session: web");
  EXPECT_THAT(sessionNames(), ElementsAre("proj", "web2"));
}

TEST_F(Tmux, SwitchesTheClientToASessionOnThisMachine) {
  // A client of the test's server, attached to proj, running in a second
  // server of its own.
  server outer{tmp / "outer"};
  // A tmux client inside the outer server attaches to srv's proj, giving srv a client to move; env
  // -u TMUX clears the outer server's variable for it.
  ASSERT_TRUE(outer.tmux({"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX", "tmux",
                          "-S", srv.socket().string(), "attach", "-t", "=proj"}));
  const std::vector<std::string> clients{"list-clients", "-F", "#{client_session}"};
  ASSERT_TRUE(waitUntil([&] { return srv.ask(clients) == "proj"; })) << srv.ask(clients);

  auto elsewhere = tui::switchSession("web", "far.example");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "switching to another machine's session needs TUIOS");
  EXPECT_EQ(srv.ask(clients), "proj");

  // A host named as this machine switches locally; the client's session changes shortly after, so
  // it is polled.
  ASSERT_TRUE(tui::switchSession("web", tui::localHostName()));
  ASSERT_TRUE(waitUntil([&] { return srv.ask(clients) == "web"; })) << srv.ask(clients);

  // An empty host also switches locally, so the failure is tmux's and not the TUIOS message.
  auto missing = tui::switchSession("nope", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "could not switch to \"nope\": exit status 1 can't find session: nope");
}

// The tuios check's detail is tmux -V's answer plus " in use".
TEST_F(Tmux, TheTuiosCheckPassesWithTmuxInUse) {
  testsupport::standinFixture stand(standin::demoCompany(std::chrono::system_clock::now()));
  auto version = base::run({"tmux", "-V"});
  ASSERT_TRUE(version);
  auto report = tui::checkHealth(stand.client, folder.string(), std::chrono::seconds(10));
  auto tuios = std::find_if(report.checks.begin(), report.checks.end(),
                            [](const tui::checkResult& c) { return c.name == "tuios"; });
  ASSERT_NE(tuios, report.checks.end());
  EXPECT_EQ(tuios->state, "pass");
  EXPECT_EQ(tuios->detail, std::string(base::trimSpace(*version)) + " in use");
}

// Fields are id, index, pane count and name, tab-separated. Extra tabs in the name join with a
// space, CR and escape sequences are stripped. Blank lines, non-numeric indexes, negative counts,
// ids without @ and lines without a name are skipped, leaving three windows.
TEST(TmuxAnswers, WindowsSkipWhatDoesNotRead) {
  const std::string raw =
      "@1\t0\t2\tBoard\n"
      "@2\t1\t1\tname\twith a tab\r\n"
      "\n"
      "@3\tx\t1\tbad index\n"
      "@4\t3\t-1\tbad count\n"
      "5\t4\t1\tno id\n"
      "@6\t5\t1\n"
      "@7\t6\t1\tRe\x1b[2Jply\x07\n"
      "garbage\n";
  auto windows = tui::parseTmuxWindows(raw);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].id, "@1");
  EXPECT_EQ(windows[0].index, 0);
  EXPECT_EQ(windows[0].panes, 2);
  EXPECT_EQ(windows[0].name, "Board");
  EXPECT_EQ(windows[1].name, "name with a tab");
  EXPECT_EQ(windows[2].name, "Reply");
  EXPECT_THAT(tui::parseTmuxWindows(""), IsEmpty());
}

// Fields are pane count, last use in seconds, attached flag and name. Rows with an unreadable time
// or no name drop, the rest sort by last use, newest first: 5000, 3000, 2000, 1000. An escape
// sequence inside a name is removed, leaving "web".
TEST(TmuxAnswers, SessionsMostRecentFirst) {
  const std::string raw =
      "1\t1000\t0\told\n"
      "4\t3000\t0\tproj\n"
      "2\t5000\t1\there\n"
      "3\tsoon\t0\tbad time\n"
      "3\t4000\t0\n"
      "2\t2000\t0\twe\x1b]2;PWNED\x07"
      "b\n";
  auto rows = tui::parseTmuxSessions(raw, "proj");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "here");
  EXPECT_TRUE(rows[0].attached);
  EXPECT_EQ(rows[0].panes, 2);
  EXPECT_EQ(rows[1].name, "proj");
  EXPECT_TRUE(rows[1].isProtected);
  EXPECT_FALSE(rows[1].attached);
  EXPECT_EQ(rows[2].name, "web");
  EXPECT_EQ(rows[3].name, "old");
  EXPECT_EQ(rows[3].lastUsed, base::Time(std::chrono::seconds(1000)));
  EXPECT_FALSE(rows[3].attached || rows[3].isProtected);
  EXPECT_THAT(tui::parseTmuxSessions("", "proj"), IsEmpty());
}

// Each line is index then session; extra tabs in the session join with a space. A leading line
// that does not read is skipped, but a non-numeric index or empty session gives none.
TEST(TmuxAnswers, WhereReadsTheFirstLineThatReads) {
  const std::vector<std::pair<std::string, std::optional<std::pair<std::string, std::string>>>>
      cases = {
          {"2\tproj\n", std::pair{"proj", "2"}},
          {"0\tmy\tsession\n", std::pair{"my session", "0"}},
          {"warning\n3\tproj", std::pair{"proj", "3"}},
          {"", std::nullopt},
          {"x\tproj\n", std::nullopt},
          {"1\t\n", std::nullopt},
      };
  for (const auto& [raw, want] : cases) {
    auto got = tui::parseTmuxWhere(raw);
    ASSERT_EQ(got.has_value(), want.has_value()) << raw;
    if (!got) continue;
    EXPECT_EQ(got->session, want->first) << raw;
    EXPECT_EQ(got->workspace, want->second) << raw;
  }
}

}  // namespace
