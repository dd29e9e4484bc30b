// The real program in a real terminal (tmux) against the stand-in's demo
// company, used the way a newcomer would: look, move, watch, cancel, filter,
// ask for help, resize and leave.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tests/support/view.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/orvane/client.hpp"
#include "tui/tasks/rows.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class BoardEndToEnd : public testsupport::endToEnd {
 protected:
  BoardEndToEnd() : endToEnd("board_e2e") {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(testsupport::makeReadyProject(project, "session = \"demo\"\n"));

    // The demo company, and a project with more tasks than a small window shows.
    auto now = std::chrono::system_clock::now();
    auto company = standin::demoCompany(now);
    standin::addBenchProject(company, 60, 0, now);
    serve(std::move(company));

    // The tmux server started below inherits this environment.
    programEnvironment();
    ASSERT_TRUE(terminal("board_e2e", 120, 40).started());
  }

  void keys(std::vector<std::string> names) { ASSERT_TRUE(term->keys(std::move(names))); }
  bool waitFor(const std::function<bool(const std::string&)>& ok) { return term->waitFor(ok); }

  // The leftmost `columns` cells of every line: the task panel.
  static std::string leftColumns(const std::string& s, std::size_t columns) {
    std::string out;
    for (auto& line : base::split(s, "\n")) out += base::firstCodePoints(line, columns) + "\n";
    return out;
  }
};

TEST_F(BoardEndToEnd, ANewcomersFirstMinutes) {
  ASSERT_TRUE(term->enter("printf 'BEFORE-HARNESS\\n'; " + harness("-project demo")));

  // The board appears with its groups; the first Todo task is chosen.
  ASSERT_TRUE(waitForText("TSK-16  Rate-limit the public API")) << screen();
  auto s = screen();
  for (const char* heading : {"TODO", "IN PROGRESS", "BLOCKED", "IN REVIEW"})
    EXPECT_NE(s.find(heading), std::string::npos) << heading << "\n" << s;
  EXPECT_NE(s.find("Board  ·  Demo shop"), std::string::npos) << s;
  EXPECT_NE(s.find("▸ TSK-16"), std::string::npos) << s;

  // "j" and "k" move the choice; the summary follows.
  keys({"j"});
  ASSERT_TRUE(waitForText("TSK-17  Decide the refund policy")) << screen();
  EXPECT_NE(screen().find("▸ TSK-17"), std::string::npos);
  keys({"k"});
  ASSERT_TRUE(waitForText("TSK-16  Rate-limit the public API")) << screen();

  // "enter" makes it the watched task and says so.
  keys({"Enter"});
  ASSERT_TRUE(waitForText("showing TSK-16 in every workspace")) << screen();
  EXPECT_EQ(tui::watchedTask(project.string()), "TSK-16");

  // "c" asks, "y" cancels it with the board's comment.
  keys({"c"});
  ASSERT_TRUE(waitForText("cancel TSK-16  Rate-limit the public API?")) << screen();
  keys({"y"});
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until && stored("TSK-16")->status != "cancelled")
    std::this_thread::sleep_for(50ms);
  const auto* cancelled = stored("TSK-16");
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->status, "cancelled");
  bool commented = false;
  for (const auto& c : snapshot.comments)
    commented |= c.issueId == cancelled->id && c.body == "Cancelled from the board.";
  EXPECT_TRUE(commented);
  // The reload moves it out of Todo.
  ASSERT_TRUE(waitFor([&](const std::string& s) {
    return testsupport::lineWith(base::split(s, "\n"), "TODO").find("─ 8 ") != std::string::npos;
  })) << screen();

  // "/" filters the task list.
  keys({"/"});
  ASSERT_TRUE(term->type("refund"));
  ASSERT_TRUE(waitFor([&](const std::string& s) {
    auto tasks = leftColumns(s, 48);
    return tasks.find("TSK-15") != std::string::npos && tasks.find("TSK-17") != std::string::npos &&
           tasks.find("TSK-19") == std::string::npos;
  })) << screen();
  keys({"Escape"});
  ASSERT_TRUE(waitFor([&](const std::string& s) {
    return leftColumns(s, 48).find("TSK-19") != std::string::npos;
  })) << screen();

  // "?" shows the help; any key closes it.
  keys({"?"});
  ASSERT_TRUE(waitForText("keys of the board")) << screen();
  keys({"x"});
  ASSERT_TRUE(waitWithout("keys of the board")) << screen();

  // A resize redraws the layout: three panels from 140 columns.
  ASSERT_TRUE(term->resize(150, 40));
  ASSERT_TRUE(waitFor([&](const std::string& s) {
    auto lines = base::split(s, "\n");
    if (lines.size() < 2) return false;
    std::size_t corners = 0;
    for (std::size_t at = lines[1].find("╭"); at != std::string::npos;
         at = lines[1].find("╭", at + 1))
      ++corners;
    return corners == 3;
  })) << screen();

  // "q" leaves, and the shell's screen is back as it was.
  keys({"q"});
  ASSERT_TRUE(waitWithout("Board  ·  Demo shop")) << screen();
  ASSERT_TRUE(waitForText("BEFORE-HARNESS")) << screen();
  EXPECT_EQ(term->flag("alternate_on"), "0");
  EXPECT_EQ(term->flag("cursor_flag"), "1");
  for (const char* mouse :
       {"mouse_any_flag", "mouse_button_flag", "mouse_standard_flag", "mouse_sgr_flag"})
    EXPECT_EQ(term->flag(mouse), "0") << mouse;
  EXPECT_EQ(term->flag("pane_current_command"), "sh") << "the program has ended";
}

