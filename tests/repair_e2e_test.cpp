// The repair screen as an operator uses it, in a real terminal (tmux) inside
// what looks like a TUIOS pane: the fake tuios first on the search path, the
// stand-in as the control plane. The health tab follows the control plane
// going away within one eight-second reload, the layout tab shows the
// project session's workspaces, and a stale session is ticked and closed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/client.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::readFile;
using testsupport::rowWith;
using testsupport::writeFile;

class RepairEndToEnd : public testsupport::endToEnd {
 protected:
  RepairEndToEnd() : endToEnd("repair_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;

    auto company = standin::demoCompany(std::chrono::system_clock::now());
    projectID = company.projects.front().id;
    ASSERT_TRUE(
        testsupport::makeReadyProject(project, testsupport::projectFile("shop", projectID)));
    serve(std::move(company));

    // What TUIOS answers: the project session's workspaces (one emptied
    // and about to go) and sessions here and on another machine.
    writeFile(tmp / "workspaces.json",
              R"({"workspaces":[{"workspace":1,"name":"Board","window_count":2},)"
              R"({"workspace":2,"name":"Emptied","window_count":0},)"
              R"({"workspace":3,"name":"","window_count":1},)"
              R"({"workspace":4,"name":"Reply","window_count":3}]})");
    writeFile(tmp / "sessions.json", R"({"hosts":[
        {"host":"local","sessions":[
          {"name":"shop","window_count":4,"last_active":1772892000,"attached":true},
          {"name":"here","window_count":2,"last_active":1772891000,"attached":true},
          {"name":"old-build","window_count":1,"last_active":1772000000,"attached":false}]},
        {"host":"box","sessions":[
          {"name":"remote","window_count":3,"last_active":1772500000,"attached":false}]}]})");

    // The tmux server started below inherits this environment: a TUIOS pane
    // whose tuios is the fake.
    programEnvironment();
    testsupport::fakeTuiosPane("shop", tmp / "tuios-calls");
    ::setenv("TUIOS_PANE_ID", "w-1", 1);
    ::setenv("TUIOS_FAKE_WORKSPACES", (tmp / "workspaces.json").c_str(), 1);
    ::setenv("TUIOS_FAKE_SESSIONS", (tmp / "sessions.json").c_str(), 1);
    ASSERT_TRUE(terminal("repair_e2e", 120, 40).started());
  }

  // Waits longer than the terminal's own ten seconds.
  bool waitForText(const std::string& text, std::chrono::milliseconds patience = 20s) const {
    return term->waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; },
                         patience);
  }

  std::string projectID;
};

