// The project screen as an operator uses it, in a real terminal (tmux)
// against the stand-in's demo company, with the fake tuios first on the
// search path: the six tabs filled from the demo, and "enter" then "y" on a
// registry row moving the operator's TUIOS client to that project's session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "tui/local/toolpane.hpp"
#include "tui/orvane/client.hpp"
#include "tui/tasks/description.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::has;

using testsupport::readFile;
using testsupport::rowWith;
using testsupport::writeFile;

class ProjectEndToEnd : public testsupport::endToEnd {
 protected:
  ProjectEndToEnd() : endToEnd("project_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    auto company = standin::demoCompany(std::chrono::system_clock::now());
    projectID = testsupport::projectIDOf(company);
    ASSERT_FALSE(projectID.empty());
    serve(std::move(company));

    ASSERT_TRUE(testsupport::makeReadyProject(
        project, fmt::format("session = \"demo\"\n\n[machine]\nhost = \"{}\"\nfolder = \"{}\"\n\n"
                             "[orvane]\nproject = \"{}\"\n",
                             tui::localHostName(), project.string(), projectID)));
    // Two adopted projects: this one here, another on a machine elsewhere.
    writeFile(tmp / "home" / ".config" / "orvane-harness" / "projects.toml",
              fmt::format("[projects.shop]\nname = \"Demo shop\"\nfolder = \"{}\"\nhost = \"{}\"\n"
                          "session = \"demo\"\n\n[projects.\"api\"]\nname = \"Public API\"\n"
                          "folder = \"/srv/api\"\nhost = \"far.example\"\nsession = \"api\"\n",
                          project.string(), tui::localHostName()));

    // The tmux server started below inherits this environment: the fake
    // tuios before the real one, inside a TUIOS session.
    programEnvironment();
    testsupport::fakeTuiosPane("demo", tmp / "tuios-calls");
    ASSERT_TRUE(terminal("project_e2e", 120, 40).started());
  }

  // Starts the program on the project folder and waits for its first load.
  void start() {
    ASSERT_TRUE(term->enter(harness("-screen project")));
    // The first load reads git and some twenty answers: generous on a
    // loaded machine.
    ASSERT_TRUE(term->waitFor(
        [](const std::string& s) { return has(s, "Project  ·  Demo shop") && has(s, "  read "); },
        30s))
        << term->screen();
  }

  // Steps to the next tab and waits until it shows `text`.
  void next(const std::string& text) {
    ASSERT_TRUE(term->keys({")"}));
    ASSERT_TRUE(term->waitForText(text)) << text << "\n" << term->screen();
  }

  // The recorded tuios calls, once one holds `text`.
  std::string calls(const std::string& text) const {
    auto until = std::chrono::steady_clock::now() + 20s;
    std::string got;
    while (std::chrono::steady_clock::now() < until) {
      got = readFile(tmp / "tuios-calls");
      if (has(got, text)) break;
      std::this_thread::sleep_for(10ms);
    }
    return got;
  }

  std::string projectID;
};