// Sixty tasks in a window of 80 × 24, far more than the task panel holds:
// the chosen task stays in view all the way down and back up, and the
// footer shows a filter while it is typed.
TEST_F(BoardEndToEnd, AListLongerThanThePanel) {
  ASSERT_TRUE(term->resize(80, 24));
  // The order the board lists the tasks in, read the way the board reads it.
  orvane::Client client(server->baseURL(), server->store().companyId(),
                        std::string(standin::demoBoardKey));
  orvane::Project bench;
  for (const auto& p : server->store().snapshot().projects)
    if (p.urlKey == "bench") bench.ID = p.id;
  auto rows = tui::loadRows(client, bench);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 60u);
  auto chosen = [&](int at) {
    return "▸ " + (*rows)[static_cast<std::size_t>(at)].Issue.Identifier + " ";
  };
  // The task panel is the leftmost 34 columns.
  auto shows = [&](const std::string& text) {
    return waitFor(
        [&](const std::string& s) { return leftColumns(s, 34).find(text) != std::string::npos; });
  };

  ASSERT_TRUE(term->enter(harness("-project bench")));
  ASSERT_TRUE(shows(chosen(0))) << screen();

  int at = 0;
  for (int target : {12, 30, 59}) {
    std::vector<std::string> presses;
    for (; at < target; ++at) presses.push_back("j");
    keys(presses);
    ASSERT_TRUE(shows(chosen(target))) << target << "\n" << screen();
  }
  std::vector<std::string> presses;
  for (; at > 0; --at) presses.push_back("k");
  keys(presses);
  ASSERT_TRUE(shows(chosen(0))) << screen();
  EXPECT_NE(leftColumns(screen(), 34).find("TODO"), std::string::npos) << screen();

  keys({"/"});
  ASSERT_TRUE(term->type("BEN-4"));
  ASSERT_TRUE(waitForText("/BEN-4▌")) << screen();
  EXPECT_EQ(screen().find("↑↓ move"), std::string::npos) << "no key hints while typing";
  keys({"Enter"});
  ASSERT_TRUE(waitForText("tasks · filter: BEN-4")) << screen();

  keys({"q"});
  ASSERT_TRUE(waitWithout("Board  ·  Bench")) << screen();
}

// Inside tmux the pane keys are the board's own: "t" opens the chosen tool
// in a pane split beside the board, rooted in the project folder.
TEST_F(BoardEndToEnd, InTmuxAToolOpensBesideTheBoard) {
  ASSERT_TRUE(term->enter(harness("-project demo")));
  ASSERT_TRUE(waitForText("TSK-16  Rate-limit the public API")) << screen();
  EXPECT_NE(screen().find("t tools, g lazygit"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("needs TUIOS"), std::string::npos) << screen();

  // The ocr entry, the fake one first on the tool's path: its pane waits for
  // enter once ocr has ended.
  fs::create_directories(tmp / "home" / ".local" / "bin");
  fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests" / "fakes" / "ocr",
                     tmp / "home" / ".local" / "bin" / "ocr");
  keys({"t"});
  ASSERT_TRUE(waitForText("the review of the current change")) << screen();
  keys({"j", "j", "j", "j", "j", "j", "Enter"});
  const std::vector<std::string> panes{"list-panes", "-t", "e2e", "-F",
                                       "#{pane_index} #{pane_current_path}"};
  const std::string opened = "1 " + fs::canonical(project).string() + "\n";
  auto listed = [&] { return term->tmux(panes).value_or(""); };
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!listed().ends_with(opened) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(listed().ends_with(opened)) << listed();

  // Enter closes the tool's pane (the active one); the board is whole again.
  keys({"Enter"});
  ASSERT_TRUE(waitForText("TSK-16  Rate-limit the public API")) << screen();
  EXPECT_EQ(base::split(std::string(base::trimSpace(listed())), "\n").size(), 1u) << listed();
  keys({"q"});
  ASSERT_TRUE(waitWithout("Board  ·  Demo shop")) << screen();
}

}  // namespace
