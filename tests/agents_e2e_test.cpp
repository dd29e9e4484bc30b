// The agents screen as an operator uses it, in a real terminal (tmux) against
// the stand-in's demo company: the roster, the project's runs, a run's
// transcript opened at its end, pausing the agent of a run, a budget typed
// and saved, a save refused for want of the operator's key, and the settings
// tab answering keys at once while the control plane stops answering.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/runlog.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::has;
using testsupport::millis;
using testsupport::rowOf;
using testsupport::rows;

// How long a key may take to show its effect while the control plane hangs,
// measured from send-keys to the changed screen: generous, as this machine
// is shared, and far below the client's 20 seconds that a key waiting for a
// request would take. Typical times are bench/leave.sh's.
constexpr auto anyKey = 1s;

class AgentsEndToEnd : public testsupport::endToEnd {
 protected:
  AgentsEndToEnd() : endToEnd("agents_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    projectID = testsupport::projectIDOf(standin::demoCompany(std::chrono::system_clock::now()));
    ASSERT_TRUE(
        testsupport::makeReadyProject(project, testsupport::projectFile("demo", projectID)));
    // The tmux servers started later inherit this environment.
    programEnvironment();
  }

  // Serves the demo company on loopback and points the program at it.
  void serve(standin::Options options = {}) {
    endToEnd::serve(standin::demoCompany(std::chrono::system_clock::now()), std::move(options));
  }

  // A new terminal running the agents screen on the project folder.
  testsupport::tmuxTerminal& open(const std::string& name, int width, int height) {
    auto& term = terminal(name, width, height);
    EXPECT_TRUE(term.enter(harness("-screen agents")));
    return term;
  }

  orvane::Agent agentNamed(const std::string& name) const {
    auto agents = client->Agents();
    EXPECT_TRUE(agents.has_value());
    for (const auto& a : agents.value_or(std::vector<orvane::Agent>{}))
      if (a.Name == name) return a;
    ADD_FAILURE() << "no agent " << name;
    return {};
  }

  // The runs of the demo project's tasks, in the control plane's order.
  std::vector<orvane::AgentRun> projectRuns() const {
    std::vector<orvane::AgentRun> out;
    auto tasks = client->Issues();
    auto runs = client->CompanyRuns();
    EXPECT_TRUE(tasks && runs);
    if (!tasks || !runs) return out;
    for (const auto& r : *runs) {
      for (const auto& t : *tasks)
        if (t.ID == r.Snapshot.IssueID && t.ProjectID == projectID) out.push_back(r);
    }
    return out;
  }

  // Waits for the program to end and the shell to show again.
  void leave(testsupport::tmuxTerminal& term, Clock::duration patience = 5s) {
    ASSERT_TRUE(term.keys({"q"}));
    ASSERT_TRUE(term.waitForShell(std::chrono::duration_cast<std::chrono::milliseconds>(patience)))
        << term.screen();
    EXPECT_EQ(term.flag("alternate_on"), "0");
  }

  std::string projectID;
};