TEST_F(ProjectEndToEnd, EveryTabFilledFromTheDemo) {
  auto dash = client->DashboardSummary();
  ASSERT_TRUE(dash.has_value());
  auto tasks = client->Issues();
  ASSERT_TRUE(tasks.has_value());
  std::vector<orvane::Issue> mine;
  for (const auto& t : *tasks)
    if (t.ProjectID == projectID) mine.push_back(t);
  ASSERT_GE(mine.size(), 12u);
  std::string verify;
  for (const auto& t : mine) {
    if (std::string check = tui::verifyFromDescription(t.Description); !check.empty()) {
      verify = check + "   (from " + t.Identifier + ")";
      break;
    }
  }
  ASSERT_FALSE(verify.empty());

  start();
  auto s = term->screen();
  EXPECT_TRUE(
      has(s, fmt::format("{} active   {} running   {} paused   {} error", dash->Agents.Active,
                         dash->Agents.Running, dash->Agents.Paused, dash->Agents.Error)))
      << s;
  EXPECT_TRUE(
      has(s, fmt::format("{} open   {} in progress", dash->Tasks.Open, dash->Tasks.InProgress)))
      << s;
  EXPECT_TRUE(has(s, fmt::format("{} cents spent", dash->Costs.MonthSpendCents))) << s;
  EXPECT_TRUE(has(s, fmt::format("of {} cents", dash->Costs.MonthBudgetCents))) << s;
  // One bar a day for the fourteen days.
  ASSERT_EQ(dash->RunActivity.size(), 14u);
  const std::string bars = rowWith(s, dash->RunActivity.front().Date + " → ");
  EXPECT_FALSE(bars.empty()) << s;
  std::size_t glyphs = 0;
  const std::string chart = rowWith(s, "RUNS, LAST TWO WEEKS");
  auto rows = base::split(s, "\n");
  for (std::size_t i = 0; i + 2 < rows.size(); ++i) {
    if (rows[i] != chart) continue;
    for (char32_t c : base::codePoints(rows[i + 2])) glyphs += c >= U'▁' && c <= U'█';
  }
  EXPECT_EQ(glyphs, 14u) << s;

  next(" THIS FOLDER");
  s = term->screen();
  EXPECT_TRUE(has(s, "repository    yes · branch ")) << s;
  EXPECT_TRUE(has(s, ".gitignore    .orvane/")) << s;
  EXPECT_TRUE(has(s, "worktrees     isolated_workspace · git_worktree · base main")) << s;
  EXPECT_FALSE(has(s, "WHAT TO DO")) << "the folder is ready\n" << s;
  EXPECT_TRUE(has(s, "tsk-9  4 changed · 2 ahead")) << s;
  EXPECT_TRUE(has(s, "uncommitted changes will be lost")) << s;

  next("project id      " + projectID);
  s = term->screen();
  EXPECT_TRUE(has(s, "project         Demo shop")) << s;
  EXPECT_TRUE(has(s, "session         demo")) << s;
  EXPECT_TRUE(has(s, "Builder")) << s;

  next("share of the largest");
  s = term->screen();
  EXPECT_TRUE(has(s, mine.back().Identifier + " ")) << s;
  const std::string spent = rowWith(s, "TSK-13 ");
  EXPECT_TRUE(has(spent, "31     1  █")) << s;
  EXPECT_TRUE(has(s, "total, recent")) << s;

  next("THIS PROJECT'S OWN FILE");
  s = term->screen();
  EXPECT_TRUE(has(s, "verify command  " + verify)) << s;
  EXPECT_TRUE(has(s, "orvane          " + projectID)) << s;
  EXPECT_TRUE(has(s, "LIMITS HELD BY ORVANE")) << s;

  next("▸Demo shop");
  s = term->screen();
  EXPECT_TRUE(has(rowWith(s, "▸Demo shop"), "  (this machine)")) << s;
  EXPECT_TRUE(has(s, " Public API")) << s;
  EXPECT_FALSE(has(rowWith(s, " Public API"), "(this machine)")) << s;
  EXPECT_FALSE(has(s, "error: ")) << s;

  ASSERT_TRUE(term->keys({"q"}));
  ASSERT_TRUE(term->waitForShell()) << term->screen();
}

TEST_F(ProjectEndToEnd, EnterThenYesSwitchesToTheChosenSession) {
  start();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(term->keys({")"}));
  ASSERT_TRUE(term->waitForText("▸Demo shop")) << term->screen();

  // Another machine's project: "host" goes with the name, keys sorted.
  ASSERT_TRUE(term->keys({"j"}));
  ASSERT_TRUE(term->waitForText("▸Public API")) << term->screen();
  ASSERT_TRUE(term->keys({"Enter"}));
  ASSERT_TRUE(term->waitForText("switch to api?")) << term->screen();
  EXPECT_TRUE(has(term->screen(), "far.example")) << term->screen();
  ASSERT_TRUE(term->keys({"y"}));
  const std::string far =
      "call\x1fswitch-session\x1f{\"host\":\"far.example\",\"name\":\"api\"}\x1f";
  EXPECT_TRUE(has(calls(far), far)) << calls(far);
  ASSERT_TRUE(term->waitWithout("switch to api?")) << term->screen();

  // This machine's: the name alone.
  ASSERT_TRUE(term->keys({"k"}));
  ASSERT_TRUE(term->waitForText("▸Demo shop")) << term->screen();
  ASSERT_TRUE(term->keys({"Enter"}));
  ASSERT_TRUE(term->waitForText("switch to demo?")) << term->screen();
  ASSERT_TRUE(term->keys({"y"}));
  const std::string here = "call\x1fswitch-session\x1f{\"name\":\"demo\"}\x1f";
  EXPECT_TRUE(has(calls(here), here)) << calls(here);
  ASSERT_TRUE(term->waitWithout("switch to demo?")) << term->screen();

  // The screen stays, with no error.
  auto s = term->screen();
  EXPECT_TRUE(has(s, "Project  ·  Demo shop")) << s;
  EXPECT_FALSE(has(s, "error: ")) << s;
  auto recorded =
      base::split(std::string(base::trimRight(readFile(tmp / "tuios-calls"), "\n")), "\n");
  EXPECT_EQ(recorded.size(), 2u) << readFile(tmp / "tuios-calls");
}

}  // namespace