TEST_F(RepairEndToEnd, HealthFollowsTheControlPlaneAndTheLayoutComesFromTuios) {
  ASSERT_TRUE(term->enter(harness("-screen repair")));
  ASSERT_TRUE(waitForText("Repair  ·  layout and health")) << screen();
  ASSERT_TRUE(waitForText("the control plane replied")) << screen();
  std::string s = screen();
  EXPECT_NE(rowWith(s, "project file").find(projectID), std::string::npos) << s;
  EXPECT_NE(rowWith(s, "harness binary").find(HARNESS_BIN_DIR "/harness"), std::string::npos) << s;
  EXPECT_NE(rowWith(s, " tuios ").find(HARNESS_SOURCE_DIR "/tests/fakes/tuios"), std::string::npos)
      << s;
  EXPECT_NE(rowWith(s, " read ").find("read "), std::string::npos) << s;
  EXPECT_NE(s.find("( ) tab, R rebuild, ↑↓ scroll, r recheck  ? keys  q quit"), std::string::npos)
      << s;
  // The session the project file names is the one asked for.
  EXPECT_NE(readFile(tmp / "tuios-calls").find("list-workspaces\x1f-s\x1fshop\x1f--json\x1f"),
            std::string::npos);

  // The control plane goes away: the next reload, at most eight seconds
  // on, says so in the client's own words, and the other checks stay.
  const std::string url = server->baseURL();
  server->stop();
  auto refused = orvane::Client(url, "c1", "token").Health();
  ASSERT_FALSE(refused);
  const auto stopped = Clock::now();
  ASSERT_TRUE(term->waitFor(
      [&](const std::string& now) {
        return rowWith(now, "Orvane answers").find("cannot reach Orvane at " + url) !=
               std::string::npos;
      },
      30s))
      << screen();
  EXPECT_LT(Clock::now() - stopped, 8s + 6s);
  s = screen();
  EXPECT_EQ(rowWith(s, "the control plane replied"), "") << s;
  EXPECT_NE(rowWith(s, "project file").find(projectID), std::string::npos) << s;

  // The layout tab: the workspaces that have panes, by number and name.
  ASSERT_TRUE(term->keys({"]"}));
  ASSERT_TRUE(waitForText(" workspace name           panes")) << screen();
  s = screen();
  EXPECT_NE(s.find(" 1         Board          2"), std::string::npos) << s;
  EXPECT_NE(s.find(" 3         (unnamed)      1"), std::string::npos) << s;
  EXPECT_NE(s.find(" 4         Reply          3"), std::string::npos) << s;
  EXPECT_EQ(s.find("Emptied"), std::string::npos) << s;

  ASSERT_TRUE(term->keys({"q"}));
  ASSERT_TRUE(term->waitForShell()) << "the program has ended";
  EXPECT_EQ(term->flag("alternate_on"), "0");
}

TEST_F(RepairEndToEnd, ATickedStaleSessionIsClosedAfterAsking) {
  ASSERT_TRUE(term->enter(harness("-screen repair")));
  ASSERT_TRUE(waitForText("the control plane replied")) << screen();

  // "[" wraps from health to the clean-up tab, most recently used first.
  ASSERT_TRUE(term->keys({"["}));
  ASSERT_TRUE(waitForText("this project's session")) << screen();
  std::string s = screen();
  EXPECT_NE(rowWith(s, "▸shop ").find("this project's session"), std::string::npos) << s;
  EXPECT_NE(rowWith(s, " here ").find("attached, or on another machine"), std::string::npos) << s;
  EXPECT_NE(rowWith(s, " remote ").find("attached, or on another machine"), std::string::npos) << s;
  EXPECT_LT(s.find(" remote "), s.find(" old-build "));

  // A session in use cannot be ticked.
  ASSERT_TRUE(term->keys({"j", "Space"}));
  ASSERT_TRUE(waitForText("here is attached or is this project's session; it is not touched"))
      << screen();

  ASSERT_TRUE(term->keys({"j", "j", "Space"}));
  ASSERT_TRUE(waitForText("ticked for closing")) << screen();
  ASSERT_TRUE(term->keys({"x"}));
  ASSERT_TRUE(waitForText("close 1 session?")) << screen();
  EXPECT_NE(screen().find("nothing in ~/.pi/orvanes is deleted"), std::string::npos) << screen();
  ASSERT_TRUE(term->keys({"y"}));
  ASSERT_TRUE(waitForText("1 session(s) closed")) << screen();
  EXPECT_EQ(screen().find("ticked for closing"), std::string::npos) << screen();

  // Exactly one kill, of the ticked session.
  std::string calls = readFile(tmp / "tuios-calls");
  EXPECT_NE(calls.find("kill-session\x1fold-build\x1f\n"), std::string::npos) << calls;
  std::size_t kills = 0;
  for (auto at = calls.find("kill-session"); at != std::string::npos;
       at = calls.find("kill-session", at + 1)) {
    ++kills;
  }
  EXPECT_EQ(kills, 1u) << calls;

  // "]" on the clean-up tab comes back to health.
  ASSERT_TRUE(term->keys({"]"}));
  ASSERT_TRUE(waitForText("Orvane answers")) << screen();
  ASSERT_TRUE(term->keys({"q"}));
  ASSERT_TRUE(term->waitForShell()) << "the program has ended";
}

}  // namespace