TEST_F(AgentsEndToEnd, RosterRunsLogPauseAndBudget) {
  serve();
  auto runs = projectRuns();
  ASSERT_GE(runs.size(), 3u);
  auto& term = open("agents_e2e", 120, 30);

  // The roster, sorted by name, before any run is read.
  ASSERT_TRUE(term.waitFor([](const std::string& s) {
    return has(s, "agents · 4 agent(s), 0 run(s)") && has(s, "c means cents");
  })) << term.screen();
  auto s = term.screen();
  int at = rowOf(s, " agent ");
  ASSERT_GT(at, 0);
  for (const char* name : {"Builder", "Planner", "Reviewer", "Scribe"})
    EXPECT_EQ(rowOf(s, std::string(" ") + name + " "), ++at) << name << "\n" << s;

  // "tab": the project's runs arrive.
  ASSERT_TRUE(term.keys({"Tab"}));
  ASSERT_TRUE(term.waitFor([&](const std::string& s) {
    return has(s, fmt::format("agents · 4 agent(s), {} run(s)", runs.size())) && has(s, "woken by");
  })) << term.screen();
  EXPECT_TRUE(has(term.screen(), "running   on_demand    running  TSK-9")) << term.screen();

  // "enter" on the first run opens its transcript at the end: the last
  // entry on the panel's last row, the heading scrolled off the top.
  auto log = client->RunLog(runs.front().ID, orvane::runLogMaxBytes);
  ASSERT_TRUE(log.has_value());
  auto entries = orvane::decodeRunLog(*log);
  ASSERT_GT(entries.size(), 24u) << "a transcript longer than the panel";
  ASSERT_TRUE(term.keys({"Enter"}));
  const std::string last = " " + entries.back().when + " " + entries.back().line;
  ASSERT_TRUE(term.waitFor([&](const std::string& s) {
    auto all = rows(s);
    int bottom = rowOf(s, "╰");
    return bottom > 0 && has(all[static_cast<std::size_t>(bottom - 1)], last);
  })) << last
      << "\n"
      << term.screen();
  EXPECT_FALSE(has(term.screen(), " run " + runs.front().ID.substr(0, 8))) << term.screen();
  EXPECT_FALSE(has(term.screen(), "\"chunk\"")) << "the transcript is shown decoded";

  // Back on the runs tab, "p" on one of Reviewer's runs pauses Reviewer,
  // not the agent under the roster's cursor.
  const orvane::Agent reviewer = agentNamed("Reviewer");
  std::size_t reviewers = 0;
  while (reviewers < runs.size() && runs[reviewers].AgentID != reviewer.ID) ++reviewers;
  ASSERT_LT(reviewers, runs.size());
  ASSERT_TRUE(term.keys({"("}));
  ASSERT_TRUE(term.waitForText("woken by")) << term.screen();
  for (std::size_t i = 0; i < reviewers; ++i) ASSERT_TRUE(term.keys({"j"}));
  ASSERT_TRUE(term.waitFor([&](const std::string& s) {
    return rowOf(s, "▸") == rowOf(s, "woken by") + 1 + static_cast<int>(reviewers);
  })) << term.screen();
  ASSERT_TRUE(term.keys({"p"}));
  auto until = Clock::now() + 10s;
  while (agentNamed("Reviewer").Status != "paused" && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(agentNamed("Reviewer").Status, "paused");
  EXPECT_EQ(agentNamed("Builder").Status, "running");
  ASSERT_TRUE(term.keys({"("}));
  ASSERT_TRUE(term.waitForText(" Reviewer         paused ")) << term.screen();

  // On the settings tab, the budget typed anew and saved.
  ASSERT_TRUE(term.keys({")", ")", ")"}));
  ASSERT_TRUE(term.waitFor([](const std::string& s) {
    return has(s, " Builder  ·  press enter to change a field") && has(s, "monthly budget 5000");
  })) << term.screen();
  ASSERT_TRUE(term.keys({"j", "j", "j", "Enter"}));
  ASSERT_TRUE(term.waitForText("monthly budget: 5000▌")) << term.screen();
  ASSERT_TRUE(term.keys({"BSpace", "BSpace", "BSpace", "BSpace"}));
  ASSERT_TRUE(term.type("4321"));
  ASSERT_TRUE(term.waitForText("monthly budget: 4321▌")) << term.screen();
  ASSERT_TRUE(term.keys({"Enter"}));
  ASSERT_TRUE(term.waitForText("monthly budget monthly budget: 4321")) << term.screen();
  auto raw = client->AgentRaw(agentNamed("Builder").ID);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ((*raw)["budgetMonthlyCents"], 4321);
  EXPECT_FALSE(has(term.screen(), "error:")) << term.screen();

  leave(term);
}

// The tabs answer the mouse: a click on one opens it, and the wheel moves
// the chosen row of its list (SGR reports, 1-based cells).
TEST_F(AgentsEndToEnd, TabsAreClickedAndTheWheelMovesTheRow) {
  serve();
  auto& term = open("agents_e2e_mouse", 120, 30);
  ASSERT_TRUE(term.waitForText("c means cents")) << term.screen();
  const std::u32string border = base::codePoints(rows(term.screen())[1]);
  const std::size_t settings = border.find(U" settings ");
  ASSERT_NE(settings, std::u32string::npos) << term.screen();
  ASSERT_TRUE(term.type(fmt::format("\x1b[<0;{};2M\x1b[<0;{};2m", settings + 2, settings + 2)));
  ASSERT_TRUE(term.waitForText("role: engineer")) << term.screen();
  const int chosen = rowOf(term.screen(), "▸ ");
  ASSERT_GT(chosen, 1) << term.screen();
  ASSERT_TRUE(term.type("\x1b[<65;40;10M"));
  ASSERT_TRUE(term.waitFor([&](const std::string& s) { return rowOf(s, "▸ ") == chosen + 3; }))
      << term.screen();
  leave(term);
}

TEST_F(AgentsEndToEnd, ASaveWithoutTheOperatorsKeyIsRefused) {
  serve();
  // Reads with the agent's key; writes are then refused before they leave.
  ::unsetenv("ORVANE_BOARD_KEY");
  ::setenv("ORVANE_API_KEY", std::string(standin::demoAgentKey).c_str(), 1);
  auto& term = open("agents_e2e_nokey", 100, 30);
  ASSERT_TRUE(term.waitForText("c means cents")) << term.screen();
  ASSERT_TRUE(term.keys({")", ")", ")"}));
  ASSERT_TRUE(term.waitForText("role: engineer")) << term.screen();
  ASSERT_TRUE(term.keys({"Enter"}));
  ASSERT_TRUE(term.waitForText("role: engineer▌")) << term.screen();
  ASSERT_TRUE(term.type("ing"));
  ASSERT_TRUE(term.keys({"Enter"}));
  ASSERT_TRUE(term.waitForText("error: refusing to write with the agent key: set ORVANE_BOARD_KEY"))
      << term.screen();
  for (const auto& w : server->stats().writes) EXPECT_NE(w.method, "PATCH") << w.path;
  auto raw = client->AgentRaw(agentNamed("Builder").ID);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ((*raw)["role"], "engineer");
  leave(term);
}

// A control plane that stops answering once the settings tab shows its
// values: the agent list and the record read wait. Keys on the settings tab
// still show their effect at once, and "q" leaves at once.
TEST_F(AgentsEndToEnd, SettingsKeysAnswerAtOnceWhileTheControlPlaneHangs) {
  // "slow" answers after a minute: far past the client's time-out and this test.
  serve(standin::Options{.slowMs = 60000});
  auto& term = open("agents_e2e_hung", 80, 24);
  ASSERT_TRUE(term.waitForText("c means cents")) << term.screen();
  ASSERT_TRUE(term.keys({")", ")", ")"}));
  const std::string roleChosen = "▸ role           role: engineer";
  ASSERT_TRUE(term.waitForText(roleChosen)) << term.screen();
  server->setFaults({{"*", standin::FaultKind::slow}});
  // "r" sends an agent load and a record read into the silence.
  ASSERT_TRUE(term.keys({"r"}));
  auto until = Clock::now() + 5s;
  while (server->stats().inFlight < 2 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_GE(server->stats().inFlight, 2) << "the reads should be waiting on the control plane";

  const std::vector<testsupport::keyEffect> round = {
      {"j", [](const std::string& s) { return has(s, "▸ job title      job title: Software"); }},
      {"k", [&](const std::string& s) { return has(s, roleChosen); }},
      {"(", [](const std::string& s) { return has(s, "choose a run on the runs tab"); }},
      {")", [&](const std::string& s) { return has(s, roleChosen); }},
      {"?", [](const std::string& s) { return has(s, "keys of the agents screen"); }},
      // Any key closes the help.
      {"x",
       [&](const std::string& s) {
         return !has(s, "keys of the agents screen") && has(s, roleChosen);
       }},
  };
  ASSERT_NO_FATAL_FAILURE(testsupport::timeKeys(
      term, "settings tab keys under a hung control plane", round, 7, anyKey));
  // Coming back to the tab asked for no second record read, and the timer
  // sent no agent load past the one still waiting (at most one more, when it
  // fired before "r").
  EXPECT_LE(server->stats().inFlight, 3);

  ASSERT_NO_FATAL_FAILURE(testsupport::timeLeaving(term, "Agents  ·  who", "reads", anyKey));
  EXPECT_GE(server->stats().inFlight, 2) << "the reads should still be waiting";
}

}  // namespace
